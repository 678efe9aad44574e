// DecodeStatus over arbitrary bytes, given a buffer of exactly `bound` bytes so that any read
// past the bound is an AddressSanitizer report. Whatever the bytes, only the image changes,
// every reported value is the value of a record that lies inside the buffer, the wanted
// values change only by first-read seeding, and the first-read state ends; and the image is,
// field by field, the one the record rules written out in ReferenceImage.h give.
//
// Input: byte 0 the run's length, byte 1 the flags below, the rest the receive buffer.

#include "FuzzSupport.h"
#include "ReferenceImage.h"

#include "board/Frame.h"

#include <algorithm>
#include <memory>

using fuzzsupport::DetachedImage;
using fuzzsupport::ImageSnapshot;
using fuzzsupport::Require;

namespace {

constexpr std::size_t LENGTH_BYTE = 0;
constexpr std::size_t FLAGS_BYTE = 1;
constexpr std::size_t BUFFER_START = 2;
constexpr std::uint8_t FLAG_RUNNING = 0x01;  // the first status was decoded earlier
constexpr std::uint8_t FLAG_LONG_RUN = 0x02; // a run length far beyond any buffer
constexpr std::uint8_t REPORTED_FILL = 0xEE; // what the reported values hold before the run
constexpr std::uint8_t WANTED_FILL = DO_ON;

// Is `value` the value of a record with `tag` whose length byte passes `lengthOk`, starting
// where the run's cursor can stand (inside the run, or its first byte) and ending inside the
// buffer?
template <class LengthOk>
bool Witnessed(const std::uint8_t* buffer, std::size_t bound, std::size_t length, std::uint8_t tag,
               LengthOk lengthOk, const std::uint8_t* value, std::size_t valueSize) {
    const std::size_t cursorEnd = std::min(std::max<std::size_t>(length, 1), bound);
    for (std::size_t k = 0; k < cursorEnd; ++k) {
        if (buffer[k] != tag || k + RECORD_HEADER_SIZE + valueSize > bound ||
            !lengthOk(buffer[k + 1])) {
            continue;
        }
        if (std::equal(value, value + valueSize, buffer + k + RECORD_HEADER_SIZE)) {
            return true;
        }
    }
    return false;
}

template <class Bytes, class LengthOk>
bool UnchangedOrWitnessed(const Bytes& before, const Bytes& after, const std::uint8_t* buffer,
                          std::size_t bound, std::size_t length, std::uint8_t tag,
                          LengthOk lengthOk) {
    return before == after ||
           Witnessed(buffer, bound, length, tag, lengthOk, after.data(), after.size());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < BUFFER_START) {
        return 0;
    }
    const std::uint8_t flags = data[FLAGS_BYTE];
    const std::size_t length = (flags & FLAG_LONG_RUN) ? FRAME_SIZE_LIMIT : data[LENGTH_BYTE];
    const std::size_t bound = size - BUFFER_START;
    // Exactly `bound` bytes on the heap: one byte more is outside the allocation.
    std::unique_ptr<std::uint8_t[]> buffer(new std::uint8_t[bound]);
    std::copy(data + BUFFER_START, data + size, buffer.get());

    DetachedImage image;
    ImageSnapshot start = ImageSnapshot::Of(image);
    start.inputBits.fill(REPORTED_FILL);
    start.analog.fill(REPORTED_FILL);
    start.pwmActual.fill(REPORTED_FILL);
    start.outputActual.fill(REPORTED_FILL);
    start.outputBits.fill(REPORTED_FILL);
    start.dip = REPORTED_FILL;
    if (flags & FLAG_RUNNING) {
        start.firstRead = false;
        start.outputSet.fill(WANTED_FILL);
        start.pwmSet.fill(WANTED_FILL);
    }
    start.ApplyTo(image);
    const ImageSnapshot before = ImageSnapshot::Of(image);
    fuzzreference::Image reference = fuzzreference::Image::From(before);

    image.DecodeStatus(buffer.get(), length, bound);
    reference.Decode(buffer.get(), length, bound);

    Require(image.m_lock.try_lock(), "m_lock released after the run");
    image.m_lock.unlock();
    const ImageSnapshot after = ImageSnapshot::Of(image);
    reference.RequireSameAs(after, "decode_status");
    Require(!after.firstRead, "the first-read state ends with any run");
    Require(after.counts == before.counts && after.monitorOnly == before.monitorOnly,
            "counts and monitor mode untouched");
    Require(!image.m_bConnected && !image.m_bUpdated, "link flags untouched");

    const std::uint8_t* b = buffer.get();
    const auto exactly = [](std::size_t expected) {
        return [expected](std::uint8_t lengthByte) { return lengthByte == expected; };
    };
    const auto pairsOf = [](std::size_t expected) {
        return [expected](std::uint8_t lengthByte) { return lengthByte / 2u == expected; };
    };
    const auto any = [](std::uint8_t) { return true; };
    Require(UnchangedOrWitnessed(before.inputBits, after.inputBits, b, bound, length, TAG_INPUTS,
                                 exactly(fuzzsupport::INPUT_BYTES)),
            "inputs come from a TAG_INPUTS record inside the buffer");
    Require(UnchangedOrWitnessed(before.outputActual, after.outputActual, b, bound, length,
                                 TAG_OUTPUTS, exactly(DIGITAL_OUTPUTS)),
            "reported outputs come from a TAG_OUTPUTS record inside the buffer");
    Require(UnchangedOrWitnessed(before.outputBits, after.outputBits, b, bound, length,
                                 TAG_OUTPUT_BITS, exactly(fuzzsupport::OUTPUT_BIT_BYTES)),
            "output bits come from a TAG_OUTPUT_BITS record inside the buffer");
    Require(UnchangedOrWitnessed(fuzzreference::Bytes(before.analog),
                                 fuzzreference::Bytes(after.analog), b, bound, length, TAG_ANALOG,
                                 pairsOf(ANALOG_INPUTS)),
            "analog values come from a TAG_ANALOG record inside the buffer");
    Require(UnchangedOrWitnessed(fuzzreference::Bytes(before.pwmActual),
                                 fuzzreference::Bytes(after.pwmActual), b, bound, length, TAG_PWM,
                                 pairsOf(PWM_OUTPUTS)),
            "reported PWM comes from a TAG_PWM record inside the buffer");
    Require(UnchangedOrWitnessed(std::array<std::uint8_t, 1>{before.dip},
                                 std::array<std::uint8_t, 1>{after.dip}, b, bound, length, TAG_DIP,
                                 any),
            "the DIP switch comes from a TAG_DIP record inside the buffer");

    if (!before.firstRead) {
        Require(after.outputSet == before.outputSet && after.pwmSet == before.pwmSet,
                "wanted values change only through the window once running");
    } else {
        Require(after.outputSet == before.outputSet || after.outputSet == after.outputActual,
                "wanted outputs are the initial ones or seeded from the reported ones");
        Require(after.pwmSet == before.pwmSet || after.pwmSet == after.pwmActual,
                "wanted PWM is the initial one or seeded from the reported one");
        Require(after.outputActual == before.outputActual || after.outputSet == after.outputActual,
                "a first status with outputs seeds the wanted outputs");
        Require(after.pwmActual == before.pwmActual || after.pwmSet == after.pwmActual,
                "a first status with PWM seeds the wanted PWM");
    }
    return 0;
}
