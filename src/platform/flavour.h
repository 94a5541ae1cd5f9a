// Everything that tells the two programs apart, kestra (the 32-bit flavour)
// and kestra16 (the 16-bit flavour). Each program is built with one compile
// definition; this header turns it into a handful of constants and types, and
// no other file looks at the definition. Code that behaves differently in the
// two programs asks these values.
#pragma once

#include <cstddef>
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
// The listing of a request stays in memory however long it grows, and
// lists a file of size 0 as "offline".
inline constexpr bool kListingInMemory = true;
inline constexpr std::size_t kListingMemoryBound = SIZE_MAX;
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
// The listing of a request is held in memory up to this many bytes (the
// default hit cap's listing fits); a longer one goes on in a temporary text
// file that the reply then reads.
inline constexpr bool kListingInMemory = false;
inline constexpr std::size_t kListingMemoryBound = 8 * 1024 * 1024;
inline constexpr long kMissingFileSize = -1;
// Temporary names: a run-wide counter from 10000000 under the prefix, ".tmp".
inline constexpr bool kCountedTempNames = true;
inline constexpr const char* kTempExtension = ".tmp";
inline constexpr bool kDebugLevelRescans = false;
inline constexpr Uint kAreaRecSize = 16;
inline constexpr Uint kFidxRecSize = 12;

#endif

}  // namespace flavour
