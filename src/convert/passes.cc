// The passes of each kernel set, found by the set's name.
#include "convert/passes.h"

#include <cstring>

#include "simd/target.h"

namespace flat {

namespace passes::portable {
extern const Passes table;
}
#if FLATCSV_X86
namespace passes::ssse3 {
extern const Passes table;
}
namespace passes::avx2 {
extern const Passes table;
}
#endif

const Passes& passes_for(const simd::Kernels& set) {
#if FLATCSV_X86
  for (const Passes* passes : {&passes::avx2::table, &passes::ssse3::table})
    if (std::strcmp(passes->name, set.name) == 0) return *passes;
#endif
  (void)set;
  return passes::portable::table;
}

}  // namespace flat
