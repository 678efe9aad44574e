/*
 * Turns typed IPv4 addresses and port numbers into integers, and an address back into text.
 * ParseDecimal does the digit and range checks for both parsers: ParseDottedDecimal cuts the text
 * at its dots and hands it each piece, ParseTcpPort adds a lower limit. The parsers write their
 * output parameter only on success, so a caller's old value survives refused input.
 */
#include "platform/net/DottedDecimal.h"

#include <charconv>

namespace net {

namespace {
constexpr std::size_t ADDRESS_FIELDS = 4;
constexpr std::size_t ADDRESS_FIELD_DIGITS = 3;
constexpr std::uint32_t ADDRESS_FIELD_MAX = 255;
constexpr unsigned BITS_PER_FIELD = 8;
} // namespace

bool ParseDecimal(std::string_view text, std::size_t maxDigits, std::uint32_t max,
                  std::uint32_t& value) {
    if (text.empty() || text.size() > maxDigits) {
        return false;
    }
    for (const char ch : text) {
        if (ch < '0' || ch > '9') {
            return false;
        }
    }
    std::uint32_t parsed = 0;
    // Signs and blanks are already out; what can still fail is a number too big for 32 bits,
    // possible once maxDigits is 10 or more.
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), parsed);
    if (error != std::errc() || end != text.data() + text.size() || parsed > max) {
        return false;
    }
    value = parsed;
    return true;
}

bool ParseDottedDecimal(std::string_view text, std::uint32_t& address) {
    std::uint32_t parsed = 0;
    for (std::size_t field = 0; field < ADDRESS_FIELDS; ++field) {
        const std::size_t dot = text.find('.');
        const bool last = field + 1 == ADDRESS_FIELDS;
        // The first three fields need a dot after them and the fourth must have none: "1.2.3"
        // fails at its third field, "1.2.3.4.5" at its fourth.
        if (last != (dot == std::string_view::npos)) {
            return false;
        }
        std::uint32_t value = 0;
        if (!ParseDecimal(text.substr(0, dot), ADDRESS_FIELD_DIGITS, ADDRESS_FIELD_MAX, value)) {
            return false;
        }
        parsed = (parsed << BITS_PER_FIELD) | value;
        text = last ? std::string_view() : text.substr(dot + 1);
    }
    address = parsed;
    return true;
}

bool ParseTcpPort(std::string_view text, std::uint32_t& port) {
    std::uint32_t value = 0;
    if (!ParseDecimal(text, TCP_PORT_DIGITS, TCP_PORT_MAX, value) || value < TCP_PORT_MIN) {
        return false;
    }
    port = value;
    return true;
}

bool IsAllDigitsAndDots(std::string_view text) {
    // Looser than ParseDottedDecimal: "1.2" passes here and is refused there.
    return !text.empty() && text.find_first_not_of("0123456789.") == std::string_view::npos;
}

std::string FormatDotted(std::uint32_t address) {
    std::string text;
    for (std::size_t field = 0; field < ADDRESS_FIELDS; ++field) {
        const unsigned shift = BITS_PER_FIELD * static_cast<unsigned>(ADDRESS_FIELDS - 1 - field);
        text += std::to_string((address >> shift) & ADDRESS_FIELD_MAX);
        if (field + 1 < ADDRESS_FIELDS) {
            text += '.';
        }
    }
    return text;
}

} // namespace net
