// The record number in decimal and the separator after it, counted up digit by digit in place, so
// that no division runs per line.
#ifndef FLATCSV_CONVERT_RECORD_NUMBER_H_
#define FLATCSV_CONVERT_RECORD_NUMBER_H_

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "simd/padding.h"

namespace flat {

class RecordNumber {
 public:
  // At most 20 digits for a 64-bit count.
  static constexpr std::size_t kMaxDigits = 20;

  // Starts before the first record: the first increment() makes it 1.
  explicit RecordNumber(std::string_view separator) {
    text_.assign(kDigits, '0');
    text_.append(separator);
    text_.append(simd::kPadding, '\0');
    size_ = kDigits + separator.size();
  }

  // The number is `value`: the count of the records before the next one.
  void set(std::uint64_t value) {
    std::size_t i = kDigits;
    do {
      text_[--i] = static_cast<char>('0' + value % 10);
      value /= 10;
    } while (value != 0);
    std::fill(text_.begin(), text_.begin() + static_cast<std::ptrdiff_t>(i), '0');
    first_ = std::min(i, kDigits - 1);
  }

  void increment() {
    // The carry stops within the digits: 10^24 lines are beyond any 64-bit count.
    std::size_t i = kDigits - 1;
    while (text_[i] == '9') text_[i--] = '0';
    ++text_[i];
    first_ = std::min(first_, i);
  }

  // The number, then the separator, then simd::kPadding readable bytes.
  const char* data() const { return text_.data() + first_; }
  std::size_t size() const { return size_ - first_; }
  // The number alone.
  std::string_view digits() const { return {text_.data() + first_, kDigits - first_}; }

 private:
  static constexpr std::size_t kDigits = 24;
  // Digits (with leading zeros before first_), the separator, then zero bytes for chunked copies.
  std::string text_;
  std::size_t size_;
  std::size_t first_ = kDigits - 1;
};

}  // namespace flat

#endif  // FLATCSV_CONVERT_RECORD_NUMBER_H_
