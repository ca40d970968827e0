// The DLL's load and unload entry point. The library keeps no state and starts no thread, so
// loading and unloading have nothing to do but report success.
#include "windows_api.h"

extern "C" BOOL WINAPI DllMain(HINSTANCE, DWORD, LPVOID) { return TRUE; }
