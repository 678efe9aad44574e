#pragma once
// printf-style formatting into a standard string.

#include <string>

// Formats into a buffer of twice the format's length plus 50 characters, doubling it while the
// text does not fit. An encoding error gives an empty string.
[[gnu::format(printf, 1, 2)]] std::string StringFormat(const char* format, ...);
