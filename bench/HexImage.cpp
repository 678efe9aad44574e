/*
 * Generates Intel HEX files of predictable content in the temporary folder and deletes them with
 * the object that owns them. The two factories differ only in the stop condition they hand to one
 * writing loop, which finishes with an end record. A data record depends on its index alone, so a
 * caller can rebuild it without reading the file.
 */
#include "bench/HexImage.h"

#include "tests/support/HexRecord.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <unistd.h>
#include <vector>

namespace bench {
namespace {

constexpr std::size_t DATA_BYTES = 16;
constexpr std::size_t SEGMENT_SIZE = 0x10000;
constexpr std::size_t RECORDS_PER_SEGMENT = SEGMENT_SIZE / DATA_BYTES;
constexpr std::uint8_t TYPE_DATA = 0x00;
constexpr std::uint8_t TYPE_END = 0x01;
constexpr std::uint8_t TYPE_LINEAR = 0x04;
constexpr const char* LINE_END = "\r\n";
constexpr unsigned BYTE_BITS = 8;
constexpr unsigned PATTERN_STEP = 7;

// One record without ":", with its checksum.
std::string Record(std::uint8_t type, std::uint16_t offset, const std::uint8_t* data,
                   std::size_t size) {
    return testsupport::RecordText(type, offset, std::vector<std::uint8_t>(data, data + size));
}

std::string TempPath() {
    static int counter = 0;
    return (std::filesystem::temp_directory_path() / ("tarvex-bench-" + std::to_string(::getpid()) +
                                                      "-" + std::to_string(counter++) + ".hex"))
        .string();
}

} // namespace

std::string HexImage::DataRecord(std::size_t index) {
    std::array<std::uint8_t, DATA_BYTES> data{};
    for (std::size_t i = 0; i < DATA_BYTES; ++i) {
        // The cast keeps the low eight bits: index 40 starts at 280, stored as 24.
        data[i] = static_cast<std::uint8_t>(index * PATTERN_STEP + i);
    }
    // Offsets restart in each segment: record 4095 gets 65520, the highest, and record 4096 gets 0
    // again.
    const auto offset = static_cast<std::uint16_t>((index % RECORDS_PER_SEGMENT) * DATA_BYTES);
    return Record(TYPE_DATA, offset, data.data(), data.size());
}

template <class Enough> HexImage HexImage::Write(Enough&& enough) {
    const std::string path = TempPath();
    std::ofstream out(path, std::ios::binary);
    std::size_t size = 0;
    std::size_t lines = 0;
    const auto line = [&](const std::string& text) {
        out << ':' << text << LINE_END;
        size += 1 + text.size() + std::char_traits<char>::length(LINE_END);
        ++lines;
    };
    for (std::size_t record = 0; !enough(size, lines + 1); ++record) {
        if (record % RECORDS_PER_SEGMENT == 0) {
            const auto segment = static_cast<unsigned>(record / RECORDS_PER_SEGMENT);
            // High byte first, so record 4096 opens segment 1 with the bytes 0, 1.
            const std::array<std::uint8_t, 2> upper{static_cast<std::uint8_t>(segment >> BYTE_BITS),
                                                    static_cast<std::uint8_t>(segment)};
            line(Record(TYPE_LINEAR, 0, upper.data(), upper.size()));
            // The address record may have used the last free line: OfLines(2) must stop here, or a
            // data record would make three.
            if (enough(size, lines + 1)) {
                break;
            }
        }
        line(DataRecord(record));
    }
    line(Record(TYPE_END, 0, nullptr, 0));
    return HexImage(path, size);
}

HexImage HexImage::OfFileSize(std::size_t bytes) {
    return Write([bytes](std::size_t size, std::size_t) { return size >= bytes; });
}

HexImage HexImage::OfLines(std::size_t lines) {
    // The count passed in already includes the end record, so 0 and 1 both give a file of that
    // record alone.
    return Write([lines](std::size_t, std::size_t withEnd) { return withEnd >= lines; });
}

HexImage::HexImage(HexImage&& other) noexcept
    : m_path(std::move(other.m_path)), m_size(other.m_size) {
    // An empty path marks an object that owns no file; otherwise both destructors could try to
    // remove it.
    other.m_path.clear();
}

HexImage::~HexImage() {
    if (!m_path.empty()) {
        // The error_code overload keeps a failed removal from throwing out of the destructor.
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
}

} // namespace bench
