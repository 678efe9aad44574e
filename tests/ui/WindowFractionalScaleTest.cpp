// The window on a screen with one and a half times the pixels (a common fractional desktop
// scale): pictures and icons are drawn down smoothly from their 2x images to the screen's
// pixels, never scaled up from their 1x images.

#include "tests/ui/OpaquePixels.h"
#include "tests/ui/WindowTestFixture.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace {

// Before the test program's Qt application exists.
const bool g_scale = qputenv("QT_SCALE_FACTOR", "1.5");

constexpr qreal RATIO = 1.5;

QImage Argb(const QImage& image) {
    return image.convertToFormat(QImage::Format_ARGB32);
}

// The 2x image at `path`, drawn down smoothly to `size` device pixels.
QImage DrawnDown(const char* path, QSize size) {
    return Argb(QImage(QString::fromLatin1(path))
                    .scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
}

class WindowFractionalScale : public windowtest::WindowFixture<> {};

TEST_F(WindowFractionalScale, AnInputPictureIsDrawnDownFromItsTwiceSizeImage) {
    ASSERT_TRUE(g_scale);
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), RATIO);
    auto* label = qobject_cast<QLabel*>(W(IDC_INPUT_FIRST));
    ASSERT_NE(label, nullptr);
    const QPixmap shown = label->pixmap();
    EXPECT_EQ(shown.size(), QSize(36, 36)) << "the screen's own pixels";
    EXPECT_EQ(shown.deviceIndependentSize().toSize(), QSize(24, 24)) << "the picture's size";
    const QImage expected = DrawnDown(":/tarvex/di_off@2x.png", QSize(36, 36));
    const QImage shot = Argb(label->grab().toImage());
    ASSERT_EQ(shot.size(), expected.size());
    const windowtest::OpaqueComparison same =
        windowtest::CompareOpaquePixels(shot, QPoint(0, 0), expected);
    EXPECT_EQ(same.firstDifference, "");
    EXPECT_GT(same.compared, 36 * 36 / 4);
}

TEST_F(WindowFractionalScale, AnOutputIconIsDrawnDownFromItsTwiceSizeImage) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), RATIO);
    QWidget* button = W(CTarvexDlg::DoControlId(0));
    ASSERT_NE(button, nullptr);
    const QImage expected = DrawnDown(":/tarvex/do_unknown@2x.png", QSize(48, 48));
    const QImage shot = Argb(button->grab().toImage());
    // Where the button centres its 32x32 icon, in device pixels.
    QRect icon(QPoint(0, 0), QSize(32, 32));
    icon.moveCenter(button->rect().center());
    const QPoint at(qRound(icon.left() * RATIO), qRound(icon.top() * RATIO));
    ASSERT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(QRect(at, expected.size())));
    const windowtest::OpaqueComparison same = windowtest::CompareOpaquePixels(shot, at, expected);
    EXPECT_EQ(same.firstDifference, "");
    EXPECT_GT(same.compared, 48 * 48 / 2);
}

} // namespace
