#pragma once
// A copy of a link's whole I/O image, taken under m_lock, so a test can compare all of it at
// once and see that nothing but the expected values changed.

#include "board/IOBoard.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <mutex>
#include <ostream>

namespace boardtest {

struct ImageSnapshot {
    std::array<std::uint8_t, INPUT_BITS_SIZE> inputBits{};
    std::array<std::uint16_t, ANALOG_INPUTS> analog{};
    std::array<std::uint16_t, PWM_OUTPUTS> pwmSet{};
    std::array<std::uint16_t, PWM_OUTPUTS> pwmActual{};
    std::array<std::uint8_t, DIGITAL_OUTPUTS> outputSet{};
    std::array<std::uint8_t, DIGITAL_OUTPUTS> outputActual{};
    std::array<std::uint8_t, OUTPUT_BITS_SIZE> outputBits{};
    std::uint8_t dip = 0;
    bool firstRead = true;

    bool operator==(const ImageSnapshot&) const = default;
};

// The image of a link that has decoded nothing yet.
inline ImageSnapshot NewImage() {
    ImageSnapshot image;
    image.outputSet.fill(DO_OFF);
    return image;
}

inline ImageSnapshot Snapshot(CIOBoard& board) {
    std::lock_guard<std::mutex> lock(board.m_lock);
    ImageSnapshot image;
    std::copy_n(board.m_pInputBits.get(), image.inputBits.size(), image.inputBits.begin());
    std::copy_n(board.m_pAnalog.get(), image.analog.size(), image.analog.begin());
    std::copy_n(board.m_pPwmSet.get(), image.pwmSet.size(), image.pwmSet.begin());
    std::copy_n(board.m_pPwmActual.get(), image.pwmActual.size(), image.pwmActual.begin());
    std::copy_n(board.m_pOutputSet.get(), image.outputSet.size(), image.outputSet.begin());
    std::copy_n(board.m_pOutputActual.get(), image.outputActual.size(), image.outputActual.begin());
    std::copy_n(board.m_pOutputBits.get(), image.outputBits.size(), image.outputBits.begin());
    image.dip = board.m_nDip;
    // Cleared under m_lock by the worker, so reading it under the lock is safe.
    image.firstRead = board.m_bFirstRead;
    return image;
}

template <class T, std::size_t N>
void PrintValues(std::ostream& out, const char* name, const std::array<T, N>& values) {
    out << ' ' << name << '{';
    for (std::size_t i = 0; i < N; ++i) {
        out << (i == 0 ? "" : " ") << static_cast<unsigned>(values[i]);
    }
    out << '}';
}

inline void PrintTo(const ImageSnapshot& image, std::ostream* out) {
    PrintValues(*out, "inputs", image.inputBits);
    PrintValues(*out, "analog", image.analog);
    PrintValues(*out, "pwmSet", image.pwmSet);
    PrintValues(*out, "pwmActual", image.pwmActual);
    PrintValues(*out, "outputSet", image.outputSet);
    PrintValues(*out, "outputActual", image.outputActual);
    PrintValues(*out, "outputBits", image.outputBits);
    *out << " dip " << static_cast<unsigned>(image.dip) << " firstRead " << image.firstRead;
}

// The image and codec without a link: no worker, never talks to a board.
class ImageOnly : public CIOBoard {
public:
    explicit ImageOnly(bool monitorOnly = false) : CIOBoard(monitorOnly) {}
    std::int32_t GetLinkType() const override { return -1; }
    bool Exchange() override { return false; }
};

} // namespace boardtest
