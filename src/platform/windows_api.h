// The Windows API as every Windows source of the library, the tool and the tests includes it:
// without the rarely used parts of windows.h, and without its min and max macros, which would
// break std::min and std::max.
#ifndef FLATCSV_PLATFORM_WINDOWS_API_H_
#define FLATCSV_PLATFORM_WINDOWS_API_H_

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>

#endif  // FLATCSV_PLATFORM_WINDOWS_API_H_
