#pragma once
// The 12-byte header of every TCP frame and the message types of the whole system.

#include <cstddef>
#include <cstdint>

inline constexpr std::uint32_t FRAME_MAGIC = 0x11223456;
inline constexpr std::size_t FRAME_HEADER_SIZE = 12;
// Payload buffer of one step; a larger frame keeps its first PAYLOAD_MAX bytes.
inline constexpr std::size_t PAYLOAD_MAX = 128;
// A frame announcing more than this is taken as a broken stream: the connection is closed.
inline constexpr std::size_t FRAME_SIZE_LIMIT = 64 * 1024;

inline constexpr std::uint32_t MSG_STATUS_REQUEST = 1;
inline constexpr std::uint32_t MSG_STATUS = 2;
inline constexpr std::uint32_t MSG_SET_OUTPUTS = 3;
inline constexpr std::uint32_t MSG_CALIBRATE = 8;
inline constexpr std::uint32_t MSG_SET_CONFIG = 12;
inline constexpr std::uint32_t MSG_GET_CONFIG = 13;
inline constexpr std::uint32_t MSG_IDENTIFY = 14;
inline constexpr std::uint32_t MSG_RESET = 0x115511FF;
inline constexpr std::uint32_t MSG_BOOT = 0x11552233;

struct FrameHeader {
    std::uint32_t magic = FRAME_MAGIC;
    std::uint32_t type = 0;
    std::uint32_t size = 0;
};

inline void PutU16LE(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v);
    p[1] = static_cast<std::uint8_t>(v >> 8);
}
inline std::uint16_t GetU16LE(const std::uint8_t* p) {
    return static_cast<std::uint16_t>(p[0] | (p[1] << 8));
}
inline void PutU32LE(std::uint8_t* p, std::uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        p[i] = static_cast<std::uint8_t>(v >> (8 * i));
    }
}
inline std::uint32_t GetU32LE(const std::uint8_t* p) {
    return static_cast<std::uint32_t>(p[0]) | (static_cast<std::uint32_t>(p[1]) << 8) |
           (static_cast<std::uint32_t>(p[2]) << 16) | (static_cast<std::uint32_t>(p[3]) << 24);
}

// Writes FRAME_HEADER_SIZE bytes.
inline void EncodeFrameHeader(std::uint8_t* out, std::uint32_t type, std::uint32_t size) {
    PutU32LE(out, FRAME_MAGIC);
    PutU32LE(out + 4, type);
    PutU32LE(out + 8, size);
}
inline FrameHeader DecodeFrameHeader(const std::uint8_t* in) {
    return FrameHeader{GetU32LE(in), GetU32LE(in + 4), GetU32LE(in + 8)};
}
