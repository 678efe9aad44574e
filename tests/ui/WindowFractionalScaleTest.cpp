// Second reading of the 2x pictures: a screen at one and a half times the pixels (a common
// fractional desktop scale) gets which image?

#include "tests/ui/WindowTestFixture.h"

#include <QLabel>

#include <cstdio>

namespace {

const bool g_scale = qputenv("QT_SCALE_FACTOR", "1.5");

class WindowFractionalScale : public windowtest::WindowFixture<> {};

TEST_F(WindowFractionalScale, AnInputPictureComesFromTheSharperImage) {
    ASSERT_TRUE(g_scale);
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), 1.5);
    auto* label = qobject_cast<QLabel*>(W(IDC_INPUT_FIRST));
    ASSERT_NE(label, nullptr);
    const QPixmap shown = label->pixmap();
    std::printf("shown pixmap %dx%d at ratio %.1f; grab %dx%d\n", shown.width(), shown.height(),
                shown.devicePixelRatio(), label->grab().width(), label->grab().height());
    // 24x24 drawn over 36x36 device pixels: scaled up from the 24x24 image, or down from 48x48.
    EXPECT_GT(shown.width(), 24);
}

} // namespace
