// The program's version text, shown in the banner, the log, the PID kludge
// and the tearline of every reply.
#pragma once

inline constexpr const char* kVersion = "0.5/alpha";
