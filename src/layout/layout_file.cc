#include "layout/layout_file.h"

#include <algorithm>
#include <cstring>
#include <string>

namespace flat {
namespace {

// A layout file's text, as the layout reader reads a file.
class TextSource final : public platform::ByteSource {
 public:
  explicit TextSource(std::string_view text) : rest_(text) {}
  Status read(char* buffer, std::size_t capacity, std::size_t* got) override {
    *got = std::min(capacity, rest_.size());
    std::memcpy(buffer, rest_.data(), *got);
    rest_.remove_prefix(*got);
    return {};
  }
  std::uint64_t size_hint() const override { return rest_.size(); }

 private:
  std::string_view rest_;
};

Status resolve(std::string_view text, const LayoutKind& kind, LayoutFile* layout) {
  CopybookOptions options;
  options.record = kind.record;
  CopybookLayout record;
  const CopybookError error = read_copybook(text, options, &record);
  if (error.failed()) return Status::bad_layout(error.line, error.what);
  layout->copybook = std::move(record);
  return {};
}

}  // namespace

Status read_layout_file(const char* path, const LayoutKind& kind, LayoutFile* layout,
                        platform::FileId* id) {
  layout->table.count = 0;
  layout->copybook.reset();
  if (!kind.copybook) return read_layout(path, kLayoutSeparator, &layout->table, id);
  platform::ReadableFile file(FileRole::layout);
  if (Status status = file.open(path); !status.ok()) return status;
  if (id != nullptr) {
    if (Status status = file.id(id); !status.ok()) return status;
  }
  // The whole copybook, read up to one byte past the most that is taken.
  std::string text;
  std::size_t got = 0;
  do {
    const std::size_t at = text.size();
    text.resize(at + (std::size_t{64} << 10));
    if (Status status = file.read(text.data() + at, text.size() - at, &got); !status.ok())
      return status;
    text.resize(at + got);
  } while (got > 0 && text.size() <= kMostCopybookBytes);
  return resolve(text, kind, layout);
}

Status read_layout_text(std::string_view text, const LayoutKind& kind, LayoutFile* layout) {
  layout->table.count = 0;
  layout->copybook.reset();
  if (kind.copybook) return resolve(text, kind, layout);
  TextSource source(text);
  return read_layout(source, kLayoutSeparator, &layout->table);
}

}  // namespace flat
