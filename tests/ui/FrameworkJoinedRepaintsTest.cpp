// How a batch of changed controls goes to the window: rectangles side by side with nothing else
// between them join, another control between them or an opaque one beneath keeps them apart.

#include "platform/ui/JoinedRepaints.h"

#include <gtest/gtest.h>

namespace {

using uiwidgets::JoinedRepaints;
using uiwidgets::OtherControl;

// Feeds JoinedRepaints::Join small layouts in pixels and checks how many rectangles come back and
// where the joined one lies, so each expected union can be worked out by hand.
TEST(FrameworkJoinedRepaints, ARowOfChangedControlsIsOneRectangle) {
    JoinedRepaints join;
    const std::vector<QRect> row{{10, 10, 20, 15}, {35, 10, 20, 15}, {60, 10, 20, 15}};
    const std::vector<QRect> joined = join.Join(row, {});
    ASSERT_EQ(joined.size(), 1U);
    // The union runs from x 10 to 60 + 20 = 80, so it is 70 wide and takes in both 5 pixel gaps.
    EXPECT_EQ(joined[0], QRect(10, 10, 70, 15));
}

TEST(FrameworkJoinedRepaints, AGridOfChangedControlsIsOneRectangle) {
    JoinedRepaints join;
    const std::vector<QRect> grid{
        {10, 10, 20, 15}, {40, 10, 20, 15}, {10, 30, 20, 15}, {40, 30, 20, 15}};
    const std::vector<QRect> joined = join.Join(grid, {});
    ASSERT_EQ(joined.size(), 1U);
    // The far corner is at 40 + 20 = 60 and 30 + 15 = 45; less the origin at 10 that leaves 50 by
    // 35.
    EXPECT_EQ(joined[0], QRect(10, 10, 50, 35));
}

TEST(FrameworkJoinedRepaints, AControlBetweenThemKeepsThemApart) {
    JoinedRepaints join;
    const std::vector<QRect> row{{10, 10, 20, 15}, {60, 10, 20, 15}};
    // The label fills x 35 to 54, inside the gap from 30 to 59, so a union of the two would cover
    // it.
    const std::vector<OtherControl> label{{QRect(35, 12, 20, 8), false}};
    const std::vector<QRect> joined = join.Join(row, label);
    ASSERT_EQ(joined.size(), 2U);
    EXPECT_EQ(joined[0], row[0]);
    EXPECT_EQ(joined[1], row[1]);
}

TEST(FrameworkJoinedRepaints, AGroupBoxAroundThemJoinsThemButAnOpaqueOneDoesNot) {
    const std::vector<QRect> row{{10, 10, 20, 15}, {35, 10, 20, 15}};
    JoinedRepaints box;
    EXPECT_EQ(box.Join(row, {{QRect(0, 0, 100, 50), false}}).size(), 1U);
    JoinedRepaints opaque;
    EXPECT_EQ(opaque.Join(row, {{QRect(0, 0, 100, 50), true}}).size(), 2U);
}

TEST(FrameworkJoinedRepaints, AControlCoveringOnlyPartOfTheJoinKeepsThemApart) {
    JoinedRepaints join;
    // Joined, the two would reach x 55, while the box below ends at x 32: it meets the union
    // without holding it.
    const std::vector<QRect> row{{10, 10, 20, 15}, {35, 10, 20, 15}};
    // A box that holds the first control but not the second.
    EXPECT_EQ(join.Join(row, {{QRect(0, 0, 32, 50), false}}).size(), 2U);
}

TEST(FrameworkJoinedRepaints, TheSameQuestionGetsTheSameAnswerAndANewOneANewAnswer) {
    JoinedRepaints join;
    const std::vector<QRect> row{{10, 10, 20, 15}, {35, 10, 20, 15}};
    EXPECT_EQ(join.Join(row, {}).size(), 1U);
    EXPECT_EQ(join.Join(row, {}).size(), 1U);
    // Only the list of other controls differs from the calls above, so an answer kept for the row
    // alone would wrongly give 1 here.
    EXPECT_EQ(join.Join(row, {{QRect(31, 10, 3, 3), false}}).size(), 2U);
    const std::vector<QRect> moved{{10, 10, 20, 15}, {35, 40, 20, 15}};
    const std::vector<QRect> joined = join.Join(moved, {});
    ASSERT_EQ(joined.size(), 1U);
    // Right and bottom edges are both at 55, so the union is 45 by 45, empty corners included.
    EXPECT_EQ(joined[0], QRect(10, 10, 45, 45));
}

} // namespace
