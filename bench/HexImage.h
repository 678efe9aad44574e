#pragma once
// Intel HEX files for the benchmarks: data records of 16 bytes, an extended linear address
// record before every 64 KiB, an end-of-file record; CR LF line ends.

#include <cstddef>
#include <string>

namespace bench {

// A file in the system's temporary folder, removed when the object goes.
class HexImage {
public:
    // At least `bytes` bytes of file (the last records may go a line past).
    static HexImage OfFileSize(std::size_t bytes);
    // Exactly `lines` record lines, the end-of-file record included.
    static HexImage OfLines(std::size_t lines);
    ~HexImage();
    HexImage(HexImage&& other) noexcept;
    HexImage(const HexImage&) = delete;
    HexImage& operator=(const HexImage&) = delete;
    HexImage& operator=(HexImage&&) = delete;

    const std::string& Path() const { return m_path; }
    std::size_t FileSize() const { return m_size; }
    // The text of one data record line, without ":" and line end, as the loader sends it.
    static std::string DataRecord(std::size_t index);

private:
    HexImage(std::string path, std::size_t size) : m_path(std::move(path)), m_size(size) {}
    // Writes records until `enough` says the file is long enough.
    template <class Enough> static HexImage Write(Enough&& enough);

    std::string m_path;
    std::size_t m_size = 0;
};

} // namespace bench
