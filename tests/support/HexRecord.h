#pragma once
// One Intel HEX record as text, without its ":" — count, offset, type, data, checksum — for the
// files the loader's tests, the soak and the benchmarks generate.

#include <cstdint>
#include <string>
#include <vector>

namespace testsupport {

inline std::string RecordText(std::uint8_t type, std::uint16_t offset,
                              const std::vector<std::uint8_t>& data, bool upperCase = true) {
    const char* digits = upperCase ? "0123456789ABCDEF" : "0123456789abcdef";
    std::string text;
    std::uint8_t sum = 0;
    const auto put = [&](std::uint8_t byte) {
        text += digits[byte >> 4];
        text += digits[byte & 0xF];
        sum = static_cast<std::uint8_t>(sum + byte);
    };
    put(static_cast<std::uint8_t>(data.size()));
    put(static_cast<std::uint8_t>(offset >> 8));
    put(static_cast<std::uint8_t>(offset));
    put(type);
    for (const std::uint8_t byte : data) {
        put(byte);
    }
    put(static_cast<std::uint8_t>(0u - sum)); // the record's bytes sum to zero
    return text;
}

} // namespace testsupport
