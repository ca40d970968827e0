// The conversion object and the pieces, through the C interface: the data fed from memory in
// parts of every size (down to one byte, cut inside lines, CR LF pairs and characters) gives what
// flatcsv_convert gives for a file of the same bytes, for every mix of options, encodings, record
// lengths and threads; pieces cut at any offsets, converted apart and put together in order, give
// the whole file's output; and a failure stops the object for good, with its cause.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include "flatcsv.h"
#include "support/files.h"

namespace flat {
namespace {

using testing::TempDir;

constexpr int kMessage = 1024;

// The line end that the library writes on this platform.
#if defined(_WIN32)
const std::string kEol = "\r\n";
#else
const std::string kEol = "\n";
#endif

// Collects what a conversion object writes; refuses once `refuse_after` bytes are written.
struct Collected {
  std::string text;
  std::size_t refuse_after = static_cast<std::size_t>(-1);
  int calls = 0;
};

int FLATCSV_CALL collect(void* context, const char* data, size_t size) {
  Collected& out = *static_cast<Collected*>(context);
  ++out.calls;
  if (out.text.size() + size > out.refuse_after) return 7;
  out.text.append(data, size);
  return 0;
}

struct Converted {
  int result = 0;
  std::string output;
  flatcsv_cause cause{};
};

// The file conversion of `data` (flatcsv_convert), and the same bytes fed to a conversion object
// in parts whose sizes `random` draws from 1 to `most`.
Converted convert_file(const TempDir& dir, const std::string& data, const std::string& layout,
                 const std::string& separator, const std::string& options) {
  testing::write_file(dir / "data.dat", data);
  testing::write_file(dir / "data.layout", layout);
  const std::string output = dir / "out.csv";
  Converted run;
  char message[kMessage];
  run.result = flatcsv_convert_cause((dir / "data.dat").c_str(), output.c_str(),
                                     separator.c_str(), (dir / "data.layout").c_str(),
                                     options.c_str(), message, kMessage, &run.cause);
  run.output = testing::exists(output) ? testing::read_file(output) : "";
  return run;
}

Converted convert_stream(const std::string& data, const std::string& layout,
                   const std::string& separator, const std::string& options, std::mt19937& random,
                   std::size_t most) {
  Collected out;
  flatcsv_stream* stream = flatcsv_stream_new_layout(layout.data(), layout.size(),
                                                     separator.c_str(), options.c_str(), collect,
                                                     &out);
  EXPECT_NE(stream, nullptr);
  Converted run;
  std::size_t at = 0;
  while (at < data.size() && run.result == 0) {
    const std::size_t size =
        std::min(data.size() - at, std::uniform_int_distribution<std::size_t>(1, most)(random));
    run.result = flatcsv_stream_feed(stream, data.data() + at, size);
    at += size;
  }
  if (run.result == 0) run.result = flatcsv_stream_finish(stream);
  EXPECT_EQ(flatcsv_stream_cause(stream, &run.cause), run.result);
  flatcsv_stream_free(stream);
  run.output = out.text;
  return run;
}

// Random data for `encoding`: lines of the bytes that matter (line ends, CR, quotes, separators,
// blanks, bytes above ASCII and ones that are no character), a Ctrl-Z now and then, a byte order
// mark before UTF-8.
std::string random_data(std::mt19937& random, const std::string& encoding, std::size_t lines) {
  const bool ebcdic = encoding == "cp037";
  const std::string text_bytes = "abcXYZ 019\t\",;\r\r\n\xE9\xC3\xA9\x81\xFF";
  const std::string ebcdic_bytes = "\xC1\xC2\x40\xF0\xF1\x6B\x7F\x0D\x25\x15\x4A\x5A";
  const std::string& bytes = ebcdic ? ebcdic_bytes : text_bytes;
  std::string data;
  if (encoding == "utf-8" && random() % 3 == 0) data = "\xEF\xBB\xBF";
  for (std::size_t i = 0; i < lines; ++i) {
    const std::size_t length = random() % 10 == 0 ? random() % 200 : random() % 30;
    for (std::size_t k = 0; k < length; ++k) data += bytes[random() % bytes.size()];
    data += ebcdic ? (random() % 2 ? "\x25" : "\x0D\x15") : (random() % 3 ? "\n" : "\r\n");
  }
  if (random() % 3 == 0 && !data.empty()) data.pop_back();  // a last line without its line end
  if (!ebcdic && random() % 10 == 0 && !data.empty()) data[random() % data.size()] = '\x1a';
  return data;
}

// A random mix of the options: shaping, an encoding (and how it counts and fails), records, and
// threads.
std::string random_options(std::mt19937& random, const std::string& encoding) {
  std::vector<std::string> words;
  for (const char* word : {"header", "trim", "quote", "crlf", "number"})
    if (random() % 3 == 0) words.push_back(word);
  if (!encoding.empty()) {
    words.push_back("encoding=" + encoding);
    if (encoding == "utf-8" && random() % 2 == 0) words.push_back("chars");
    if (random() % 3 == 0) words.push_back("invalid=replace");
  }
  if (random() % 5 == 0) words.push_back("record-length=" + std::to_string(1 + random() % 40));
  if (random() % 4 == 0) words.push_back("threads=" + std::to_string(random() % 4));
  std::string options;
  for (const std::string& word : words) options += (options.empty() ? "" : ",") + word;
  return options;
}

const char* const kLayouts[] = {
    "CODE;0;3\nNAME;3;10\nCITY;13;8\n",
    "A;2;5\nREST;0;-1\nB;20;3\n",
    "ONLY;1;4\n",
    "TAIL;5;-1\n",
    "",
};

TEST(Stream, FedInPartsOfAnySizeWritesWhatTheFileConversionWrites) {
  const TempDir dir;
  std::mt19937 random(20270102);
  const std::string encodings[] = {"", "", "cp1252", "utf-8", "cp037"};
  for (int round = 0; round < 300; ++round) {
    const std::string& encoding = encodings[round % std::size(encodings)];
    const std::string layout = kLayouts[random() % std::size(kLayouts)];
    const std::string separator = round % 7 == 0 ? "||" : ",";
    const std::string options = random_options(random, encoding);
    const std::string data = random_data(random, encoding, 1 + random() % 80);
    SCOPED_TRACE(::testing::Message() << "round " << round << " options '" << options
                                      << "' layout " << ::testing::PrintToString(layout)
                                      << " data " << ::testing::PrintToString(data));
    const Converted file = convert_file(dir, data, layout, separator, options);
    const std::size_t most = round % 3 == 0 ? 1 : round % 3 == 1 ? 7 : 300;
    const Converted stream = convert_stream(data, layout, separator, options, random, most);
    EXPECT_EQ(stream.result, file.result);
    EXPECT_EQ(stream.cause.code, file.cause.code);
    EXPECT_EQ(stream.cause.line, file.cause.line);
    EXPECT_EQ(stream.cause.replaced, file.cause.replaced);
    EXPECT_EQ(stream.output, file.output);
  }
}

// Data that the threads cut into several blocks, and a line longer than the reader's block.
TEST(Stream, OnThreadsAndWithLongLinesWritesWhatOneThreadWrites) {
  const TempDir dir;
  std::mt19937 random(7);
  std::string data;
  while (data.size() < (std::size_t{3} << 20)) data += random_data(random, "cp1252", 100);
  data += std::string(std::size_t{5} << 20, 'L') + "\n" + random_data(random, "cp1252", 100);
  // Every line converts, to the end: no byte that cp1252 lacks, no Ctrl-Z.
  std::replace(data.begin(), data.end(), '\x81', 'x');
  std::replace(data.begin(), data.end(), '\x1a', 'z');
  const std::string layout = kLayouts[1];
  for (const char* options : {"encoding=cp1252,threads=3", "number,threads=0", "trim,quote",
                              "encoding=cp1252"}) {
    SCOPED_TRACE(options);
    const Converted file = convert_file(dir, data, layout, ",", options);
    ASSERT_EQ(file.result, 0);
    const Converted stream = convert_stream(data, layout, ",", options, random, 1 << 16);
    EXPECT_EQ(stream.result, 0);
    EXPECT_TRUE(stream.output == file.output) << "the outputs differ";
  }
}

// flatcsv_convert's threads, on a file large enough for them, against the caller's thread.
TEST(Stream, ConvertOnThreadsWritesWhatTheCallersThreadWrites) {
  const TempDir dir;
  std::mt19937 random(11);
  std::string data;
  while (data.size() < (std::size_t{12} << 20)) data += random_data(random, "utf-8", 200);
  for (const char* extra : {"", ",number,trim,quote", ",encoding=utf-8,invalid=replace"}) {
    SCOPED_TRACE(extra);
    const Converted alone = convert_file(dir, data, kLayouts[0], ",", std::string("header") + extra);
    const Converted threads =
        convert_file(dir, data, kLayouts[0], ",", std::string("header,threads=4") + extra);
    EXPECT_EQ(threads.result, alone.result);
    EXPECT_EQ(threads.cause.line, alone.cause.line);
    EXPECT_TRUE(threads.output == alone.output) << "the outputs differ";
  }
}

// Every piece of a cut, converted on its own (by range= from the file, and fed to a conversion
// object), put together in order, is the whole file's output: the counts of the pieces before
// one give its first-line, the first piece alone takes the header, and the piece where a Ctrl-Z
// ends the data is the last.
TEST(Stream, PiecesConvertedApartAndPutTogetherAreTheWholeFile) {
  const TempDir dir;
  std::mt19937 random(99);
  const std::string encodings[] = {"", "utf-8", "cp037", "cp1252"};
  for (int round = 0; round < 120; ++round) {
    const std::string& encoding = encodings[round % std::size(encodings)];
    const std::string layout = kLayouts[random() % 4];
    std::string options = random_options(random, encoding);
    if (options.find("header") == std::string::npos) options += options.empty() ? "header" : ",header";
    if (round % 2 == 0) options += ",number";
    const std::string data = random_data(random, encoding, 1 + random() % 60);
    SCOPED_TRACE(::testing::Message() << "round " << round << " options '" << options
                                      << "' data " << ::testing::PrintToString(data));
    const Converted whole = convert_file(dir, data, layout, ",", options);
    if (whole.result != 0) continue;  // a line that cannot be converted: not a piece's matter
    // The cut: offsets from 0 to past the end, some falling inside CR LF pairs and characters.
    std::vector<unsigned long long> cuts = {0};
    while (cuts.back() < data.size())
      cuts.push_back(cuts.back() + 1 + random() % std::max<std::size_t>(data.size() / 3, 1));
    const std::string without_header = [&] {
      std::string words = "," + options + ",";
      const std::size_t at = words.find(",header,");
      words.erase(at, 7);
      return words.substr(1, words.size() - 2);
    }();
    testing::write_file(dir / "data.dat", data);
    testing::write_file(dir / "data.layout", layout);
    std::string by_range, by_stream;
    unsigned long long lines = 0;
    for (std::size_t i = 0; i + 1 < cuts.size(); ++i) {
      const unsigned long long offset = cuts[i], length = cuts[i + 1] - cuts[i];
      flatcsv_piece piece;
      char message[kMessage];
      ASSERT_EQ(flatcsv_piece_of((dir / "data.dat").c_str(), options.c_str(), offset, length, 1,
                                 &piece, message, kMessage, nullptr),
                0)
          << message;
      std::string words = i == 0 ? options : without_header;
      words += ",first-line=" + std::to_string(lines + 1);
      // From the file, by range.
      const std::string range = words + ",range=" + std::to_string(offset) + "+" +
                                std::to_string(length);
      ASSERT_EQ(flatcsv_convert((dir / "data.dat").c_str(), (dir / "piece.csv").c_str(), ",",
                                (dir / "data.layout").c_str(), range.c_str(), message, kMessage),
                0)
          << message;
      by_range += testing::read_file(dir / "piece.csv");
      // The piece's bytes, fed to a conversion object.
      const std::string bytes = data.substr(static_cast<std::size_t>(piece.start),
                                            static_cast<std::size_t>(piece.end - piece.start));
      const Converted fed = convert_stream(bytes, layout, ",", words, random, 9);
      ASSERT_EQ(fed.result, 0);
      by_stream += fed.output;
      // The object finds the same start over memory, and counts the same lines.
      Collected none;
      flatcsv_stream* counter = flatcsv_stream_new_layout(layout.data(), layout.size(), ",",
                                                          words.c_str(), collect, &none);
      unsigned long long start = 0;
      const std::string from = offset == 0 ? data : data.substr(static_cast<std::size_t>(offset - 1));
      const int found = flatcsv_stream_piece_start(counter, offset, from.data(), from.size(), &start);
      ASSERT_GE(found, 0);
      EXPECT_EQ(found == 1 ? std::min<unsigned long long>(start, data.size()) : data.size(),
                piece.start);
      flatcsv_piece counted;
      ASSERT_EQ(flatcsv_stream_count(counter, bytes.data(), bytes.size(),
                                     (piece.start == 0 ? FLATCSV_DATA_START : 0) |
                                         (piece.end == data.size() ? FLATCSV_DATA_END : 0),
                                     &counted),
                0);
      EXPECT_EQ(counted.lines, piece.lines);
      EXPECT_EQ(counted.ctrl_z, piece.ctrl_z);
      flatcsv_stream_free(counter);
      lines += piece.lines;
      if (piece.ctrl_z) break;
    }
    EXPECT_EQ(by_range, whole.output);
    EXPECT_EQ(by_stream, whole.output);
  }
}

// A record takes up to 2^40 bytes: with record-length=2^40 (or 2^32 + 1, more than a 32-bit
// size_t holds) the data is one record, cut by the layout and kept although it ends short of its
// length (its line ends are data), whether read from a file or fed in parts, on the caller's
// thread or on more; a byte more is refused as malformed options, and no file is touched.
TEST(Stream, TakesRecordsOfUpTo2To40Bytes) {
  const TempDir dir;
  std::mt19937 random(40);
  const std::string data = "001 SMITH \r\n002JONES\r\n003\r\n";
  const std::string layout = "CODE;0;3\nNAME;3;7\nLAST;24;-1\n";
  for (const std::string options :
       {"record-length=1099511627776", "record-length=1099511627776,threads=2",
        "record-length=4294967297", "record-length=4294967297,threads=2"}) {
    SCOPED_TRACE(options);
    const Converted file = convert_file(dir, data, layout, ",", options);
    EXPECT_EQ(file.result, 0);
    EXPECT_EQ(file.output, "001, SMITH ,3\r\n" + kEol);
    const Converted fed = convert_stream(data, layout, ",", options, random, 5);
    EXPECT_EQ(fed.result, 0);
    EXPECT_EQ(fed.output, file.output);
  }
  testing::write_file(dir / "out.csv", "old");
  const Converted file = convert_file(dir, data, layout, ",", "record-length=1099511627777");
  EXPECT_EQ(file.result, 2);
  EXPECT_EQ(file.cause.code, FLATCSV_BAD_OPTIONS);
  EXPECT_EQ(file.output, "old");
  const Converted fed = convert_stream(data, layout, ",", "record-length=1099511627777", random, 5);
  EXPECT_EQ(fed.result, 2);
  EXPECT_EQ(fed.cause.code, FLATCSV_BAD_OPTIONS);
  EXPECT_EQ(fed.output, "");
}

TEST(Stream, FailsForGoodWithItsCause) {
  const TempDir dir;
  const std::string layout = "CODE;0;3\nNAME;3;10\n";
  // The write function refuses: the feed that meets it fails, and so does every call after it.
  Collected out;
  out.refuse_after = 40;
  flatcsv_stream* stream = flatcsv_stream_new_layout(layout.data(), layout.size(), ",", "", collect,
                                                     &out);
  std::string data;
  for (int i = 0; i < 100; ++i) data += "001SMITH\n";
  int result = 0;
  for (std::size_t at = 0; at < data.size() && result == 0; at += 9)
    result = flatcsv_stream_feed(stream, data.data() + at, 9);
  EXPECT_EQ(result, 1);
  EXPECT_EQ(flatcsv_stream_feed(stream, "002JONES\n", 9), 1);
  EXPECT_EQ(flatcsv_stream_finish(stream), 1);
  flatcsv_cause cause;
  EXPECT_EQ(flatcsv_stream_cause(stream, &cause), 1);
  EXPECT_EQ(cause.code, FLATCSV_WRITE_REFUSED);
  EXPECT_EQ(cause.system_error, 7);
  char message[kMessage];
  EXPECT_EQ(flatcsv_stream_message(stream, message, kMessage), 1);
  EXPECT_EQ(std::string(message), "the write function of the output returned 7: the conversion "
                                  "stopped there");
  std::string written;
  while (written.size() < out.text.size()) written += "001,SMITH" + kEol;
  EXPECT_EQ(out.text, written);
  flatcsv_stream_free(stream);

  // Made from a layout that cannot be read, or malformed options: failed from the start.
  const struct {
    const char* layout_path;
    const char* options;
    int result;
    int code;
    const char* message;
  } cases[] = {
      {"missing.layout", "", 1, FLATCSV_OPEN_FAILED, "cannot open layout file"},
      {nullptr, "headers", 2, FLATCSV_BAD_OPTIONS, "unknown option 'headers'"},
      {nullptr, "schema", 2, FLATCSV_BAD_OPTIONS, "a stream cannot take schema"},
      {nullptr, "range=0+10", 2, FLATCSV_BAD_OPTIONS, "a stream cannot take range"},
      {nullptr, "quote,encoding=utf-8,chars,threads=999", 2, FLATCSV_BAD_OPTIONS, "threads takes"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.message);
    testing::write_file(dir / "data.layout", layout);
    flatcsv_stream* failed =
        c.layout_path != nullptr
            ? flatcsv_stream_new((dir / c.layout_path).c_str(), ",", c.options, collect, &out)
            : flatcsv_stream_new((dir / "data.layout").c_str(), ",", c.options, collect, &out);
    ASSERT_NE(failed, nullptr);
    EXPECT_EQ(flatcsv_stream_feed(failed, "001SMITH\n", 9), c.result);
    EXPECT_EQ(flatcsv_stream_finish(failed), c.result);
    EXPECT_EQ(flatcsv_stream_cause(failed, &cause), c.result);
    EXPECT_EQ(cause.code, c.code);
    EXPECT_EQ(flatcsv_stream_message(failed, message, kMessage), c.result);
    EXPECT_NE(std::string(message).find(c.message), std::string::npos) << message;
    flatcsv_stream_free(failed);
  }

  // A line that cannot be converted names its line, counted from first-line; the lines before it
  // are written.
  Collected lines;
  stream = flatcsv_stream_new_layout(layout.data(), layout.size(), ",",
                                     "encoding=cp1252,first-line=41", collect, &lines);
  EXPECT_EQ(flatcsv_stream_feed(stream, "001SMITH\n002J\x81NES\n003X\n", 23), 1);
  EXPECT_EQ(flatcsv_stream_cause(stream, &cause), 1);
  EXPECT_EQ(cause.code, FLATCSV_UNDECODABLE);
  EXPECT_EQ(cause.line, 42u);
  EXPECT_EQ(lines.text, "001,SMITH" + kEol);
  flatcsv_stream_free(stream);

  // Finished, it takes no more.
  Collected header;
  stream = flatcsv_stream_new_layout(layout.data(), layout.size(), ",", "header", collect, &header);
  EXPECT_EQ(flatcsv_stream_finish(stream), 0);
  EXPECT_EQ(header.text, "CODE,NAME" + kEol) << "the header of an empty data";
  EXPECT_EQ(flatcsv_stream_feed(stream, "001SMITH\n", 9), 1);
  EXPECT_EQ(flatcsv_stream_cause(stream, &cause), 1);
  EXPECT_EQ(cause.code, FLATCSV_STREAM_FINISHED);
  flatcsv_stream_free(stream);
}

}  // namespace
}  // namespace flat
