// The keywords the configuration reader knows, for the configuration check.
#pragma once

#include <string_view>

// Whether the reader knows `keyword` (in any letter case).
bool IsConfigKeyword(std::string_view keyword);
