// flatsep, flatcsv and flatcsvcpt on arbitrary files in a scratch folder. Whatever the files hold
// and however the paths point at them: the call returns, its result is 0 or 1 and the one that a
// plain model of the rules predicts, no file outside the folder is touched, the data and layout
// files keep their bytes, only the output file and schema.ini may change, and a call that
// returns 0 wrote exactly what the reference conversion gives.
//
// Input: seven bytes choosing the entry point, the data path, the layout path, the folder, the
// output name, the set-up and the separator's length, two bytes for the layout's length (little
// end first), then the separator, the layout and the data.
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <system_error>
#include <vector>

#include "flatcsv.h"
#include "fuzz/fuzz_support.h"
#include "reference/reference.h"
#include "schema/schema.h"
#include "support/tables.h"

namespace {

namespace fs = std::filesystem;
using flat::fuzz::fail;

// The scratch area of this process: `root` holds the folder `work` and a sentinel file, and every
// path that a case passes to the library points into `work`.
struct Scratch {
  fs::path root;
  fs::path work;
  fs::path sentinel;
};

const char kSentinelText[] = "nothing may touch this file\n";

void write_bytes(const fs::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) flat::fuzz::fail("cannot write " + path.string());
}

std::string read_bytes(const fs::path& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

const Scratch& scratch() {
  static const Scratch made = [] {
    const char* base = std::getenv("FLATCSV_FUZZ_SCRATCH");
    Scratch s;
    s.root =
        fs::path(base != nullptr && *base != '\0' ? base : fs::temp_directory_path().string()) /
        ("flatcsv-fuzz-entry-" + std::to_string(::getpid()));
    s.work = s.root / "work";
    s.sentinel = s.root / "outside.txt";
    fs::remove_all(s.root);
    fs::create_directories(s.work);
    write_bytes(s.sentinel, kSentinelText);
    return s;
  }();
  // Registered once `made` is complete, so the clean-up runs before `made` is destroyed.
  static const bool cleaned_at_exit = std::atexit([] {
                                        std::error_code ignored;
                                        fs::remove_all(scratch().root, ignored);
                                      }) == 0;
  (void)cleaned_at_exit;
  return made;
}

// What a folder holds, entry by entry, without following links: a folder as "dir", a link as
// "link:" and its target, a file as "file:" and its bytes.
std::map<std::string, std::string> snapshot(const fs::path& folder) {
  std::map<std::string, std::string> entries;
  for (const auto& entry : fs::recursive_directory_iterator(folder)) {
    const fs::file_status status = entry.symlink_status();
    std::string what;
    if (fs::is_symlink(status))
      what = "link:" + fs::read_symlink(entry.path()).string();
    else if (fs::is_directory(status))
      what = "dir";
    else
      what = "file:" + read_bytes(entry.path());
    entries[entry.path().string()] = what;
  }
  return entries;
}

bool present(const fs::path& path) {
  std::error_code error;
  return fs::exists(path, error);
}

bool same_file(const fs::path& a, const fs::path& b) {
  std::error_code error;
  return present(a) && present(b) && fs::equivalent(a, b, error);
}

fs::path resolved(const fs::path& path) {
  std::error_code error;
  fs::path canonical = fs::weakly_canonical(path, error);
  return error ? path : canonical;
}

template <std::size_t N>
const char* pick(const char* const (&choices)[N], std::uint8_t code) {
  return choices[code % N];
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* bytes, std::size_t size) {
  const Scratch& s = scratch();
  flat::fuzz::InputReader input(bytes, size);
  const int entry = input.byte() % 3;  // 0 flatsep, 1 flatcsv, 2 flatcsvcpt
  const char* const data_choices[] = {"data.dat",   "link-data",  "missing.dat", "sub",
                                      "layout.txt", "schema.ini", "./data.dat"};
  const char* const layout_choices[] = {"layout.txt", "hard-layout", "missing.txt",      "sub",
                                        "data.dat",   "schema.ini",  "sub/../layout.txt"};
  const char* const folder_choices[] = {"", "/sub", "/missing", "/./sub", "/sub/..", "/data.dat"};
  const char* const name_choices[] = {"out.csv",    "OUT.CSV",   "data.dat",    "layout.txt",
                                      "schema.ini", "link-data", "hard-layout", "dangling",
                                      "sub",        ""};
  const std::string work = s.work.string();
  const std::string data_path = work + "/" + pick(data_choices, input.byte());
  const std::string layout_path = work + "/" + pick(layout_choices, input.byte());
  const std::string folder = work + pick(folder_choices, input.byte());
  const std::string name = pick(name_choices, input.byte());
  const std::uint8_t setup = input.byte();
  const std::size_t separator_size = input.byte();
  const std::size_t layout_size = input.u16();
  const std::string separator_bytes = input.take(separator_size);
  const std::string separator = separator_bytes.c_str();  // a C string ends at its first NUL
  const std::string layout = input.take(layout_size);
  const std::string data = input.rest();

  // The folder's files: the data and layout files, a sub-folder, links of every kind, and as
  // the set-up asks, a folder or a link named schema.ini, schema.ini holding the data, and older
  // output files.
  fs::remove_all(s.work);
  fs::create_directories(s.work / "sub");
  write_bytes(s.work / "data.dat", data);
  write_bytes(s.work / "layout.txt", layout);
  fs::create_symlink(s.work / "data.dat", s.work / "link-data");
  fs::create_hard_link(s.work / "layout.txt", s.work / "hard-layout");
  fs::create_symlink(s.work / "gone.txt", s.work / "dangling");
  if (setup & 1)
    fs::create_directory(s.work / "sub" / "schema.ini");
  else if (setup & 8)
    fs::create_symlink(s.work / "layout.txt", s.work / "sub" / "schema.ini");
  if (setup & 2) write_bytes(s.work / "schema.ini", data);
  if (setup & 4) {
    std::string stale;
    for (int i = 0; i < 100; ++i) stale += "an older output line\n";
    write_bytes(s.work / "out.csv", stale);
    write_bytes(s.work / "sub" / "OUT.CSV", stale);
  }

  const std::string output = name.empty() ? folder + "/" : folder + "/" + name;
  const std::string schema_ini = folder + "/schema.ini";
  const bool data_is_file = fs::is_regular_file(data_path);
  const bool layout_is_file = fs::is_regular_file(layout_path);
  const std::string data_before = data_is_file ? read_bytes(data_path) : "";
  const std::string layout_before = layout_is_file ? read_bytes(layout_path) : "";
  const std::map<std::string, std::string> before = snapshot(s.work);

  // The model: what the call must answer, and whether it may touch any file at all.
  const flat::reference::Layout columns = flat::reference::read_layout(layout_before);
  const bool layout_usable = layout_is_file && !columns.too_many;
  auto is_input = [&](const std::string& path) {
    return same_file(path, data_path) || same_file(path, layout_path);
  };
  // The output of flatcsv and flatcsvcpt is never schema.ini itself, by name or by identity.
  const bool output_is_schema =
      entry != 0 && (resolved(output) == resolved(schema_ini) || same_file(output, schema_ini));
  const bool refuses_output =
      is_input(output) || (entry != 0 && is_input(schema_ini)) || output_is_schema;
  // A name that no section can hold gets no schema.ini.
  const bool writes_schema = entry != 0 && flat::unfit_section_name(name) == nullptr;
  std::error_code ignored;
  const bool output_opens = !name.empty() && (present(output) ? fs::is_regular_file(output)
                                                              : fs::is_directory(folder, ignored));
  // flatcsv writes schema.ini before it opens the data file, so a data path that names a
  // schema.ini not yet there finds the file just written.
  const bool data_is_new_schema = writes_schema && !data_is_file && layout_usable && !refuses_output &&
                                  resolved(data_path) == resolved(schema_ini) &&
                                  fs::is_directory(folder, ignored);
  const bool data_opens = data_is_file || data_is_new_schema;
  const bool converts = layout_usable && !refuses_output && data_opens && output_opens;
  const int expected = converts ? 0 : 1;

  int result = -1;
  switch (entry) {
    case 0:
      result = flatsep(data_path.c_str(), output.c_str(), separator.c_str(), layout_path.c_str());
      break;
    case 1:
      result = flatcsv(data_path.c_str(), name.c_str(), folder.c_str(), layout_path.c_str());
      break;
    case 2:
      result = flatcsvcpt(data_path.c_str(), name.c_str(), folder.c_str(), layout_path.c_str());
      break;
  }
  const char* const entry_names[] = {"flatsep", "flatcsv", "flatcsvcpt"};
  const std::string call = std::string(entry_names[entry]) + "(" + data_path + ", " +
                           (entry == 0 ? output : name + ", " + folder) + ", " + layout_path + ")";
  if (result != expected)
    fail(call + " returned " + std::to_string(result) + " instead of " + std::to_string(expected));

  // Nothing outside the folder, and no input, has changed.
  std::vector<std::string> outside;
  for (const auto& item : fs::directory_iterator(s.root)) outside.push_back(item.path().string());
  if (outside.size() != 2 || !present(s.sentinel) || !fs::is_directory(s.work))
    fail(call + " touched the folder around the scratch folder");
  if (read_bytes(s.sentinel) != kSentinelText) fail(call + " changed a file outside its folder");
  if (data_is_file)
    flat::fuzz::check_same(read_bytes(data_path), data_before, call + ": data file");
  if (layout_is_file)
    flat::fuzz::check_same(read_bytes(layout_path), layout_before, call + ": layout file");

  // Only the output file and schema.ini may have changed, and only when the layout was usable and
  // neither of them is an input.
  std::vector<fs::path> may_change;
  if (layout_usable && !refuses_output) {
    may_change.push_back(resolved(output));
    if (entry != 0) may_change.push_back(resolved(schema_ini));
  }
  // A path may differ when it leads to one of those files, by name or by identity (a hard link).
  auto may_differ = [&](const std::string& path) {
    for (const fs::path& allowed : may_change)
      if (resolved(path) == allowed || same_file(path, allowed)) return true;
    return false;
  };
  const std::map<std::string, std::string> after = snapshot(s.work);
  for (const auto* side : {&before, &after}) {
    for (const auto& [path, what] : *side) {
      if (may_differ(path)) continue;
      const auto& other = side == &before ? after : before;
      const auto found = other.find(path);
      if (found == other.end() || found->second != what)
        fail(call +
             (found == other.end() ? (side == &before ? " removed " : " created ") : " changed ") +
             path);
    }
  }

  if (result == 0) {
    const bool counter = entry == 2;
    const std::string expected_output = flat::reference::convert(
        columns.columns, data_is_file ? data_before : read_bytes(data_path),
        entry == 0 ? separator : ";", counter);
    flat::fuzz::check_same(read_bytes(output), expected_output, call + ": output");
  }
  // Once the layout is read and the output is no input, schema.ini describes the new file, also
  // when the conversion fails later, unless it could not be written (a folder of that name) or
  // the output file itself replaced it.
  if (writes_schema && layout_usable && !refuses_output && fs::is_regular_file(schema_ini) &&
      !same_file(schema_ini, output)) {
    const std::string schema = flat::schema_text(
        name.c_str(),
        entry == 2 ? flat::SchemaVariant::with_record_number : flat::SchemaVariant::plain,
        flat::testing::table_of(columns.columns), "\n");
    flat::fuzz::check_same(read_bytes(schema_ini), schema, call + ": schema.ini");
  }
  return 0;
}
