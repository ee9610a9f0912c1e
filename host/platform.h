#pragma once
// The Windows API as the host sees it: the system's own headers on Windows, our Win32 layer
// over Qt elsewhere (host/win32).

#if defined(_WIN32)
#include <dwmapi.h>
#include <io.h>
#include <objbase.h>
#include <shellapi.h>
#include <windows.h>
#else
#include "win32/win32.h"
#endif
