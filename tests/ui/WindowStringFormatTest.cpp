// StringFormat: the text printf would give, whatever its length against the first buffer
// (twice the format's length plus 50) and its doublings.

#include "ui/StringFormat.h"

#include <gtest/gtest.h>

#include <ostream>

#include <algorithm>
#include <cstddef>
#include <string>

namespace {

// "%s" gives a first buffer of 54 characters: 53 fit with the terminating zero, 54 do not.
constexpr std::size_t FIRST_FIT = 53;

struct LengthCase {
    const char* name;
    std::size_t length;
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of
// LengthCase; without it a failure would show the raw bytes of the struct.
void PrintTo(const LengthCase& c, std::ostream* os) {
    *os << c.name;
}

class StringFormatLength : public testing::TestWithParam<LengthCase> {};

TEST_P(StringFormatLength, GivesTheWholeTextCutToItsLength) {
    const std::string text(GetParam().length, 'x');
    // The format is always two characters, so the first buffer stays at 2 * 2 + 50 = 54 and the
    // argument alone decides how often it must double.
    const std::string result = StringFormat("%s", text.c_str());
    EXPECT_EQ(result, text);
    EXPECT_EQ(result.size(), GetParam().length);
}

// With the terminating zero, 53 characters fill the 54 exactly and 54 need one doubling to 108.
// 106 characters need 107 and still fit there, while 100000 take eleven doublings, to 110592.
INSTANTIATE_TEST_SUITE_P(Lengths, StringFormatLength,
                         testing::Values(LengthCase{"Empty", 0}, LengthCase{"One", 1},
                                         LengthCase{"FillsFirstBuffer", FIRST_FIT},
                                         LengthCase{"OneOverFirstBuffer", FIRST_FIT + 1},
                                         LengthCase{"OneDoubling", 2 * FIRST_FIT},
                                         LengthCase{"ManyDoublings", 100000}),
                         [](const testing::TestParamInfo<LengthCase>& info) {
                             return std::string(info.param.name);
                         });

// The text is the expected result and also the source of the test's name, so it must differ from
// case to case.
struct AddressCase {
    int fields[4];
    const char* text;
};

void PrintTo(const AddressCase& c, std::ostream* os) {
    *os << c.text;
}

class StringFormatAddress : public testing::TestWithParam<AddressCase> {};

TEST_P(StringFormatAddress, DottedWithoutLeadingZeros) {
    const AddressCase& c = GetParam();
    EXPECT_EQ(StringFormat("%d.%d.%d.%d", c.fields[0], c.fields[1], c.fields[2], c.fields[3]),
              c.text);
}

INSTANTIATE_TEST_SUITE_P(Addresses, StringFormatAddress,
                         testing::Values(AddressCase{{192, 168, 110, 77}, "192.168.110.77"},
                                         AddressCase{{10, 0, 0, 5}, "10.0.0.5"},
                                         AddressCase{{0, 0, 0, 0}, "0.0.0.0"},
                                         AddressCase{{255, 255, 255, 255}, "255.255.255.255"},
                                         AddressCase{{127, 0, 0, 1}, "127.0.0.1"}),
                         [](const testing::TestParamInfo<AddressCase>& info) {
                             std::string name = info.param.text;
                             std::replace(name.begin(), name.end(), '.', '_');
                             return name;
                         });

TEST(StringFormat, MixedConversions) {
    // The argument is unsigned to match %u, as printf conversions require.
    EXPECT_EQ(StringFormat("BOOT_STATUS_RUNNING: %u", 41u), "BOOT_STATUS_RUNNING: 41");
    EXPECT_EQ(StringFormat("FW: %s  ,  HW: %s", "V1.0", "REV B"), "FW: V1.0  ,  HW: REV B");
    EXPECT_EQ(StringFormat("no conversions"), "no conversions");
}

TEST(StringFormat, LongFormatAndLongArgumentTogether) {
    // The first buffer follows the format's length: a long format with an even longer argument.
    const std::string format = std::string(300, 'f') + "%s";
    // The format has 302 characters, so the first buffer is 2 * 302 + 50 = 654. The result needs
    // 5301 with its zero, which takes four doublings: 1308, 2616, 5232, 10464.
    const std::string argument(5000, 'a');
    EXPECT_EQ(StringFormat(format.c_str(), argument.c_str()), std::string(300, 'f') + argument);
}

} // namespace
