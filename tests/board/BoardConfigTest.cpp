// The configuration record: exact wire bytes both ways.

#include "board/BoardConfig.h"
#include "tests/board/TestBytes.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using boardtest::Bytes;
using Record = std::array<std::uint8_t, BOARD_CONFIG_SIZE>;

// Checks the 28-byte configuration record in both directions. One table of configurations and
// their hand-written bytes feeds the encode test and the decode test, so an offset that is wrong
// in the same way on both sides still fails. Two random round trips then cover mixed field values,
// and two tests fix what happens to the analog bits above AI10. The helpers convert between the
// fixed-size record and the byte vectors of the table.
Bytes ToBytes(const Record& r) {
    return Bytes(r.begin(), r.end());
}

// A shorter input leaves zeros at the end of the record. The copy has no bound of its own, so b
// must not hold more than BOARD_CONFIG_SIZE bytes.
Record ToRecord(const Bytes& b) {
    Record r{};
    std::copy(b.begin(), b.end(), r.begin());
    return r;
}

// The window's defaults: MAC 0.8.220.171.205.239, 192.168.110.77, 255.255.255.0,
// 192.168.110.1, port 5000, all outputs off, PWM 0, all ten analog inputs enabled.
BoardConfig WindowDefaults() {
    BoardConfig c;
    c.mac = {0, 8, 220, 171, 205, 239};
    c.ip = {192, 168, 110, 77};
    c.mask = {255, 255, 255, 0};
    c.gateway = {192, 168, 110, 1};
    c.port = 5000;
    c.analogEnable = 0x03FF;
    return c;
}

// By offset: MAC 0, IP 6, mask 10, gateway 14, port 18, output start-up 20, PWM start-up 22,
// analog enable 26. The 16-bit fields are little-endian: 5000 is 0x1388 and goes out as 88 13.
const Bytes WINDOW_DEFAULT_BYTES = {0x00, 0x08, 0xDC, 0xAB, 0xCD, 0xEF, 0xC0, 0xA8, 0x6E, 0x4D,
                                    0xFF, 0xFF, 0xFF, 0x00, 0xC0, 0xA8, 0x6E, 0x01, 0x88, 0x13,
                                    0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0xFF, 0x03};

TEST(BoardConfig, IsTwentyEightBytes) {
    EXPECT_EQ(BOARD_CONFIG_SIZE, 28u);
}

struct FieldCase {
    const char* name;
    BoardConfig config;
    Bytes bytes;
};

std::vector<FieldCase> FieldCases() {
    std::vector<FieldCase> cases;
    cases.push_back({"window defaults", WindowDefaults(), WINDOW_DEFAULT_BYTES});

    // Pairs a default configuration with one field changed and a zero record with the expected
    // bytes at one offset. It therefore also requires that every other default field encodes as
    // zero, and a field written to the wrong place fails at two places in the record. The offset
    // plus the value's size must stay within 28.
    auto only = [](auto set, std::size_t offset, Bytes value) {
        BoardConfig c;
        set(c);
        Bytes b(BOARD_CONFIG_SIZE, 0);
        std::copy(value.begin(), value.end(), b.begin() + static_cast<long>(offset));
        return std::make_pair(c, b);
    };
    auto add = [&](const char* name, std::pair<BoardConfig, Bytes> p) {
        cases.push_back({name, p.first, p.second});
    };
    add("MAC, first byte first",
        only([](BoardConfig& c) { c.mac = {1, 2, 3, 4, 5, 6}; }, 0, {1, 2, 3, 4, 5, 6}));
    add("IP, leftmost field first", only(
                                        [](BoardConfig& c) {
                                            c.ip = {10, 0, 0, 7};
                                        },
                                        6, {10, 0, 0, 7}));
    add("mask", only([](BoardConfig& c) { c.mask = {255, 255, 0, 0}; }, 10, {255, 255, 0, 0}));
    add("gateway", only([](BoardConfig& c) { c.gateway = {10, 0, 0, 1}; }, 14, {10, 0, 0, 1}));
    add("port little-endian", only([](BoardConfig& c) { c.port = 0xABCD; }, 18, {0xCD, 0xAB}));
    add("output 1 on at power-up", only([](BoardConfig& c) { c.outputInit = 0x0001; }, 20, {1}));
    // Output n is bit n-1 of the little-endian word: output 9 is 0x0100, so byte 20 stays 0 and
    // byte 21 becomes 1.
    add("output 9 on at power-up",
        only([](BoardConfig& c) { c.outputInit = 0x0100; }, 20, {0x00, 0x01}));
    add("outputs 8 and 16", only([](BoardConfig& c) { c.outputInit = 0x8080; }, 20, {0x80, 0x80}));
    add("PWM1 start-up", only([](BoardConfig& c) { c.pwmInit = {1023, 0}; }, 22, {0xFF, 0x03}));
    // 513 is 0x0201; its two different bytes show a swapped byte order, which a value such as
    // 0x0101 would hide.
    add("PWM2 start-up", only([](BoardConfig& c) { c.pwmInit = {0, 513}; }, 24, {0x01, 0x02}));
    add("only AI1", only([](BoardConfig& c) { c.analogEnable = 0x0001; }, 26, {0x01, 0x00}));
    add("only AI8", only([](BoardConfig& c) { c.analogEnable = 0x0080; }, 26, {0x80, 0x00}));
    add("only AI9", only([](BoardConfig& c) { c.analogEnable = 0x0100; }, 26, {0x00, 0x01}));
    add("only AI10", only([](BoardConfig& c) { c.analogEnable = 0x0200; }, 26, {0x00, 0x02}));
    return cases;
}

TEST(BoardConfig, EncodesEveryFieldAtItsPlace) {
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToBytes(c.config.Encode()), c.bytes);
    }
}

TEST(BoardConfig, DecodesEveryFieldFromItsPlace) {
    for (const FieldCase& c : FieldCases()) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BoardConfig::Decode(ToRecord(c.bytes)), c.config);
        // The overload taking a bare pointer must agree with the one taking the array.
        EXPECT_EQ(BoardConfig::Decode(c.bytes.data()), c.config);
    }
}

TEST(BoardConfig, Byte27AllSetDecodesAsAi9AndAi10Only) {
    Record r{};
    r[27] = 0xFF;
    const BoardConfig c = BoardConfig::Decode(r);
    EXPECT_EQ(c.analogEnable, 0x0300);
    // Comparing the whole configuration shows that the surplus bits do not spill into another
    // field.
    EXPECT_EQ(c, BoardConfig{.analogEnable = 0x0300});
}

TEST(BoardConfig, AnalogBitsAboveAi10AreNeverSent) {
    BoardConfig c;
    c.analogEnable = 0xFFFF;
    const Record r = c.Encode();
    EXPECT_EQ(r[26], 0xFF);
    EXPECT_EQ(r[27], 0x03);
}

TEST(BoardConfig, EncodeOfDecodeIsTheIdentityOnValidRecords) {
    // The fixed seed repeats the same records on each run with the same standard library, so the
    // index in a failure message can be found again. The distribution is over int because the
    // standard does not allow it for 8-bit types.
    std::mt19937 rng(20240527);
    std::uniform_int_distribution<int> byte(0, 255);
    for (int i = 0; i < 2000; ++i) {
        Record r{};
        for (auto& b : r) {
            b = static_cast<std::uint8_t>(byte(rng));
        }
        r[27] &= 0x03; // valid: bits 2..7 of byte 27 clear
        ASSERT_EQ(BoardConfig::Decode(r).Encode(), r) << "record " << i;
    }
}

TEST(BoardConfig, DecodeOfEncodeIsTheIdentityOnEveryConfig) {
    std::mt19937 rng(7);
    std::uniform_int_distribution<int> word(0, 0xFFFF);
    for (int i = 0; i < 2000; ++i) {
        BoardConfig c;
        // These three share one four-byte type and fit in one loop; the MAC has six bytes and
        // needs its own.
        for (auto* a : {&c.ip, &c.mask, &c.gateway}) {
            for (auto& b : *a) {
                b = static_cast<std::uint8_t>(word(rng));
            }
        }
        for (auto& b : c.mac) {
            b = static_cast<std::uint8_t>(word(rng));
        }
        c.port = static_cast<std::uint16_t>(word(rng));
        c.outputInit = static_cast<std::uint16_t>(word(rng));
        c.pwmInit = {static_cast<std::uint16_t>(word(rng)), static_cast<std::uint16_t>(word(rng))};
        // Encode drops the bits above AI10, so a configuration with any of them set could not come
        // back equal.
        c.analogEnable = static_cast<std::uint16_t>(word(rng) & BOARD_ANALOG_ENABLE_MASK);
        ASSERT_EQ(BoardConfig::Decode(c.Encode()), c) << "config " << i;
    }
}

} // namespace
