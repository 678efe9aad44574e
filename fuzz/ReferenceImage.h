#pragma once
// The reference the fuzz targets hold the link against: the status run and the output block
// written out plainly from the record rules (tags A0..A5, their lengths, a 0 byte ends the run,
// the first record is decoded before any test, unknown tags are skipped alone, a record that
// would run past the buffer ends the run, the first status seeds the wanted values), never by
// calling the product's codec. A plausible slip in the codec then shows as a disagreement.

#include "FuzzSupport.h"

#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdio>

namespace fuzzreference {

// 16-bit values as the wire carries them: low byte first.
template <std::size_t N>
std::array<std::uint8_t, 2 * N> Bytes(const std::array<std::uint16_t, N>& values) {
    std::array<std::uint8_t, 2 * N> bytes{};
    for (std::size_t i = 0; i < N; ++i) {
        bytes[2 * i] = static_cast<std::uint8_t>(values[i]);
        bytes[2 * i + 1] = static_cast<std::uint8_t>(values[i] >> 8);
    }
    return bytes;
}

inline constexpr std::uint8_t OFF = 1;
inline constexpr std::uint8_t KEEP = 255;
// Codes 100..107 go out once over TCP, then 255 (two wider than the six single blinks).
inline constexpr std::uint8_t REPLACED_FIRST = 100;
inline constexpr std::uint8_t REPLACED_LAST = 107;
inline constexpr std::size_t BLOCK_SIZE = 24;

// The image as plain bytes; 16-bit values little-endian, as on the wire.
struct Image {
    std::array<std::uint8_t, 3> inputs{};
    std::array<std::uint8_t, 16> outputsReported{};
    std::array<std::uint8_t, 2> outputBits{};
    std::array<std::uint8_t, 20> analog{};
    std::uint8_t dip = 0;
    std::array<std::uint8_t, 4> pwmReported{};
    std::array<std::uint8_t, 16> outputsWanted{};
    std::array<std::uint8_t, 4> pwmWanted{};
    bool firstRead = true;

    Image() { outputsWanted.fill(OFF); }

    // A run of `length` bytes in a buffer of `bound` bytes.
    void Decode(const std::uint8_t* run, std::size_t length, std::size_t bound) {
        const std::size_t end = length < bound ? length : bound;
        std::size_t at = 0;
        while (bound > 0) {
            at = Record(run, at, bound);
            if (at >= end || run[at] == 0) {
                break;
            }
        }
        firstRead = false;
    }

    // The block the link sends; with `replaceOneShot` (TCP) the codes 100..107 become 255 in
    // the wanted outputs once copied.
    std::array<std::uint8_t, BLOCK_SIZE> Block(bool replaceOneShot) {
        std::array<std::uint8_t, BLOCK_SIZE> block{};
        block[0] = 0xA1;
        block[1] = 16;
        for (std::size_t i = 0; i < 16; ++i) {
            block[2 + i] = outputsWanted[i];
            if (replaceOneShot && outputsWanted[i] >= REPLACED_FIRST &&
                outputsWanted[i] <= REPLACED_LAST) {
                outputsWanted[i] = KEEP;
            }
        }
        block[18] = 0xA5;
        block[19] = 4;
        for (std::size_t i = 0; i < 4; ++i) {
            block[20 + i] = pwmWanted[i];
        }
        return block;
    }

    // After a TCP step whose frame got no answer: the codes 100..107 that `block` carried go
    // back where the wanted code is still 255.
    void PutBackOneShots(const std::array<std::uint8_t, BLOCK_SIZE>& block) {
        for (std::size_t i = 0; i < 16; ++i) {
            const std::uint8_t sent = block[2 + i];
            if (sent >= REPLACED_FIRST && sent <= REPLACED_LAST && outputsWanted[i] == KEEP) {
                outputsWanted[i] = sent;
            }
        }
    }

    // The image a product snapshot holds (for a start state both share).
    static Image From(const fuzzsupport::ImageSnapshot& product) {
        Image image;
        image.inputs = product.inputBits;
        image.outputsReported = product.outputActual;
        image.outputBits = product.outputBits;
        image.analog = Bytes(product.analog);
        image.dip = product.dip;
        image.pwmReported = Bytes(product.pwmActual);
        image.outputsWanted = product.outputSet;
        image.pwmWanted = Bytes(product.pwmSet);
        image.firstRead = product.firstRead;
        return image;
    }

    // Field by field against the product's image; names the first field that differs.
    void RequireSameAs(const fuzzsupport::ImageSnapshot& product, const char* context) const {
        const struct {
            bool same;
            const char* field;
        } fields[] = {
            {product.inputBits == inputs, "inputs"},
            {product.outputActual == outputsReported, "reported outputs"},
            {product.outputBits == outputBits, "output bits"},
            {Bytes(product.analog) == analog, "analog values"},
            {product.dip == dip, "DIP switch"},
            {Bytes(product.pwmActual) == pwmReported, "reported PWM"},
            {product.outputSet == outputsWanted, "wanted outputs"},
            {Bytes(product.pwmSet) == pwmWanted, "wanted PWM"},
            {product.firstRead == firstRead, "first-read state"},
        };
        for (const auto& f : fields) {
            if (!f.same) {
                std::fprintf(stderr, "fuzz: %s: %s differ from the reference\n", context, f.field);
                fuzzsupport::Fail("the image is the one the record rules give");
            }
        }
    }

private:
    // Decodes the record at `at`; returns where the cursor goes next (`bound` ends the run).
    std::size_t Record(const std::uint8_t* run, std::size_t at, std::size_t bound) {
        std::uint8_t* target = nullptr;
        std::size_t size = 0;
        bool words = false; // the lowest bit of the length byte is not looked at
        bool anyLength = false;
        switch (run[at]) {
        case 0xA0:
            target = inputs.data();
            size = 3;
            break;
        case 0xA1:
            target = outputsReported.data();
            size = 16;
            break;
        case 0xA2:
            target = outputBits.data();
            size = 2;
            break;
        case 0xA3:
            target = analog.data();
            size = 20;
            words = true;
            break;
        case 0xA4:
            target = &dip;
            size = 1;
            anyLength = true;
            break;
        case 0xA5:
            target = pwmReported.data();
            size = 4;
            words = true;
            break;
        default:
            return at + 1; // unknown: skipped alone
        }
        if (at + 2 > bound) {
            return bound; // no length byte inside the buffer
        }
        const std::uint8_t lengthByte = run[at + 1];
        const std::size_t tested = words ? lengthByte / 2 * 2 : lengthByte;
        if (!anyLength && tested != size) {
            return at + 2 + lengthByte; // skipped whole
        }
        if (at + 2 + size > bound) {
            return bound; // the value would run past the buffer
        }
        for (std::size_t i = 0; i < size; ++i) {
            target[i] = run[at + 2 + i];
        }
        if (firstRead && run[at] == 0xA1) {
            outputsWanted = outputsReported;
        }
        if (firstRead && run[at] == 0xA5) {
            pwmWanted = pwmReported;
        }
        return at + 2 + size;
    }
};

} // namespace fuzzreference
