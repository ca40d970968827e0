// The one choice of kernel set, made once per process from what the processor has.
#include "simd/kernels.h"

#include <atomic>

#include "simd/cpu.h"
#include "simd/target.h"

namespace flat::simd {

namespace portable {
extern const Kernels table;
}
#if FLATCSV_X86
namespace ssse3 {
extern const Kernels table;
}
namespace avx2 {
extern const Kernels table;
}
#endif

std::vector<const Kernels*> all_kernels() {
#if FLATCSV_X86
  return {&avx2::table, &ssse3::table, &portable::table};
#else
  return {&portable::table};
#endif
}

bool runs_here(const Kernels& set) { return (cpu_features() & set.needs) == set.needs; }

const Kernels& portable_kernels() { return portable::table; }

const Kernels& active() {
  // A constant-initialised atomic needs no guard; threads that choose at once choose the same.
  static std::atomic<const Kernels*> chosen{nullptr};
  const Kernels* set = chosen.load(std::memory_order_acquire);
  if (set == nullptr) {
    // The first set, the widest, that the processor runs.
    for (const Kernels* candidate : all_kernels()) {
      if (runs_here(*candidate)) {
        set = candidate;
        break;
      }
    }
    chosen.store(set, std::memory_order_release);
  }
  return *set;
}

}  // namespace flat::simd
