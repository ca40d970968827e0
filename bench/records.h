// Deterministic fixed-column records for the benchmark: the wide and narrow layouts, the
// mainframe records of a copybook, and a generator whose output is the same on every machine.
#ifndef FLATCSV_BENCH_RECORDS_H_
#define FLATCSV_BENCH_RECORDS_H_

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

namespace flat::bench {

struct Column {
  const char* name;
  int start;
  int width;
};

// Record layouts. Bytes not covered by a column are filler.
constexpr int kWideLength = 150;
inline const std::vector<Column> kWide = {
    {"CUSTNO", 0, 8},   {"NAME", 8, 24},   {"FIRSTNAME", 32, 16}, {"STREET", 48, 30},
    {"ZIP", 78, 5},     {"CITY", 83, 20},  {"COUNTRY", 104, 2},   {"PHONE", 106, 14},
    {"BALANCE", 120, 12}, {"OPENED", 132, 8},
};
constexpr int kNarrowLength = 20;
inline const std::vector<Column> kNarrow = {
    {"ID", 0, 8}, {"TYPE", 8, 2}, {"AMOUNT", 10, 9}, {"FLAG", 19, 1}};

inline const char* const kSurnames[] = {
    "MARTIN", "BERNARD", "DUBOIS", "THOMAS", "ROBERT", "RICHARD", "PETIT", "DURAND", "LEROY",
    "MOREAU", "SIMON", "LAURENT", "LEFEBVRE", "MICHEL", "GARCIA", "DAVID", "BERTRAND", "ROUX",
    "VINCENT", "FOURNIER", "MOREL", "GIRARD", "ANDRE", "MERCIER", "BLANC", "GUERIN", "BOYER",
    "GARNIER", "CHEVALIER", "FRANCOIS", "LEGRAND", "GAUTHIER", "O'BRIEN", "NGUYEN", "SCHMIDT",
};
inline const char* const kFirstNames[] = {
    "ELISE", "JEAN-PAUL", "THI", "KATE", "ANNA", "PAUL", "MARIE", "LUC", "CAMILLE", "HUGO",
    "LEA", "NOAH", "CHLOE", "LOUIS", "INES", "JULES", "ZOE", "ADAM", "EMMA", "ARTHUR",
};
inline const char* const kStreets[] = {
    "RUE DE LA PAIX", "AVENUE FOCH", "BOULEVARD VOLTAIRE", "RUE DU MOULIN", "CHEMIN DES VIGNES",
    "PLACE DE LA GARE", "RUE VICTOR HUGO", "ALLEE DES TILLEULS", "QUAI DE SAONE",
};
inline const char* const kCities[] = {
    "LYON", "MARSEILLE", "PARIS", "BORDEAUX", "STRASBOURG", "NANTES", "LILLE", "TOULOUSE",
    "NICE", "MONTPELLIER", "RENNES", "REIMS", "SAINT-ETIENNE", "CLERMONT-FERRAND", "DIJON",
};
inline const char* const kCountries[] = {"FR", "BE", "CH", "LU", "DE", "ES", "IT"};
inline const char* const kTypes[] = {"DB", "CR", "TR", "FE", "RF"};

// splitmix64: a small, fast generator whose sequence is the same on every machine.
class Random {
 public:
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    std::uint64_t z = (state_ += 0x9e3779b97f4a7c15ULL);
    z = (z ^ (z >> 30)) * 0xbf58476d1ce4e5b9ULL;
    z = (z ^ (z >> 27)) * 0x94d049bb133111ebULL;
    return z ^ (z >> 31);
  }
  std::uint64_t below(std::uint64_t n) { return next() % n; }
  template <std::size_t N>
  const char* pick(const char* const (&words)[N]) {
    return words[below(N)];
  }

 private:
  std::uint64_t state_;
};

// Writes `text` left-aligned into field [at, at + width) of `record`, which holds blanks.
inline void put_text(char* record, int at, int width, std::string_view text) {
  std::memcpy(record + at, text.data(), std::min<std::size_t>(text.size(), width));
}

// Writes `value` as `width` digits with leading zeros (the low digits if it has more).
inline void put_digits(char* record, int at, int width, std::uint64_t value) {
  for (int i = width - 1; i >= 0; --i) {
    record[at + i] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// Writes a signed amount in cents right-aligned, as "-1234.56", into the field.
inline void put_amount(char* record, int at, int width, std::int64_t cents) {
  const bool negative = cents < 0;
  std::uint64_t value = static_cast<std::uint64_t>(negative ? -cents : cents);
  int i = at + width - 1;
  record[i--] = static_cast<char>('0' + value % 10);
  value /= 10;
  record[i--] = static_cast<char>('0' + value % 10);
  value /= 10;
  record[i--] = '.';
  do {
    record[i--] = static_cast<char>('0' + value % 10);
    value /= 10;
  } while (value != 0 && i >= at + 1);
  if (negative) record[i] = '-';
}

inline void wide_record(Random& random, std::uint64_t number, char* record) {
  std::memset(record, ' ', kWideLength);
  put_digits(record, 0, 8, number);
  std::string name = random.pick(kSurnames);
  if (random.below(4) == 0) name += std::string("-") + random.pick(kSurnames);
  put_text(record, 8, 24, name);
  put_text(record, 32, 16, random.pick(kFirstNames));
  std::string street = std::to_string(1 + random.below(180)) + " " + random.pick(kStreets);
  put_text(record, 48, 30, street);
  put_digits(record, 78, 5, 1000 + random.below(95000));
  put_text(record, 83, 20, random.pick(kCities));
  record[103] = "AB*"[random.below(3)];  // filler: a status flag that the layout skips
  put_text(record, 104, 2, random.pick(kCountries));
  put_text(record, 106, 4, "+33 ");
  put_digits(record, 110, 10, random.below(10000000000ULL));
  put_amount(record, 120, 12, static_cast<std::int64_t>(random.below(200000000)) - 20000000);
  put_digits(record, 132, 4, 1990 + random.below(35));
  put_digits(record, 136, 2, 1 + random.below(12));
  put_digits(record, 138, 2, 1 + random.below(28));
  put_digits(record, 140, 10, random.next());  // filler: an internal key that the layout skips
}

// The accented letters that the wide records of the encoding rows carry, as cp1252 bytes and
// as UTF-8: E with acute, E with grave, C with cedilla, O with diaeresis, A with grave.
struct Accent {
  char plain;
  char cp1252;
  const char* utf8;
};
inline constexpr Accent kAccents[] = {
    {'E', '\xC9', "\xC3\x89"}, {'E', '\xC8', "\xC3\x88"}, {'C', '\xC7', "\xC3\x87"},
    {'O', '\xD6', "\xC3\x96"}, {'A', '\xC0', "\xC3\x80"},
};

// A wide record as text with accents: in every third record or so, up to three letters of the
// name, first name, street and city that an accent fits are accented. Appends the record's
// bytes to `out`, as cp1252 (its 150 bytes) or as UTF-8 (two bytes for each accented letter).
inline void accented_record(Random& random, const char* record, bool utf8, std::string* out) {
  std::string bytes(record, kWideLength);
  std::vector<std::size_t> accented;
  if (random.below(3) == 0) {
    for (int tries = 0; tries < 12 && accented.size() < 3; ++tries) {
      const auto at = static_cast<std::size_t>(8 + random.below(95));  // from NAME to CITY
      for (const Accent& accent : kAccents) {
        if (bytes[at] == accent.plain && random.below(2) == 0) {
          bytes[at] = accent.cp1252;
          accented.push_back(at);
          break;
        }
      }
    }
  }
  if (!utf8) {
    out->append(bytes);
    return;
  }
  for (const char byte : bytes) {
    const Accent* found = nullptr;
    for (const Accent& accent : kAccents)
      if (byte == accent.cp1252) found = &accent;
    if (found != nullptr)
      out->append(found->utf8, 2);
    else
      out->push_back(byte);
  }
}

inline void narrow_record(Random& random, std::uint64_t number, char* record) {
  std::memset(record, ' ', kNarrowLength);
  put_digits(record, 0, 8, number);
  put_text(record, 8, 2, random.pick(kTypes));
  put_amount(record, 10, 9, static_cast<std::int64_t>(random.below(2000000)) - 200000);
  record[19] = "YN"[random.below(2)];
}

// Mainframe records: 100 bytes of EBCDIC (code page 037) without line ends, 12 fields: 5 of
// text, 5 of packed decimal, 2 of binary integers, as kMainframe lists them and
// mainframe_copybook() declares them.
struct MainframeField {
  enum Kind { text, packed, binary };
  const char* name;
  Kind kind;
  int digits;  // numbers: the picture's 9s, and after its V the scale's
  int scale;
  int size;    // bytes in the record
};
constexpr int kMainframeLength = 100;
inline const std::vector<MainframeField> kMainframe = {
    {"ID", MainframeField::text, 0, 0, 8},        {"NAME", MainframeField::text, 0, 0, 30},
    {"BALANCE", MainframeField::packed, 9, 2, 5}, {"CITY", MainframeField::text, 0, 0, 20},
    {"LIMIT", MainframeField::packed, 11, 2, 6},  {"COUNT", MainframeField::binary, 4, 0, 2},
    {"STATE", MainframeField::text, 0, 0, 2},     {"QTY", MainframeField::packed, 5, 0, 3},
    {"TOTAL", MainframeField::packed, 13, 2, 7},  {"BRANCH", MainframeField::binary, 9, 0, 4},
    {"CODE", MainframeField::text, 0, 0, 10},     {"RATE", MainframeField::packed, 5, 2, 3},
};

// The COBOL copybook of the mainframe records, in fixed form.
inline std::string mainframe_copybook() {
  std::string text = "      * 100-BYTE ACCOUNT RECORDS, 5 PACKED AND 2 BINARY FIELDS\n"
                     "       01  ACCOUNT-RECORD.\n";
  for (const MainframeField& field : kMainframe) {
    std::string picture;
    if (field.kind == MainframeField::text) {
      picture = "X(" + std::to_string(field.size) + ")";
    } else {
      picture = "S9(" + std::to_string(field.digits - field.scale) + ")";
      if (field.scale > 0) picture += "V9(" + std::to_string(field.scale) + ")";
      picture += field.kind == MainframeField::packed ? " COMP-3" : " COMP";
    }
    std::string name = field.name;
    name.resize(12, ' ');
    text += "           05  " + name + "PIC " + picture + ".\n";
  }
  return text;
}

// A mainframe record: text of EBCDIC letters and blanks, well-formed numbers.
inline void mainframe_record(Random& random, char* record) {
  int offset = 0;
  for (const MainframeField& field : kMainframe) {
    char* at = record + offset;
    const int size = field.size;
    switch (field.kind) {
      case MainframeField::text:
        for (int i = 0; i < size; ++i)
          at[i] = static_cast<char>(random.below(4) == 0 ? 0x40 : 0xC1 + random.below(9));
        break;
      case MainframeField::packed:
        for (int i = 0; i < size; ++i)
          at[i] = static_cast<char>(random.below(10) * 16 + random.below(10));
        at[0] = static_cast<char>(at[0] & 0x0F);  // fewer digits than the field holds
        at[size - 1] = static_cast<char>((at[size - 1] & 0xF0) | (random.below(2) ? 0xC : 0xD));
        break;
      case MainframeField::binary: {
        const std::uint64_t value = random.below(field.digits == 4 ? 9999 : 999999999);
        for (int i = 0; i < size; ++i)
          at[i] = static_cast<char>(value >> (8 * (size - 1 - i)) & 0xFF);
        break;
      }
    }
    offset += size;
  }
}

}  // namespace flat::bench

#endif  // FLATCSV_BENCH_RECORDS_H_
