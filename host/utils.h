#pragma once

#include "platform.h"

#include <string>
#include <vector>

// Opens a console of the process's own and sends standard output and error to it.
void CreateConsole();

// The process's arguments without the program's own path, as UTF-8, in order; empty when
// the command line cannot be split.
std::vector<std::string> CommandLineArguments();

// UTF-8 of a UTF-16 text of at most its first 32,767 characters; empty for no text and for
// a text that is not valid UTF-16.
std::string WideToUtf8(const WCHAR* text);
