#include "convert/options.h"

namespace flat {

const char* separator_problem(const Options& options, std::string_view separator) {
  if (!options.quote) return nullptr;
  if (separator.empty()) return "is empty";
  if (separator.find('"') != std::string_view::npos) return "holds a double quote";
  if (separator.find('\r') != std::string_view::npos) return "holds a CR";
  if (separator.find('\n') != std::string_view::npos) return "holds a LF";
  return nullptr;
}

}  // namespace flat
