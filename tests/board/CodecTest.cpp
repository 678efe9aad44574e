// The record codec on an image without a link: decoding status runs and building the output
// block.

#include "tests/board/ImageSnapshot.h"
#include "tests/board/TestBytes.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace {

using boardtest::Bytes;
using boardtest::Concat;
using boardtest::ImageOnly;
using boardtest::ImageSnapshot;
using boardtest::NewImage;
using boardtest::Repeat;
using boardtest::Snapshot;
using boardtest::Words;

// Feeds hand-made buffers to DecodeStatus and reads back what EncodeOutputs and RestoreOneShot do,
// all on a board image with no connection. The decode tests compare a snapshot of the whole image
// with the one expected, so a change to a field that should have stayed also fails. The encode
// tests look at the block, the returned mask and the wanted codes left behind. One-shot codes tie
// the last two calls together: encoding may replace them with DO_KEEP, and restoring needs the
// block and the mask from that same encoding.
constexpr std::size_t WHOLE_BUFFER = std::numeric_limits<std::size_t>::max();

// Several values contain a zero byte, so a decoder that looked for the end mark inside a value
// would stop early. 0x1234 and 0xFFFF lie above 1023 and must arrive unclamped.
const Bytes ANALOG_VALUES = Words({1, 2, 0x0300, 1023, 0x1234, 6, 7, 8, 0xFFFF, 10}); // AI1..AI10
void ExpectAnalog(ImageSnapshot& image) {
    image.analog = {1, 2, 0x0300, 1023, 0x1234, 6, 7, 8, 0xFFFF, 10};
}

const Bytes OUTPUT_CODES = {2, 1, 50, 55, 100, 105, 255, 2, 1, 1, 2, 2, 51, 52, 53, 54};
void ExpectOutputActual(ImageSnapshot& image) {
    image.outputActual = {2, 1, 50, 55, 100, 105, 255, 2, 1, 1, 2, 2, 51, 52, 53, 54};
}

// One status run and its effect. The expect function edits a snapshot taken before the run, so
// whatever it leaves alone is required to stay unchanged; a case that starts with firstRead true
// must clear it there itself.
struct DecodeCase {
    std::string name;
    Bytes buffer;       // the whole receive buffer: its size is the bound
    std::size_t length; // the run's announced length; WHOLE_BUFFER: the buffer's size
    bool firstRead;     // state before the run
    std::function<void(ImageSnapshot&)> expect; // changes from the image before the run
};

// Some cases fix the shape of the decoder's loop. The first byte is taken as a tag before the end
// mark or the announced length counts: a leading 00 is passed over, and a run of length 0 still
// gives dip 5 but does not reach the inputs record behind it. Later in the run, a 00 in a tag's
// place stops decoding.
const std::vector<DecodeCase>& DecodeCases() {
    static const std::vector<DecodeCase> cases = {
        {"InputsAndDipThenZeroByte",
         {0xA0, 0x03, 0x01, 0x00, 0x80, 0xA4, 0x01, 0x05, 0x00},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot& i) {
             // Input n is bit (n-1) % 8 of byte (n-1) / 8, so 0x80 in byte 2 is input 24. The 00
             // in the middle is a value byte and does not end the run.
             i.inputBits = {0x01, 0x00, 0x80}; // inputs 1 and 24
             i.dip = 5;
         }},
        {"ZeroByteEndsTheRun",
         {0xA4, 0x01, 0x05, 0x00, 0xA0, 0x03, 0xFF, 0xFF, 0xFF},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot& i) { i.dip = 5; }},
        {"LeadingZeroIsSkippedAsUnknownTag",
         {0x00, 0xA4, 0x01, 0x05},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot& i) { i.dip = 5; }},
        {"EmptyRunStillDecodesItsFirstRecord",
         {0xA4, 0x01, 0x05, 0xA0, 0x03, 0x01, 0x02, 0x03},
         0,
         false,
         [](ImageSnapshot& i) { i.dip = 5; }},
        {"AnalogLength20", Concat({{0xA3, 20}, ANALOG_VALUES}), WHOLE_BUFFER, false, ExpectAnalog},
        {"AnalogLength21TakenAs20",
         // The 21st value byte (A4) is read as the next tag.
         Concat({{0xA3, 21}, ANALOG_VALUES, {0xA4, 0x01, 0x07}}), WHOLE_BUFFER, false,
         [](ImageSnapshot& i) {
             // The record moves the position by 2 + 20 bytes, onto A4 01 07. Moving by the
             // announced 21 would land on 01 and dip would stay unchanged. Length 22 in the next
             // case is not accepted as 20: all 24 bytes are passed over, with the A4 01 inside
             // them, and dip comes from the record after.
             ExpectAnalog(i);
             i.dip = 7;
         }},
        {"AnalogLength22SkippedWhole",
         Concat({{0xA3, 22}, ANALOG_VALUES, {0xA4, 0x01}, {0xA4, 0x01, 0x08}}), WHOLE_BUFFER, false,
         [](ImageSnapshot& i) { i.dip = 8; }},
        {"DipLength2MovesThreeBytes",
         // 09 is read as an unknown tag, then the inputs record follows.
         {0xA4, 0x02, 0x07, 0x09, 0xA0, 0x03, 0x01, 0x02, 0x03},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot& i) {
             i.dip = 7;
             i.inputBits = {0x01, 0x02, 0x03};
         }},
        {"DipLength0StillTakesOneByte",
         {0xA4, 0x00, 0x06},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot& i) { i.dip = 6; }},
        {"OutputsLength8SkippedAsTenBytes", Concat({{0xA1, 8}, Repeat(2, 8), {0xA4, 0x01, 0x06}}),
         WHOLE_BUFFER, true,
         [](ImageSnapshot& i) {
             // The refused record is passed over as 2 + 8 bytes, which lands on A4. Nothing was
             // seeded, yet the run still ends the first read.
             i.dip = 6; // outputActual and outputSet keep their content
             i.firstRead = false;
         }},
        {"InputsWrongLengthSkippedWhole",
         {0xA0, 0x04, 0xFF, 0xFF, 0xFF, 0xFF, 0xA4, 0x01, 0x02},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot& i) { i.dip = 2; }},
        {"OutputBits",
         {0xA2, 0x02, 0x81, 0x42},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot& i) {
             i.outputBits = {0x81, 0x42};
         }},
        {"PwmLength5TakenAs4", Concat({{0xA5, 5}, Words({1023, 0x0201}), {0xA4, 0x01, 0x04}}),
         WHOLE_BUFFER, false,
         [](ImageSnapshot& i) {
             // Only 2 + 4 bytes are consumed, so A4, the fifth byte by the announced length, is
             // read as the next tag.
             i.pwmActual = {1023, 0x0201};
             i.dip = 4;
         }},
        {"UnknownRecordSkippedBytewise",
         {0xA4, 0x01, 0x03, 0xB0, 0x02, 0x11, 0x22, 0xA0, 0x03, 0x0F, 0x00, 0xF0},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot& i) {
             // An unknown tag's length byte is not used: B0, 02, 11 and 22 are each stepped over
             // as unknown tags until A0 is found. That is why the 00 in the next case ends the run
             // before its DIP record.
             i.dip = 3;
             i.inputBits = {0x0F, 0x00, 0xF0};
         }},
        {"ZeroInsideUnknownRecordEndsTheRun",
         {0xB0, 0x02, 0x00, 0x22, 0xA4, 0x01, 0x03},
         WHOLE_BUFFER,
         false,
         [](ImageSnapshot&) {}},
        {"FirstStatusSeedsOutputsAndPwm",
         Concat({{0xA1, 16}, OUTPUT_CODES, {0xA5, 4}, Words({700, 65535})}), WHOLE_BUFFER, true,
         [](ImageSnapshot& i) {
             // In the first run the reported state also becomes the wanted state. The codes are
             // copied as they are, one-shot codes and 255 included.
             ExpectOutputActual(i);
             i.outputSet = i.outputActual;
             i.pwmActual = {700, 65535};
             i.pwmSet = {700, 65535};
             i.firstRead = false;
         }},
        {"LaterStatusDoesNotSeed",
         Concat({{0xA1, 16}, OUTPUT_CODES, {0xA5, 4}, Words({700, 65535})}), WHOLE_BUFFER, false,
         [](ImageSnapshot& i) {
             // The same bytes as in the case before, but after the first read: only the reported
             // side changes, so commands already stored in outputSet and pwmSet are not
             // overwritten.
             ExpectOutputActual(i);
             i.pwmActual = {700, 65535};
         }},
        {"FirstStatusWithoutOutputsOrPwmEndsFirstReadUnseeded",
         {0xA0, 0x03, 0x01, 0x02, 0x03},
         WHOLE_BUFFER,
         true,
         [](ImageSnapshot& i) {
             // One run ends the first read whatever it contained, so outputs reported in a later
             // run no longer seed the wanted side.
             i.inputBits = {0x01, 0x02, 0x03};
             i.firstRead = false;
         }},
        {"FirstStatusOfUnknownBytesEndsFirstRead",
         {0xB0, 0xB1},
         WHOLE_BUFFER,
         true,
         [](ImageSnapshot& i) { i.firstRead = false; }},
        {"AllSixRecords",
         Concat({{0xA0, 3, 0x11, 0x22, 0x33},
                 {0xA1, 16},
                 OUTPUT_CODES,
                 {0xA2, 2, 0x55, 0xAA},
                 {0xA3, 20},
                 ANALOG_VALUES,
                 {0xA4, 1, 0x0C},
                 {0xA5, 4},
                 Words({1, 2})}),
         WHOLE_BUFFER, false,
         [](ImageSnapshot& i) {
             i.inputBits = {0x11, 0x22, 0x33};
             ExpectOutputActual(i);
             i.outputBits = {0x55, 0xAA};
             ExpectAnalog(i);
             i.dip = 0x0C;
             i.pwmActual = {1, 2};
         }},
        // The buffer bound: the vector holds exactly the buffer, so a read past it is a
        // sanitizer error, and a record that would run past it ends the run.
        {"ValuePastBufferEndsTheRun", Concat({{0xA4, 0x01, 0x05, 0xA3, 20}, Repeat(0x77, 5)}),
         WHOLE_BUFFER, false, [](ImageSnapshot& i) { i.dip = 5; }},
        {"LengthBeyondBufferReadsNoFurther",
         {0xA4, 0x01, 0x05, 0xA0, 0x03, 0x01},
         200,
         false,
         [](ImageSnapshot& i) { i.dip = 5; }},
        {"KnownTagAsLastBufferByte",
         {0xA4, 0x01, 0x05, 0xA0},
         200,
         false,
         [](ImageSnapshot& i) { i.dip = 5; }},
        {"DipValuePastBuffer",
         {0xA4, 0x01},
         200,
         true,
         [](ImageSnapshot& i) { i.firstRead = false; }},
        {"SkipFarPastBuffer", {0xA0, 0xFF, 0x01}, 200, false, [](ImageSnapshot&) {}},
        {"UnknownBytesUpToBuffer", {0xB0, 0xB1, 0xB2}, 200, false, [](ImageSnapshot&) {}},
        {"SeedingRecordPastBufferDoesNotSeed", Concat({{0xA1, 16}, Repeat(2, 15)}), 200, true,
         [](ImageSnapshot& i) { i.firstRead = false; }},
        {"ValueAfterRunInsideBufferIsCopied",
         // The run says 3 bytes; the rest of the record lies in the buffer and is taken.
         {0xA0, 0x03, 0x01, 0x00, 0x80},
         3,
         false,
         [](ImageSnapshot& i) {
             // The announced length limits where a further record may start, while the buffer size
             // limits what may be read. This record starts at 0, and its value bytes 2 to 4 lie
             // past the run's 3 bytes but inside the buffer's 5.
             i.inputBits = {0x01, 0x00, 0x80};
         }},
    };
    return cases;
}

// GoogleTest finds this overload through the type's namespace and prints the name instead of a
// dump of the object's bytes.
void PrintTo(const DecodeCase& c, std::ostream* out) {
    *out << c.name;
}

class DecodeStatusTest : public testing::TestWithParam<DecodeCase> {};

TEST_P(DecodeStatusTest, DecodesIntoTheImage) {
    const DecodeCase& c = GetParam();
    ImageOnly board;
    // Must come before the snapshot, so that the expected image starts from the same first-read
    // state.
    board.m_bFirstRead = c.firstRead;
    ImageSnapshot expected = Snapshot(board);
    c.expect(expected);

    // Exactly the buffer's bytes on the heap: the sanitizers see any read past them.
    const std::size_t bound = c.buffer.size();
    auto buffer = std::make_unique<std::uint8_t[]>(bound);
    std::copy(c.buffer.begin(), c.buffer.end(), buffer.get());
    // WHOLE_BUFFER stands for the buffer's own size. Other lengths go through unchanged, such as
    // 200 for a 6-byte buffer, where only the bound can stop the decoder.
    board.DecodeStatus(buffer.get(), c.length == WHOLE_BUFFER ? bound : c.length, bound);

    EXPECT_EQ(Snapshot(board), expected);
}

INSTANTIATE_TEST_SUITE_P(Runs, DecodeStatusTest, testing::ValuesIn(DecodeCases()),
                         [](const testing::TestParamInfo<DecodeCase>& info) {
                             // GoogleTest accepts only letters, digits and underscores here and
                             // needs each name to be unique, so case names must not contain
                             // spaces.
                             return info.param.name;
                         });

TEST(DecodeStatusTest, EmptyBufferReadsNothingAndEndsFirstRead) {
    ImageOnly board;
    // With a bound of 0 the pointer must not be followed at all, hence the null.
    board.DecodeStatus(nullptr, 0, 0);
    ImageSnapshot expected = NewImage();
    expected.firstRead = false;
    EXPECT_EQ(Snapshot(board), expected);
}

TEST(DecodeStatusTest, OnlyTheFirstRunSeeds) {
    ImageOnly board;
    const Bytes first = Concat({{0xA1, 16}, Repeat(2, 16), {0xA5, 4}, Words({5, 6})});
    board.DecodeStatus(first.data(), first.size(), first.size());
    const Bytes later = Concat({{0xA1, 16}, Repeat(50, 16), {0xA5, 4}, Words({7, 8})});
    board.DecodeStatus(later.data(), later.size(), later.size());

    // The wanted side keeps 2 and {5, 6} from the first run, while the reported side follows the
    // second with 50 and {7, 8}.
    ImageSnapshot expected = NewImage();
    expected.outputSet.fill(2);
    expected.pwmSet = {5, 6};
    expected.outputActual.fill(50);
    expected.pwmActual = {7, 8};
    expected.firstRead = false;
    EXPECT_EQ(Snapshot(board), expected);
}

// The output block with all wanted codes 1 and PWM 0.
const Bytes NEW_BLOCK = Concat({{0xA1, 0x10}, Repeat(1, 16), {0xA5, 0x04, 0, 0, 0, 0}});

// Fills the block with 0xEE first, so a byte that EncodeOutputs leaves unwritten shows up in the
// comparison. With replaceOneShot true the call also changes the board's wanted codes, so two
// calls in a row can give different blocks.
Bytes Encode(CIOBoard& board, bool replaceOneShot, std::uint32_t* replaced = nullptr) {
    Bytes block(OUTPUT_BLOCK_SIZE, 0xEE);
    const std::uint32_t mask = board.EncodeOutputs(block.data(), replaceOneShot);
    if (replaced != nullptr) {
        *replaced = mask;
    }
    return block;
}

TEST(EncodeOutputsTest, NewImageBlock) {
    for (bool replace : {false, true}) {
        ImageOnly board;
        // Starts with all bits set, so the 0 expected below must come from the call.
        std::uint32_t replaced = 0xFFFFFFFF;
        EXPECT_EQ(Encode(board, replace, &replaced), NEW_BLOCK) << "replace " << replace;
        EXPECT_EQ(replaced, 0U);
        EXPECT_EQ(Snapshot(board), NewImage());
    }
}

TEST(EncodeOutputsTest, PwmLittleEndian) {
    ImageOnly board;
    ASSERT_TRUE(board.SetPwm(0, 0x1234));
    ASSERT_TRUE(board.SetPwm(1, 65535));
    const Bytes block = Encode(board, false);
    // The PWM record begins at 18, after the outputs record of 2 + 16 bytes; 0x1234 goes out as 34
    // 12.
    EXPECT_EQ(Bytes(block.begin() + 18, block.end()), (Bytes{0xA5, 0x04, 0x34, 0x12, 0xFF, 0xFF}));
}

// Every code a wanted output may hold around the one-shot range, one per output.
const Bytes CODES = {1, 2, 50, 55, 99, 100, 101, 102, 103, 104, 105, 106, 107, 108, 255, 0};
// Outputs 6..13 (index 5..12) hold 100..107.
constexpr std::uint32_t ONESHOT_MASK = 0x1FE0;

// Writes straight into the wanted codes under the board's lock, so values such as 0, 99 and 108
// can be placed without passing a setter. The size is not checked: codes must hold no more than
// DIGITAL_OUTPUTS entries.
void StoreCodes(CIOBoard& board, const Bytes& codes) {
    std::lock_guard<std::mutex> lock(board.m_lock);
    std::copy(codes.begin(), codes.end(), board.m_pOutputSet.get());
}

Bytes WantedCodes(CIOBoard& board) {
    std::lock_guard<std::mutex> lock(board.m_lock);
    return Bytes(board.m_pOutputSet.get(), board.m_pOutputSet.get() + DIGITAL_OUTPUTS);
}

Bytes BlockCodes(const Bytes& block) {
    return Bytes(block.begin() + OUTPUT_BLOCK_CODES_OFFSET,
                 block.begin() + OUTPUT_BLOCK_CODES_OFFSET + DIGITAL_OUTPUTS);
}

// Bits 5 to 12 of the mask select the codes 100 to 107, which become DO_KEEP. Their neighbours, 99
// at index 4 and 108 at index 13, stay and so mark both edges of the range.
Bytes CodesAfterReplace() {
    Bytes codes = CODES;
    for (std::size_t i = 0; i < codes.size(); ++i) {
        if ((ONESHOT_MASK >> i) & 1U) {
            codes[i] = DO_KEEP;
        }
    }
    return codes;
}

// One mode of EncodeOutputs with its mask, the codes left in the image and the codes of the
// following block. The first block needs no field, since it must carry CODES in both modes.
struct EncodeCase {
    const char* name;
    bool replaceOneShot;
    std::uint32_t replaced; // mask the call returns
    Bytes wantedAfter;      // m_pOutputSet after the call
    Bytes secondBlockCodes; // what the next block carries
};

void PrintTo(const EncodeCase& c, std::ostream* out) {
    *out << c.name;
}

class EncodeOneShotTest : public testing::TestWithParam<EncodeCase> {};

// Replacement happens after the codes are put into the block, so a one-shot goes out once: index 5
// sends 100 in the first block and, in the replacing mode, 255 in the second.
TEST_P(EncodeOneShotTest, BlockCarriesCodesBeforeReplacement) {
    const EncodeCase& c = GetParam();
    ImageOnly board;
    StoreCodes(board, CODES);

    std::uint32_t replaced = 0;
    const Bytes first = Encode(board, c.replaceOneShot, &replaced);
    EXPECT_EQ(BlockCodes(first), CODES);
    EXPECT_EQ(replaced, c.replaced);
    EXPECT_EQ(WantedCodes(board), c.wantedAfter);
    EXPECT_EQ(BlockCodes(Encode(board, c.replaceOneShot)), c.secondBlockCodes);
}

INSTANTIATE_TEST_SUITE_P(Modes, EncodeOneShotTest,
                         testing::Values(EncodeCase{"KeepsOneShot", false, 0, CODES, CODES},
                                         EncodeCase{"ReplacesOneShot", true, ONESHOT_MASK,
                                                    CodesAfterReplace(), CodesAfterReplace()}),
                         [](const testing::TestParamInfo<EncodeCase>& info) {
                             return info.param.name;
                         });

TEST(RestoreOneShotTest, PutsBackWhereStillReplaced) {
    ImageOnly board;
    StoreCodes(board, CODES);
    std::uint32_t replaced = 0;
    // The block still holds the original codes, which makes it the source for the restore; the
    // image itself now has only DO_KEEP at those places.
    const Bytes block = Encode(board, true, &replaced);
    ASSERT_EQ(replaced, ONESHOT_MASK);

    // Meanwhile the window stores a new command for output 7 (index 6, was 101).
    {
        std::lock_guard<std::mutex> lock(board.m_lock);
        board.m_pOutputSet[6] = 50;
    }
    // An output gets its code back only while it still holds DO_KEEP. Index 5 returns from 255 to
    // 100, but index 6 now holds 50, and the newer command wins over the old 101.
    board.RestoreOneShot(block.data(), replaced);

    Bytes expected = CODES;
    expected[6] = 50;
    EXPECT_EQ(WantedCodes(board), expected);
    // The mended command goes out again and is then replaced as before.
    EXPECT_EQ(BlockCodes(Encode(board, true)), expected);
}

TEST(RestoreOneShotTest, RestoresOnlyTheOutputsOfTheMask) {
    ImageOnly board;
    StoreCodes(board, CODES);
    const Bytes block = Encode(board, true);
    constexpr std::uint32_t OUTPUT_6 = 1U << 5; // held 100
    // The block carries eight one-shot codes, but the mask names only bit 5: index 5 returns to
    // 100, and indexes 6 to 12 stay at DO_KEEP.
    board.RestoreOneShot(block.data(), OUTPUT_6);

    Bytes expected = CodesAfterReplace();
    expected[5] = 100;
    EXPECT_EQ(WantedCodes(board), expected);
}

} // namespace
