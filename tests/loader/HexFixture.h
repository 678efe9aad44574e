#pragma once
// What the loader's tests share: temporary files, firmware images and their Intel HEX text,
// and stepping a loader that runs without a worker.

#include "loader/IOBoardTCPBootloader.h"
#include "sim/SimBootLoader.h"
#include "tests/support/HexRecord.h"

#include <algorithm>

#include <atomic>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <random>
#include <string>
#include <unistd.h>
#include <vector>

namespace loadertest {

inline constexpr std::size_t RECORD_DATA_SIZE = 16;
inline constexpr std::uint8_t ERASED_BYTE = 0xFF;
inline constexpr std::uint32_t UPPER_SHIFT = 16;
inline constexpr std::uint32_t OFFSET_MASK = 0xFFFF;
inline constexpr const char* CR_LF = "\r\n";
inline constexpr const char* LF = "\n";

// A real-size firmware: 72 KiB in 16-byte records (about 4,000 lines), placed so that it
// crosses 64 KiB boundaries and needs extended linear address records.
inline constexpr std::uint32_t REAL_SIZE_BASE = 0x1D00F000;
inline constexpr std::size_t REAL_SIZE_BYTES = 72 * 1024;
inline constexpr std::uint32_t IMAGE_SEED = 7;

// A file holding `content`, removed again at the end of the test.
class TempFile {
public:
    explicit TempFile(const std::string& content) {
        static std::atomic<unsigned> counter{0};
        m_path = (std::filesystem::temp_directory_path() /
                  ("tarvex-loader-" + std::to_string(::getpid()) + "-" + std::to_string(counter++) +
                   ".hex"))
                     .string();
        std::ofstream out(m_path, std::ios::binary);
        out.write(content.data(), static_cast<std::streamsize>(content.size()));
    }
    ~TempFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    TempFile(const TempFile&) = delete;
    TempFile& operator=(const TempFile&) = delete;
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

using testsupport::RecordText;

struct FirmwareImage {
    std::uint32_t base = 0;
    std::vector<std::uint8_t> bytes;
};

// Random bytes with a few erased stretches inside (which a HEX tool leaves out); the first and
// the last byte are never erased, so the image spans exactly `size` bytes.
inline FirmwareImage MakeImage(std::uint32_t base, std::size_t size, std::uint32_t seed) {
    FirmwareImage image{base, std::vector<std::uint8_t>(size)};
    std::mt19937 rng(seed);
    std::uniform_int_distribution<int> byte(0, ERASED_BYTE - 1);
    for (std::size_t i = 0; i < size; ++i) {
        const bool erased = (i / 4096) % 5 == 3; // some whole records stay erased
        image.bytes[i] = erased ? ERASED_BYTE : static_cast<std::uint8_t>(byte(rng));
    }
    image.bytes.front() = 0;
    image.bytes.back() = 0;
    return image;
}

// The records of an image: an extended linear address record whenever the upper half of the
// address changes, 16-byte data records (wholly erased ones left out), a start linear address
// and the end-of-file record. Texts without ":".
inline std::vector<std::string> ImageRecords(const FirmwareImage& image) {
    std::vector<std::string> records;
    std::int64_t upper = -1;
    for (std::size_t at = 0; at < image.bytes.size(); at += RECORD_DATA_SIZE) {
        const std::size_t end = std::min(at + RECORD_DATA_SIZE, image.bytes.size());
        const std::vector<std::uint8_t> data(image.bytes.begin() + static_cast<std::ptrdiff_t>(at),
                                             image.bytes.begin() +
                                                 static_cast<std::ptrdiff_t>(end));
        if (std::all_of(data.begin(), data.end(),
                        [](std::uint8_t b) { return b == ERASED_BYTE; })) {
            continue;
        }
        const std::uint32_t address = image.base + static_cast<std::uint32_t>(at);
        if (static_cast<std::int64_t>(address >> UPPER_SHIFT) != upper) {
            upper = address >> UPPER_SHIFT;
            records.push_back(RecordText(
                sim::HEX_EXTENDED_LINEAR, 0,
                {static_cast<std::uint8_t>(upper >> 8), static_cast<std::uint8_t>(upper)}));
        }
        // A record never crosses a 64 KiB boundary here: bases are record aligned.
        records.push_back(
            RecordText(sim::HEX_DATA, static_cast<std::uint16_t>(address & OFFSET_MASK), data));
    }
    const std::uint32_t start = image.base;
    records.push_back(
        RecordText(sim::HEX_START_LINEAR, 0,
                   {static_cast<std::uint8_t>(start >> 24), static_cast<std::uint8_t>(start >> 16),
                    static_cast<std::uint8_t>(start >> 8), static_cast<std::uint8_t>(start)}));
    records.push_back(RecordText(sim::HEX_END_OF_FILE, 0, {}));
    return records;
}

// The text of a HEX file: every record behind a ":" and followed by `lineEnd`.
inline std::string HexText(const std::vector<std::string>& records, const std::string& lineEnd) {
    std::string text;
    for (const std::string& record : records) {
        text += ":" + record + lineEnd;
    }
    return text;
}

// Runs steps of a loader without a worker until `condition` holds; false if it still does not
// after `limit` steps.
template <class Condition>
bool StepUntil(CIOBoardTCPBootloader& loader, Condition&& condition, std::size_t limit) {
    for (std::size_t i = 0; i < limit && !condition(); ++i) {
        loader.Exchange();
    }
    return condition();
}

} // namespace loadertest
