// Padding as a type: the bytes that a kernel may read or write past the data it is given.
//
// Every kernel declares what it reads past the end of its input and writes past the end of its
// output (its kReadPast and kWritePast). The buffers that kernels work on (the line reader's and
// the block writer's, and the short texts they copy) keep kPadding bytes past their data, and
// each kernel's reach is checked against it below, in this one place, when it is compiled.
#ifndef FLATCSV_SIMD_PADDING_H_
#define FLATCSV_SIMD_PADDING_H_

#include <cstddef>
#include <memory>
#include <new>
#include <string>
#include <string_view>

namespace flat::simd {

inline constexpr std::size_t kPadding = 64;

// A kernel's reach past its data, as it declares it.
template <typename Kernel>
constexpr bool fits_padding() {
  return Kernel::kReadPast <= kPadding && Kernel::kWritePast <= kPadding;
}

// Checked once for every kernel that names its reach: an instantiation of this template in a
// kernel set's file fails to compile if any kernel reaches further than the padding.
template <typename... Kernels>
struct PaddingCheck {
  static_assert((fits_padding<Kernels>() && ...),
                "a kernel reads or writes past its data further than the buffers' padding");
  static constexpr bool ok = true;
};

// The size of a page of memory and of the system's file cache (4 KiB on every system that runs
// flatcsv), to which buffers are aligned and transfers placed.
inline constexpr std::size_t kPageSize = 4096;
inline constexpr std::align_val_t kPageAlignment{kPageSize};

struct PageFree {
  void operator()(char* buffer) const { ::operator delete[](buffer, kPageAlignment); }
};

// A heap buffer that starts on a page boundary and keeps kPadding bytes past its capacity:
// block-sized transfers between it and a file can then sit at the same offset within a page as
// the file's data, which the system copies fastest, page to page. The line reader and the block
// writer place their bytes so.
class PaddedBuffer {
 public:
  PaddedBuffer() = default;
  // `capacity` bytes of data (uninitialised) and the padding after them, zeroed; throws
  // std::bad_alloc.
  explicit PaddedBuffer(std::size_t capacity)
      : memory_(static_cast<char*>(::operator new[](capacity + kPadding, kPageAlignment))),
        capacity_(capacity) {
    for (std::size_t i = 0; i < kPadding; ++i) memory_[capacity + i] = 0;
  }

  char* get() const { return memory_.get(); }
  std::size_t capacity() const { return capacity_; }

 private:
  std::unique_ptr<char[], PageFree> memory_;
  std::size_t capacity_ = 0;
};

// A short text followed by kPadding zero bytes, so that kernels may copy it in chunks.
class PaddedText {
 public:
  PaddedText() : PaddedText(std::string_view()) {}
  explicit PaddedText(std::string_view text) : text_(text), size_(text.size()) {
    text_.append(kPadding, '\0');
  }
  const char* data() const { return text_.data(); }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {text_.data(), size_}; }

 private:
  std::string text_;
  std::size_t size_;
};

}  // namespace flat::simd

#endif  // FLATCSV_SIMD_PADDING_H_
