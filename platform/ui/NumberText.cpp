/*
 * Both parsers share one helper that trims blanks, takes the sign and gathers the digits; each
 * then applies its own range. When a text is refused, the caller's value stays as it was.
 */
#include "platform/ui/NumberText.h"

#include <limits>

namespace {

bool IsBlank(char c) {
    return c == ' ' || c == '\t';
}

// The digits between the blanks, with an optional leading '-' when allowed.
bool ParseMagnitude(const std::string& text, bool bAllowMinus, bool& bNegative,
                    std::uint64_t& magnitude) {
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsBlank(text[begin])) {
        ++begin;
    }
    while (end > begin && IsBlank(text[end - 1])) {
        --end;
    }
    bNegative = false;
    if (bAllowMinus && begin < end && text[begin] == '-') {
        bNegative = true;
        ++begin;
    }
    // Empty text, blanks alone and a lone minus all end here.
    if (begin == end) {
        return false;
    }
    constexpr std::uint64_t LIMIT = std::numeric_limits<std::uint32_t>::max();
    magnitude = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char c = text[i];
        if (c < '0' || c > '9') {
            return false;
        }
        magnitude = magnitude * 10 + static_cast<std::uint64_t>(c - '0');
        // Checked after each digit: the sum is at most 4294967295 before the next one, so ten
        // times that plus 9 fits easily in 64 bits, however long the text is.
        if (magnitude > LIMIT) {
            return false;
        }
    }
    return true;
}

} // namespace

bool ParseUnsignedText(const std::string& text, std::uint32_t& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseMagnitude(text, false, negative, magnitude)) {
        return false;
    }
    value = static_cast<std::uint32_t>(magnitude);
    return true;
}

bool ParseSignedText(const std::string& text, std::int32_t& value) {
    bool negative = false;
    std::uint64_t magnitude = 0;
    if (!ParseMagnitude(text, true, negative, magnitude)) {
        return false;
    }
    const auto maxPositive = static_cast<std::uint64_t>(std::numeric_limits<std::int32_t>::max());
    // The negative side reaches one further: 2147483648 passes with a minus and is refused
    // without.
    if (magnitude > maxPositive + (negative ? 1 : 0)) {
        return false;
    }
    // Negated in 64 bits, because 2147483648 does not fit a signed 32-bit value.
    const auto signedMagnitude = static_cast<std::int64_t>(magnitude);
    value = static_cast<std::int32_t>(negative ? -signedMagnitude : signedMagnitude);
    return true;
}
