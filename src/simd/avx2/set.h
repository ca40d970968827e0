// The AVX2 kernel set: 32-byte vectors, and the byte shuffle two 16-byte steps at a time, for
// x86 processors (and systems) that have AVX2. Included inside the set's namespace and target
// region by each file that compiles code for it (simd/avx2.cc, convert/passes_avx2.cc, through
// simd/generic/kernels_of_set.h and convert/generic/passes_of_set.h; no include guard: see
// target.h).

#include "simd/avx2/vec.h"
#include "simd/ssse3/shuffle.h"

inline constexpr const char* kName = "avx2";
inline constexpr std::uint32_t kNeeds = kSse2 | kSsse3 | kAvx2;
inline constexpr bool kFastShuffle = true;
inline constexpr bool kWideSteps = true;
