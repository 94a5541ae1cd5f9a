// Everything that tells the two programs apart, kestra (the 32-bit flavour)
// and kestra16 (the 16-bit flavour). Each program is built with one compile
// definition; this header turns it into a handful of constants and types, and
// no other file looks at the definition. Code that behaves differently in the
// two programs asks these values.
#pragma once

#include <cstdint>

#if defined(KESTRA_FLAVOUR_16) == defined(KESTRA_FLAVOUR_32)
#error "build with exactly one of KESTRA_FLAVOUR_16 and KESTRA_FLAVOUR_32"
#endif

namespace flavour {

#if defined(KESTRA_FLAVOUR_16)

inline constexpr bool kSixteenBit = true;
// The platform's int: width of the configuration numbers, log levels and
// area numbers.
using Uint = std::uint16_t;
using Int = std::int16_t;
// The listing reaches the reply as an in-memory list of lines, not a file.
inline constexpr bool kListingInMemory = true;
// Size reported for a file that cannot be opened; listed as "offline".
inline constexpr long kMissingFileSize = 0;
// Temporary names: the smallest free number, at least four digits, ".$$$".
inline constexpr bool kCountedTempNames = false;
inline constexpr const char* kTempExtension = ".$$$";
// At log level 4 the scan answers requests that an earlier run marked.
inline constexpr bool kDebugLevelRescans = true;
// The record sizes the list nodes carry: the byte sizes of the records in
// each program's own layout. Nothing reads them; they stay so that a list
// node looks the same in both programs and in a debugger.
inline constexpr Uint kAreaRecSize = 14;
inline constexpr Uint kFidxRecSize = 8;

#else

inline constexpr bool kSixteenBit = false;
using Uint = std::uint32_t;
using Int = std::int32_t;
// The listing reaches the reply as a temporary text file.
inline constexpr bool kListingInMemory = false;
inline constexpr long kMissingFileSize = -1;
// Temporary names: a run-wide counter from 10000000 under the prefix, ".tmp".
inline constexpr bool kCountedTempNames = true;
inline constexpr const char* kTempExtension = ".tmp";
inline constexpr bool kDebugLevelRescans = false;
inline constexpr Uint kAreaRecSize = 16;
inline constexpr Uint kFidxRecSize = 12;

#endif

}  // namespace flavour
