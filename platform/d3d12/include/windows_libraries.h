#pragma once
// Our declarations of the library calls and macros that code written for
// Windows, the GUI's Direct3D 12 rendering backend among it, uses besides
// what windows_extras.h declares: loading a DLL and looking up one of its
// functions, the character-width-neutral event name and ZeroMemory. On this
// platform the only library that can be loaded is Direct3D 12 itself, which
// is this layer: any path whose file name is "d3d12.dll" names it, and
// GetProcAddress finds its exported entry points by name.

#include "windows_extras.h"

#include <string.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef INT_PTR(WINAPI* FARPROC)(void);

HMODULE WINAPI LoadLibraryA(LPCSTR file_name);
FARPROC WINAPI GetProcAddress(HMODULE module, LPCSTR name);
BOOL WINAPI FreeLibrary(HMODULE module);

#ifdef __cplusplus
}
#endif

#define CreateEvent CreateEventA
#define ZeroMemory(destination, length) memset((destination), 0, (length))
