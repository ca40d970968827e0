// The portable kernel set: 64-bit words for any processor, and the reference that the tests hold
// every other set to. Included inside the set's namespace by each file that compiles code for it
// (simd/portable.cc, convert/passes_portable.cc, through simd/generic/kernels_of_set.h and
// convert/generic/passes_of_set.h; no include guard: see target.h).

#include "simd/portable/vec.h"

inline constexpr const char* kName = "portable";
inline constexpr std::uint32_t kNeeds = 0;
// A shuffle of one byte at a time is slower than the copies of the fields.
inline constexpr bool kFastShuffle = false;
inline constexpr bool kWideSteps = false;
using Shuffle32 = Shuffle16;  // never used: no wide steps
