#pragma once
// What the fuzz targets share: a failed check that libFuzzer reports as a crash, a snapshot of
// the I/O image, an image without a link to decode into, a socket pair whose far end plays the
// board, and a scratch file.

#include "board/IOBoard.h"

#include <sys/socket.h>
#include <unistd.h>

#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fuzzsupport {

// A broken invariant: abort, so libFuzzer keeps the input as a crash.
[[noreturn]] inline void Fail(const char* what) {
    std::fprintf(stderr, "fuzz invariant broken: %s\n", what);
    std::abort();
}
inline void Require(bool condition, const char* what) {
    if (!condition) {
        Fail(what);
    }
}

// An image with no board behind it: the codec's own state and nothing else.
class DetachedImage : public CIOBoard {
public:
    // Neither link: no caller asks a detached image for its kind.
    static constexpr std::int32_t NO_LINK_TYPE = -1;

    explicit DetachedImage(bool monitorOnly = false) : CIOBoard(monitorOnly) {}
    std::int32_t GetLinkType() const override { return NO_LINK_TYPE; }
    bool Exchange() override { return false; }
};

inline constexpr std::size_t INPUT_BYTES = DIGITAL_INPUTS / 8;
inline constexpr std::size_t OUTPUT_BIT_BYTES = DIGITAL_OUTPUTS / 8;

// Every member of the image, copied under m_lock.
struct ImageSnapshot {
    std::array<std::uint8_t, INPUT_BYTES> inputBits{};
    std::array<std::uint16_t, ANALOG_INPUTS> analog{};
    std::array<std::uint16_t, PWM_OUTPUTS> pwmSet{};
    std::array<std::uint16_t, PWM_OUTPUTS> pwmActual{};
    std::array<std::uint8_t, DIGITAL_OUTPUTS> outputSet{};
    std::array<std::uint8_t, DIGITAL_OUTPUTS> outputActual{};
    std::array<std::uint8_t, OUTPUT_BIT_BYTES> outputBits{};
    std::uint8_t dip = 0;
    bool firstRead = false;
    bool monitorOnly = false;
    std::array<std::uint32_t, 4> counts{};

    bool operator==(const ImageSnapshot&) const = default;

    static ImageSnapshot Of(CIOBoard& image) {
        ImageSnapshot s;
        std::lock_guard<std::mutex> hold(image.m_lock);
        std::memcpy(s.inputBits.data(), image.m_pInputBits.get(), sizeof s.inputBits);
        std::memcpy(s.analog.data(), image.m_pAnalog.get(), sizeof s.analog);
        std::memcpy(s.pwmSet.data(), image.m_pPwmSet.get(), sizeof s.pwmSet);
        std::memcpy(s.pwmActual.data(), image.m_pPwmActual.get(), sizeof s.pwmActual);
        std::memcpy(s.outputSet.data(), image.m_pOutputSet.get(), sizeof s.outputSet);
        std::memcpy(s.outputActual.data(), image.m_pOutputActual.get(), sizeof s.outputActual);
        std::memcpy(s.outputBits.data(), image.m_pOutputBits.get(), sizeof s.outputBits);
        s.dip = image.m_nDip;
        s.firstRead = image.m_bFirstRead;
        s.monitorOnly = image.m_bMonitorOnly;
        s.counts = {image.m_nDigitalInputs, image.m_nAnalogInputs, image.m_nDigitalOutputs,
                    image.m_nPwmOutputs};
        return s;
    }

    // Writes the snapshot's values back into the image (counts and monitor mode are fixed).
    void ApplyTo(CIOBoard& image) const {
        std::lock_guard<std::mutex> hold(image.m_lock);
        std::memcpy(image.m_pInputBits.get(), inputBits.data(), sizeof inputBits);
        std::memcpy(image.m_pAnalog.get(), analog.data(), sizeof analog);
        std::memcpy(image.m_pPwmSet.get(), pwmSet.data(), sizeof pwmSet);
        std::memcpy(image.m_pPwmActual.get(), pwmActual.data(), sizeof pwmActual);
        std::memcpy(image.m_pOutputSet.get(), outputSet.data(), sizeof outputSet);
        std::memcpy(image.m_pOutputActual.get(), outputActual.data(), sizeof outputActual);
        std::memcpy(image.m_pOutputBits.get(), outputBits.data(), sizeof outputBits);
        image.m_nDip = dip;
        image.m_bFirstRead = firstRead;
    }
};

// A connected pair of stream sockets: the link gets `near`, the harness plays the board on
// `far`. The board's bytes are all written before the link reads, then the board stops
// sending, so no receive of the link waits for more.
class SocketPair {
public:
    SocketPair() {
        int fds[2];
        Require(::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0, "socketpair");
        m_near = fds[0];
        m_far = fds[1];
    }
    ~SocketPair() {
        ::close(m_far);
        if (m_near >= 0) {
            ::close(m_near);
        }
    }
    SocketPair(const SocketPair&) = delete;
    SocketPair& operator=(const SocketPair&) = delete;

    // Hands the near end to a link, which closes it from then on.
    int ReleaseNear() {
        const int s = m_near;
        m_near = -1;
        return s;
    }

    // The board's whole stream, then the end of its sending.
    void SendAllThenEnd(const std::uint8_t* data, std::size_t size) {
        std::size_t sent = 0;
        while (sent < size) {
            const ssize_t n = ::send(m_far, data + sent, size - sent, MSG_NOSIGNAL);
            Require(n > 0, "writing the board's stream");
            sent += static_cast<std::size_t>(n);
        }
        Require(::shutdown(m_far, SHUT_WR) == 0, "ending the board's stream");
    }

    // Everything the link has sent so far, without waiting.
    std::vector<std::uint8_t> TakeSent() {
        std::vector<std::uint8_t> bytes;
        std::uint8_t chunk[4096];
        for (;;) {
            const ssize_t n = ::recv(m_far, chunk, sizeof chunk, MSG_DONTWAIT);
            if (n <= 0) {
                break;
            }
            bytes.insert(bytes.end(), chunk, chunk + n);
        }
        return bytes;
    }

private:
    int m_near = -1;
    int m_far = -1;
};

// A file of this process's own in the temporary directory, rewritten per input and removed
// when the process ends normally.
class ScratchFile {
public:
    explicit ScratchFile(const std::string& stem) {
        m_path = (std::filesystem::temp_directory_path() /
                  (stem + "-" + std::to_string(::getpid()) + ".hex"))
                     .string();
    }
    ~ScratchFile() {
        std::error_code ignored;
        std::filesystem::remove(m_path, ignored);
    }
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    const std::string& Write(const void* data, std::size_t size) {
        std::ofstream out(m_path, std::ios::binary | std::ios::trunc);
        out.write(static_cast<const char*>(data), static_cast<std::streamsize>(size));
        Require(static_cast<bool>(out), "writing the scratch file");
        return m_path;
    }
    const std::string& Path() const { return m_path; }

private:
    std::string m_path;
};

} // namespace fuzzsupport
