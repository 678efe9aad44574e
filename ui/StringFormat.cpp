#include "ui/StringFormat.h"

#include <cstdarg>
#include <cstdio>
#include <cstring>
#include <vector>

namespace {
// The first buffer: twice the format's length plus this.
constexpr std::size_t FIRST_BUFFER_EXTRA = 50;
constexpr std::size_t FIRST_BUFFER_FACTOR = 2;
constexpr std::size_t GROWTH_FACTOR = 2;
} // namespace

std::string StringFormat(const char* format, ...) {
    std::vector<char> buffer(FIRST_BUFFER_FACTOR * std::strlen(format) + FIRST_BUFFER_EXTRA);
    while (true) {
        va_list arguments;
        va_start(arguments, format);
        const int written = std::vsnprintf(buffer.data(), buffer.size(), format, arguments);
        va_end(arguments);
        if (written < 0) {
            return {};
        }
        // vsnprintf needs room for the terminating zero as well.
        if (static_cast<std::size_t>(written) < buffer.size()) {
            return std::string(buffer.data(), static_cast<std::size_t>(written));
        }
        buffer.resize(buffer.size() * GROWTH_FACTOR);
    }
}
