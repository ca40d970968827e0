// The SSSE3 kernel set: 16-byte vectors (SSE2) and the byte shuffle (PSHUFB), for x86 processors
// that have SSSE3, which the 32-bit Windows build's floor (SSE2) does not. Included inside the
// set's namespace and target region by each file that compiles code for it (simd/ssse3.cc,
// convert/passes_ssse3.cc, through simd/generic/kernels_of_set.h and
// convert/generic/passes_of_set.h; no include guard: see target.h).

#include "simd/ssse3/vec.h"
#include "simd/ssse3/shuffle.h"

inline constexpr const char* kName = "ssse3";
inline constexpr std::uint32_t kNeeds = kSse2 | kSsse3;
inline constexpr bool kFastShuffle = true;
inline constexpr bool kWideSteps = false;
using Shuffle32 = Shuffle16;  // never used: no wide steps
