#pragma once
// A firmware image made up for the soak, written as a real Intel HEX file: random bytes at a
// random base, in data records of random length (each line fits the loader's 64-character
// field), with extended linear address records where the offset wraps, sometimes a start
// address, then the end-of-file record. Upper or lower case digits, LF or CR LF, now and then a
// trailing Ctrl-Z, as HEX tools write them.

#include <cstdint>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

namespace soak {

struct HexImage {
    std::filesystem::path path;
    std::uint32_t base = 0;          // address of bytes[0]
    std::vector<std::uint8_t> bytes; // what a complete transfer leaves in the board, no gaps
    std::vector<std::string> lines;  // the record texts the loader sends, without the ':'
};

HexImage WriteHexImage(std::mt19937_64& rng, const std::filesystem::path& path);

// The same image with its first byte changed, in its bytes and in its record -- what the soak
// would expect if it misread a file. For the soak's self-check.
HexImage AlteredCopy(const HexImage& image);

} // namespace soak
