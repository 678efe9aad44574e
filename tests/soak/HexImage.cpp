/*
 * Builds a random firmware image and writes it as Intel HEX text, keeping the bytes and the record
 * texts together in one HexImage so both can be compared later. WriteHexImage draws base, bytes
 * and digit case first, then walks the bytes once, cutting them into records, and only then writes
 * the collected lines to disk. AlteredCopy takes such an image and changes its first byte in
 * memory, leaving the file alone. Both get their record texts from RecordText. The draws come from
 * the caller's generator, so their order decides the image.
 */
#include "tests/soak/HexImage.h"

#include "tests/support/HexRecord.h"

#include <algorithm>
#include <fstream>

namespace soak {

namespace {

constexpr std::size_t IMAGE_MIN = 128;
constexpr std::size_t IMAGE_MAX = 2048;
// 27 data bytes make 64 characters without the ':', the loader's whole text field.
constexpr std::size_t RECORD_DATA_MAX = 27;
// Even with the longest image added, the last address stays below 2^32, so the address sums cannot
// wrap.
constexpr std::uint32_t BASE_MAX = 0x0FFF0000;
constexpr std::uint32_t SEGMENT_SIZE = 0x10000;
constexpr std::uint32_t SEGMENT_SHIFT = 16;
constexpr int START_ADDRESS_ONE_IN = 2;
constexpr int CTRL_Z_ONE_IN = 5;
constexpr char CTRL_Z = '\x1A';

constexpr std::uint8_t TYPE_DATA = 0x00;
constexpr std::uint8_t TYPE_END = 0x01;
constexpr std::uint8_t TYPE_EXTENDED_LINEAR = 0x04;
constexpr std::uint8_t TYPE_START_LINEAR = 0x05;

using testsupport::RecordText;

// High byte first, as address records want it: 0x1234 gives 12 34.
std::vector<std::uint8_t> Word(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

std::vector<std::uint8_t> Long(std::uint32_t value) {
    return {static_cast<std::uint8_t>(value >> 24), static_cast<std::uint8_t>(value >> 16),
            static_cast<std::uint8_t>(value >> 8), static_cast<std::uint8_t>(value)};
}

} // namespace

HexImage WriteHexImage(std::mt19937_64& rng, const std::filesystem::path& path) {
    const auto pick = [&rng](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(rng);
    };
    HexImage image;
    image.path = path;
    image.base = static_cast<std::uint32_t>(pick(0, BASE_MAX));
    image.bytes.resize(pick(IMAGE_MIN, IMAGE_MAX));
    for (std::uint8_t& b : image.bytes) {
        b = static_cast<std::uint8_t>(pick(0, 0xFF));
    }
    const bool upper = pick(0, 1) == 1;

    std::uint32_t segment = image.base >> SEGMENT_SHIFT;
    image.lines.push_back(RecordText(TYPE_EXTENDED_LINEAR, 0, Word(segment), upper));
    std::size_t at = 0;
    while (at < image.bytes.size()) {
        const std::uint32_t address = image.base + static_cast<std::uint32_t>(at);
        // With base 0x0001FFF0 the first 16 bytes lie in segment 1; at byte 16 the address is
        // 0x00020000, so a record for segment 2 must come before the next data.
        if ((address >> SEGMENT_SHIFT) != segment) {
            segment = address >> SEGMENT_SHIFT;
            image.lines.push_back(RecordText(TYPE_EXTENDED_LINEAR, 0, Word(segment), upper));
        }
        // A record never crosses into the next 64 KiB segment.
        const std::size_t room = SEGMENT_SIZE - (address & (SEGMENT_SIZE - 1));
        // All three limits are at least 1 here, so every pass moves `at` forward and the loop ends
        // exactly at the image's size.
        const std::size_t count =
            std::min({pick(1, RECORD_DATA_MAX), image.bytes.size() - at, room});
        const std::vector<std::uint8_t> data(image.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                             image.bytes.begin() +
                                                 static_cast<std::ptrdiff_t>(at + count));
        // The cast keeps the low 16 bits of the address; the upper half is carried by the last
        // extended linear record.
        image.lines.push_back(
            RecordText(TYPE_DATA, static_cast<std::uint16_t>(address), data, upper));
        at += count;
    }
    if (pick(1, START_ADDRESS_ONE_IN) == 1) {
        image.lines.push_back(RecordText(TYPE_START_LINEAR, 0, Long(image.base), upper));
    }
    image.lines.push_back(RecordText(TYPE_END, 0, {}, upper));

    const std::string lineEnd = pick(0, 1) == 1 ? "\r\n" : "\n";
    // Binary mode keeps the chosen line ending as it is on any platform.
    std::ofstream file(path, std::ios::binary | std::ios::trunc);
    for (const std::string& line : image.lines) {
        file << ':' << line << lineEnd;
    }
    if (pick(1, CTRL_Z_ONE_IN) == 1) {
        file << CTRL_Z;
    }
    return image;
}

// Relies on the data records being in address order, as WriteHexImage writes them, and on at least
// one byte being there.
HexImage AlteredCopy(const HexImage& image) {
    // Digits of count and offset come before the type.
    constexpr std::size_t TYPE_AT = 6;
    constexpr int HEXADECIMAL = 16;
    HexImage altered = image;
    // Wraps from 0xFF to 0x00, so the byte differs whatever it was.
    altered.bytes[0] = static_cast<std::uint8_t>(altered.bytes[0] + 1);
    // The first data record holds the first byte.
    for (std::string& line : altered.lines) {
        // Skips the leading address record, whose type is 04.
        if (line.compare(TYPE_AT, 2, "00") != 0) {
            continue;
        }
        const auto count =
            static_cast<std::size_t>(std::stoul(line.substr(0, 2), nullptr, HEXADECIMAL));
        const auto offset =
            static_cast<std::uint16_t>(std::stoul(line.substr(2, 4), nullptr, HEXADECIMAL));
        // The count is the record's own, so the rebuilt line covers the same bytes as before.
        std::vector<std::uint8_t> data(altered.bytes.begin(),
                                       altered.bytes.begin() + static_cast<std::ptrdiff_t>(count));
        // Rebuilt whole, because the record's checksum changes with the byte. The digits come out
        // in upper case even if the other lines are in lower case.
        line = RecordText(TYPE_DATA, offset, data, true);
        break;
    }
    return altered;
}

} // namespace soak
