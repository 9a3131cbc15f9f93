#pragma once

#include <string>
#include <string_view>
#include <vector>

// Lower-cases A-Z only, byte by byte, whatever the locale.
std::string toLowerAscii(std::string text);
// Upper-cases a-z only, byte by byte, whatever the locale.
std::string toUpperAscii(std::string text);

// The pieces between separators, empty ones included: "a,,b" gives "a", "", "b".
std::vector<std::string_view> splitAtEvery(std::string_view text, char separator);
