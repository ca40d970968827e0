// Heap buffers that start on a page boundary.
//
// The system copies between a file's pages and a buffer fastest when both sit at the same offset
// within a page, and some processors copy several times slower when the buffer's offset lies a
// few bytes past the file data's (measured on AMD EPYC: reading page-aligned file data into a
// buffer 1 to 31 bytes past a page boundary took five times as long as at the boundary). Where
// an allocator happens to put a buffer is no basis for that; a page-aligned buffer puts
// block-aligned transfers at the same offset always.
#ifndef FLATCSV_IO_PAGE_BUFFER_H_
#define FLATCSV_IO_PAGE_BUFFER_H_

#include <cstddef>
#include <memory>
#include <new>

namespace flat::io {

inline constexpr std::align_val_t kPageAlignment{4096};

struct PageBufferFree {
  void operator()(char* buffer) const { ::operator delete[](buffer, kPageAlignment); }
};

using PageBuffer = std::unique_ptr<char[], PageBufferFree>;

// A buffer of `size` bytes (uninitialised) at a page boundary; throws std::bad_alloc.
inline PageBuffer allocate_page_buffer(std::size_t size) {
  return PageBuffer(static_cast<char*>(::operator new[](size, kPageAlignment)));
}

}  // namespace flat::io

#endif  // FLATCSV_IO_PAGE_BUFFER_H_
