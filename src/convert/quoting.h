// Which fields a CSV reader that splits lines at the separator could not get back unquoted.
#ifndef FLATCSV_CONVERT_QUOTING_H_
#define FLATCSV_CONVERT_QUOTING_H_

#include <cstddef>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace flat {

class Quoting {
 public:
  static constexpr char kQuote = '"';

  explicit Quoting(std::string_view separator) : separator_(separator) {
    std::memset(special_, 0, sizeof special_);
    special_[static_cast<unsigned char>(kQuote)] = true;
    special_[static_cast<unsigned char>('\r')] = true;
    special_[static_cast<unsigned char>('\n')] = true;
    if (separator.size() == 1) special_[static_cast<unsigned char>(separator[0])] = true;
    // The shifts k at which the separator overlaps itself: its last n - k bytes are its first
    // n - k. Only then can a field's last k bytes, which are the separator's first k, run into
    // the separator after the field and form the separator early.
    for (std::size_t k = 1; k < separator.size(); ++k)
      if (separator.substr(k) == separator.substr(0, separator.size() - k)) shifts_.push_back(k);
  }

  // Whether `field` must be quoted: it holds a double quote, a CR, a LF or the separator, or its
  // end runs into the separator after it (`followed`) so that a reader would find the separator
  // early (with "||", the field "a|" followed by "||" reads as "a" then "|...").
  bool needs(std::string_view field, bool followed) const {
    for (const char c : field)
      if (special_[static_cast<unsigned char>(c)]) return true;
    if (separator_.size() <= 1) return false;
    if (field.find(separator_) != std::string_view::npos) return true;
    if (followed) {
      for (const std::size_t k : shifts_)
        if (k <= field.size() && field.substr(field.size() - k) == separator_.substr(0, k))
          return true;
    }
    return false;
  }

 private:
  std::string separator_;
  bool special_[256];  // bytes that a field cannot hold unquoted
  std::vector<std::size_t> shifts_;
};

}  // namespace flat

#endif  // FLATCSV_CONVERT_QUOTING_H_
