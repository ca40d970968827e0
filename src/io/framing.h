// How the data is cut into lines, and the bytes of text mode that say so: a data file's lines end
// where its encoding writes a line feed (LF, or in EBCDIC its LF and NL), and in text a Ctrl-Z ends
// the data; fixed-length records are every N bytes, whatever they hold; variable-length records
// each follow the record descriptor word that gives their length (io/record_words.h).
#ifndef FLATCSV_IO_FRAMING_H_
#define FLATCSV_IO_FRAMING_H_

#include <cstdint>
#include <string_view>

namespace flat::io {

// The byte that ends a text file's input, as Windows text mode reads it.
inline constexpr char kCtrlZ = '\x1a';
// The bytes that end a line of EBCDIC text: LF, and NL, which EBCDIC systems write in place of
// LF and which Python's codecs (and iconv) decode as U+0085.
inline constexpr char kEbcdicLineFeed = '\x25';
inline constexpr char kEbcdicNewLine = '\x15';

// The UTF-8 byte order mark.
inline constexpr std::string_view kUtf8Bom = "\xEF\xBB\xBF";

// The line ends of each kind of text, for the scans that look for them (simd/generic/scan.h): a
// line ends at kEnd or kEndToo, and where kStops, the input ends at the first kStop.
struct TextLineEnds {
  static constexpr char kEnd = '\n', kEndToo = '\n';
  static constexpr bool kStops = true;
  static constexpr char kStop = kCtrlZ;
};
struct EbcdicLineEnds {
  static constexpr char kEnd = kEbcdicLineFeed, kEndToo = kEbcdicNewLine;
  static constexpr bool kStops = false;
  static constexpr char kStop = '\0';
};

struct Framing {
  enum class Kind : std::uint8_t { text, ebcdic_text, records, variable_records };
  Kind kind = Kind::text;
  std::uint64_t record_length = 0;  // for records: at least 1
  bool blocked = false;   // variable_records: in blocks, each after a block descriptor word
  bool drop_bom = false;  // a UTF-8 byte order mark that starts the data is dropped

  // Whether the data is records, every byte of which is data (no line ends, no Ctrl-Z).
  bool records() const { return kind == Kind::records || kind == Kind::variable_records; }

  // Whether `byte` ends a line of text framed so (records have no line ends).
  bool ends_line(char byte) const {
    return kind == Kind::ebcdic_text ? byte == kEbcdicLineFeed || byte == kEbcdicNewLine
                                     : kind == Kind::text && byte == '\n';
  }
};

}  // namespace flat::io

#endif  // FLATCSV_IO_FRAMING_H_
