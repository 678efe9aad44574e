/*
 * Converts the configuration record between named fields and its wire bytes. Encode and Decode
 * share one set of offsets, so a field moved there moves in both directions. A round trip returns
 * every field unchanged except analogEnable, which loses bits 10..15.
 */
#include "board/BoardConfig.h"

#include "board/Frame.h"

#include <algorithm>

namespace {

// Offsets of the fields inside the record.
constexpr std::size_t OFFSET_MAC = 0;
// Each offset is the previous one plus that field's size; the last field ends at 26 + 2 = 28,
// BOARD_CONFIG_SIZE.
constexpr std::size_t OFFSET_IP = 6;
constexpr std::size_t OFFSET_MASK = 10;
constexpr std::size_t OFFSET_GATEWAY = 14;
constexpr std::size_t OFFSET_PORT = 18;
constexpr std::size_t OFFSET_OUTPUT_INIT = 20;   // outputs 1..8, then 9..16 in the next byte
constexpr std::size_t OFFSET_PWM_INIT = 22;      // PWM1, then PWM2 two bytes on
constexpr std::size_t OFFSET_ANALOG_ENABLE = 26; // AI1..AI8, then AI9..AI10 in the next byte

} // namespace

std::array<std::uint8_t, BOARD_CONFIG_SIZE> BoardConfig::Encode() const {
    std::array<std::uint8_t, BOARD_CONFIG_SIZE> out{};
    std::copy(mac.begin(), mac.end(), out.begin() + OFFSET_MAC);
    std::copy(ip.begin(), ip.end(), out.begin() + OFFSET_IP);
    std::copy(mask.begin(), mask.end(), out.begin() + OFFSET_MASK);
    std::copy(gateway.begin(), gateway.end(), out.begin() + OFFSET_GATEWAY);
    PutU16LE(out.data() + OFFSET_PORT, port);
    // Low byte first puts outputs 1..8 in byte 20: 0x0102 is stored as 02 01.
    PutU16LE(out.data() + OFFSET_OUTPUT_INIT, outputInit);
    PutU16LE(out.data() + OFFSET_PWM_INIT, pwmInit[0]);
    PutU16LE(out.data() + OFFSET_PWM_INIT + sizeof(std::uint16_t), pwmInit[1]);
    // 0xFFFF goes out as FF 03.
    PutU16LE(out.data() + OFFSET_ANALOG_ENABLE,
             static_cast<std::uint16_t>(analogEnable & BOARD_ANALOG_ENABLE_MASK));
    return out;
}

BoardConfig BoardConfig::Decode(const std::uint8_t* bytes) {
    BoardConfig c;
    // Lengths come from the destination arrays, as the bare pointer carries none.
    std::copy_n(bytes + OFFSET_MAC, c.mac.size(), c.mac.begin());
    std::copy_n(bytes + OFFSET_IP, c.ip.size(), c.ip.begin());
    std::copy_n(bytes + OFFSET_MASK, c.mask.size(), c.mask.begin());
    std::copy_n(bytes + OFFSET_GATEWAY, c.gateway.size(), c.gateway.begin());
    c.port = GetU16LE(bytes + OFFSET_PORT);
    c.outputInit = GetU16LE(bytes + OFFSET_OUTPUT_INIT);
    c.pwmInit[0] = GetU16LE(bytes + OFFSET_PWM_INIT);
    c.pwmInit[1] = GetU16LE(bytes + OFFSET_PWM_INIT + sizeof(std::uint16_t));
    // Masked here too, so records differing only in the unused bits compare equal.
    c.analogEnable = static_cast<std::uint16_t>(GetU16LE(bytes + OFFSET_ANALOG_ENABLE) &
                                                BOARD_ANALOG_ENABLE_MASK);
    return c;
}
