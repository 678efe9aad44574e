#pragma once
// Writing expected wire bytes in tests: pieces joined, repeated bytes, little-endian words.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <vector>

namespace boardtest {

using Bytes = std::vector<std::uint8_t>;

inline Bytes Concat(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

inline Bytes Repeat(std::uint8_t value, std::size_t count) {
    return Bytes(count, value);
}

// 16-bit values as they go on the wire: low byte first.
inline Bytes Words(std::initializer_list<std::uint16_t> values) {
    Bytes bytes;
    for (std::uint16_t v : values) {
        bytes.push_back(static_cast<std::uint8_t>(v & 0xFF));
        bytes.push_back(static_cast<std::uint8_t>(v >> 8));
    }
    return bytes;
}

} // namespace boardtest
