#pragma once
// What Windows keeps for the user and the process, as the Win32 layer keeps it on Linux.
// The layer's functions read and write this store; tests set it up and look into it.

#include "win32.h"

#include <optional>
#include <string>
#include <vector>

namespace win32 {

// Registry values. A value that the store does not hold is missing, except the user's app
// theme ("AppsUseLightTheme" under the current user's Personalize key), which follows the
// desktop's light or dark preference where the desktop names one.
void setRegistryDword(HKEY root, const std::u16string& key, const std::u16string& name, DWORD data);
void setRegistryString(HKEY root, const std::u16string& key, const std::u16string& name,
                       const std::u16string& data);
// Makes the value missing, also where the desktop would answer it.
void removeRegistryValue(HKEY root, const std::u16string& key, const std::u16string& name);
// Forgets everything set, so the desktop answers again.
void resetRegistry();

// The bytes last set for a desktop window manager attribute of a window, nothing when none
// was set.
std::optional<std::vector<BYTE>> windowAttribute(HWND window, DWORD attribute);

// The process command line. By default it is built from the program's arguments
// (setProcessArguments), quoted so that CommandLineToArgvW gives them back.
void setProcessArguments(int argc, char** argv);
void setCommandLine(const std::u16string& commandLine);

// The file that a console's "CONOUT$" writes to (the controlling terminal by default).
void setConsoleDevice(const std::string& path);
// Whether a parent console or a debugger is there; nothing asks the system.
void setParentConsole(std::optional<bool> present);
void setDebuggerPresent(std::optional<bool> present);

// How many times the default window procedure saw a message since the last reset.
int defaultProcCount(UINT message);
void resetDefaultProcCounts();

// Drops every posted message and a pending quit.
void clearMessageQueue();

}  // namespace win32
