// Writes a deterministic fixed-column data file and its layout file for the benchmark.
//
//   flatcsv_bench_data --kind wide|narrow|longline --size N[K|M|G] [--crlf]
//                      [--accents cp1252|utf-8] --data PATH --layout PATH
//   flatcsv_bench_data --kind mainframe --size N[K|M|G] --data PATH --layout PATH
//                      --copybook PATH
//
// wide:     150-byte customer records, 10 columns, with filler bytes that no column reads;
// narrow:   20-byte movement records, 4 columns;
// longline: the narrow layout, but the first line is --long-line bytes (default 100M) long,
//           then narrow records; for checking that memory follows the longest line only;
// mainframe: 100-byte EBCDIC records without line ends, 12 fields of which 5 are packed decimal
//           and 2 binary; --copybook gets their COBOL copybook, --layout a layout file of the
//           same columns, which reads every field as text.
//
// --accents (wide only) accents up to three letters of every third record or so, written as
// cp1252 bytes or as UTF-8, for the rows that decode: the layout then counts characters (its
// columns are the wide ones; with UTF-8 an accented record is longer in bytes).
//
// Every record has its full width, the columns ascend and do not overlap, and no column reaches
// the line end, so that general tools (cut -b, awk substr) can produce the same output as the
// library. The number of records is the size divided by the LF record length, with or without
// --crlf, so a CR LF file converts to exactly the output of the LF file of the same size. The
// same kind and size always give the same bytes; a smaller size gives a prefix of a larger one.
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "records.h"

namespace {

using namespace flat::bench;

bool parse_size(const char* text, std::uint64_t* out) {
  char* end = nullptr;
  errno = 0;
  const unsigned long long value = std::strtoull(text, &end, 10);
  if (errno != 0 || end == text) return false;
  std::uint64_t scale = 1;
  if (*end == 'K' || *end == 'k') scale = 1ULL << 10;
  else if (*end == 'M' || *end == 'm') scale = 1ULL << 20;
  else if (*end == 'G' || *end == 'g') scale = 1ULL << 30;
  else if (*end != '\0') return false;
  if (scale != 1 && end[1] != '\0') return false;
  *out = value * scale;
  return true;
}

// Output through a large buffer; remembers the first error.
class Output {
 public:
  explicit Output(std::FILE* file) : file_(file) { buffer_.reserve(kSize); }
  void put(const char* data, std::size_t size) {
    if (buffer_.size() + size > kSize) flush();
    buffer_.append(data, size);
  }
  bool flush() {
    if (!buffer_.empty() && std::fwrite(buffer_.data(), 1, buffer_.size(), file_) != buffer_.size())
      ok_ = false;
    buffer_.clear();
    return ok_;
  }
  bool finish() { return flush() && std::fclose(file_) == 0 && ok_; }

 private:
  static constexpr std::size_t kSize = std::size_t{1} << 20;
  std::FILE* file_;
  std::string buffer_;  // bytes not yet handed to the file, at most kSize
  bool ok_ = true;
};

int usage() {
  std::fprintf(stderr,
               "usage: flatcsv_bench_data --kind wide|narrow|longline --size N[K|M|G] [--crlf]\n"
               "                          [--long-line N[K|M|G]] [--accents cp1252|utf-8]\n"
               "                          --data PATH --layout PATH\n"
               "       flatcsv_bench_data --kind mainframe --size N[K|M|G] --data PATH\n"
               "                          --layout PATH --copybook PATH\n");
  return 2;
}

// Creates the file at `path` for writing, or says why it cannot and gives nullptr.
std::FILE* create(const std::string& path) {
  std::FILE* file = std::fopen(path.c_str(), "wb");
  if (file == nullptr) std::perror(path.c_str());
  return file;
}

bool write_text(const std::string& path, const std::string& text) {
  std::FILE* file = create(path);
  if (file == nullptr) return false;
  if (std::fwrite(text.data(), 1, text.size(), file) != text.size() || std::fclose(file) != 0) {
    std::perror(path.c_str());
    return false;
  }
  return true;
}

// The mainframe records of `size` bytes at most, their copybook and a layout file of the same
// columns.
int mainframe(std::uint64_t size, const std::string& data_path, const std::string& layout_path,
              const std::string& copybook_path) {
  std::string layout;
  int start = 0;
  for (const MainframeField& field : kMainframe) {
    layout += std::string(field.name) + ";" + std::to_string(start) + ";" +
              std::to_string(field.size) + "\n";
    start += field.size;
  }
  if (!write_text(layout_path, layout) || !write_text(copybook_path, mainframe_copybook()))
    return 1;
  std::FILE* file = create(data_path);
  if (file == nullptr) return 1;
  Output out(file);
  Random random(0x5eed0029);
  char record[kMainframeLength];
  for (std::uint64_t n = size / kMainframeLength; n > 0; --n) {
    mainframe_record(random, record);
    out.put(record, kMainframeLength);
  }
  if (!out.finish()) {
    std::perror(data_path.c_str());
    return 1;
  }
  return 0;
}

}  // namespace

int main(int argc, char** argv) {
  std::string kind, data_path, layout_path, accents, copybook_path;
  std::uint64_t size = 0, long_line = 100ULL << 20;
  bool crlf = false;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    const bool has_value = i + 1 < argc;
    if (arg == "--crlf") crlf = true;
    else if (arg == "--kind" && has_value) kind = argv[++i];
    else if (arg == "--data" && has_value) data_path = argv[++i];
    else if (arg == "--layout" && has_value) layout_path = argv[++i];
    else if (arg == "--accents" && has_value) accents = argv[++i];
    else if (arg == "--copybook" && has_value) copybook_path = argv[++i];
    else if (arg == "--size" && has_value) {
      if (!parse_size(argv[++i], &size)) return usage();
    } else if (arg == "--long-line" && has_value) {
      if (!parse_size(argv[++i], &long_line)) return usage();
    } else {
      return usage();
    }
  }
  if (kind == "mainframe") {
    if (data_path.empty() || layout_path.empty() || copybook_path.empty() || size == 0 || crlf ||
        !accents.empty())
      return usage();
    return mainframe(size, data_path, layout_path, copybook_path);
  }
  if ((kind != "wide" && kind != "narrow" && kind != "longline") || data_path.empty() ||
      layout_path.empty() || size == 0 ||
      (!accents.empty() && (kind != "wide" || (accents != "cp1252" && accents != "utf-8"))))
    return usage();

  const bool wide = kind == "wide";
  const std::vector<Column>& columns = wide ? kWide : kNarrow;
  const int length = wide ? kWideLength : kNarrowLength;

  std::string layout;
  for (const Column& column : columns)
    layout += std::string(column.name) + ";" + std::to_string(column.start) + ";" +
              std::to_string(column.width) + "\n";
  if (!write_text(layout_path, layout)) return 1;

  std::FILE* file = create(data_path);
  if (file == nullptr) return 1;
  Output out(file);
  const std::string_view line_end = crlf ? "\r\n" : "\n";
  std::uint64_t budget = size;
  if (kind == "longline") {
    // One long line of digits, then narrow records for the rest of the size.
    std::string piece(std::size_t{1} << 16, '7');
    for (std::uint64_t left = long_line; left > 0;) {
      const std::size_t n = left < piece.size() ? static_cast<std::size_t>(left) : piece.size();
      out.put(piece.data(), n);
      left -= n;
    }
    out.put(line_end.data(), line_end.size());
    budget = size > long_line ? size - long_line : 0;
  }
  const std::uint64_t records = budget / static_cast<std::uint64_t>(length + 1);
  Random random(wide ? 0x5eed0001 : 0x5eed0002);
  char record[kWideLength];
  std::string text;  // an accented record
  for (std::uint64_t n = 1; n <= records; ++n) {
    if (wide) wide_record(random, n, record);
    else narrow_record(random, n, record);
    if (!accents.empty()) {
      text.clear();
      accented_record(random, record, accents == "utf-8", &text);
      out.put(text.data(), text.size());
    } else {
      out.put(record, static_cast<std::size_t>(length));
    }
    out.put(line_end.data(), line_end.size());
  }
  if (!out.finish()) {
    std::perror(data_path.c_str());
    return 1;
  }
  return 0;
}
