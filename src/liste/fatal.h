// The program's one fatal-error exit. It belongs to the list module (every
// module reaches the list, so every module reaches this too) but has a header
// of its own, so that the log can use it without the list and the other way
// round.
#pragma once

#include <string>
#include <string_view>

// Prints and logs the message, writes it to standard error and ends the
// process with status 255 (the exit procedures run).
[[noreturn]] void error_abort(std::string_view message);

// What error_abort does once the message is reported. The programs keep the
// default, which ends the process; tests and fuzzers that call the program's
// functions in their own process install one that throws, so that a fatal
// stop ends one case and not the whole binary. A handler must not return.
using FatalHandler = void (*)(const std::string& message);

// Installs `handler` (none: the default) and gives back the one it replaces.
FatalHandler set_fatal_handler(FatalHandler handler);
