// The window on a screen with twice the pixels (QT_SCALE_FACTOR=2): the input pictures and the
// output icons are drawn from their 2x images, pixel for pixel, never scaled up from 1x.

#include "tests/ui/OpaquePixels.h"
#include "tests/ui/WindowTestFixture.h"
#include "ui/AboutDlg.h"

#include <QImage>
#include <QLabel>
#include <QPixmap>

namespace {

// Before the test program's Qt application exists.
const bool g_doubleScale = qputenv("QT_SCALE_FACTOR", "2");

constexpr qreal DOUBLE = 2.0;

class WindowScale : public windowtest::WindowFixture<> {
protected:
    // What the widget shows, in device pixels.
    QImage Shot(int id) {
        QWidget* widget = W(id);
        EXPECT_NE(widget, nullptr);
        return widget != nullptr ? widget->grab().toImage().convertToFormat(QImage::Format_ARGB32)
                                 : QImage();
    }
    static QImage Source(const char* path) {
        return QImage(QString::fromLatin1(path)).convertToFormat(QImage::Format_ARGB32);
    }
};

TEST_F(WindowScale, AnInputPictureIsItsTwiceSizeImagePixelForPixel) {
    ASSERT_TRUE(g_doubleScale);
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), DOUBLE);
    const QImage source = Source(":/tarvex/di_off@2x.png");
    ASSERT_EQ(source.size(), QSize(48, 48));
    const QImage shot = Shot(IDC_INPUT_FIRST);
    ASSERT_EQ(shot.size(), source.size()) << "the picture's own size, at twice the pixels";
    for (int y = 0; y < source.height(); ++y) {
        for (int x = 0; x < source.width(); ++x) {
            ASSERT_EQ(shot.pixel(x, y), source.pixel(x, y)) << x << "," << y;
        }
    }
}

TEST_F(WindowScale, AnOutputIconIsItsTwiceSizeImagePixelForPixel) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), DOUBLE);
    const QImage source = Source(":/tarvex/do_unknown@2x.png");
    ASSERT_EQ(source.size(), QSize(64, 64));
    QWidget* button = W(CTarvexDlg::DoControlId(0));
    ASSERT_NE(button, nullptr);
    const QImage shot = Shot(CTarvexDlg::DoControlId(0));
    // Where the button centres its 32x32 icon, in device pixels.
    QRect icon(QPoint(0, 0), QSize(32, 32));
    icon.moveCenter(button->rect().center());
    const QPoint at = icon.topLeft() * 2;
    ASSERT_TRUE(QRect(QPoint(0, 0), shot.size()).contains(QRect(at, source.size())));
    // The opaque pixels of the icon come through unchanged; its soft edges lie over the face.
    const windowtest::OpaqueComparison same = windowtest::CompareOpaquePixels(shot, at, source);
    EXPECT_EQ(same.firstDifference, "");
    EXPECT_GT(same.compared, 64 * 64 / 2);
}

// The application icon has no 32x32 image: at twice the pixels the About box shows its 64x64
// image as it is, not its 48x48 one scaled to 32 and up again.
TEST_F(WindowScale, TheAboutBoxIconIsItsLargestImagePixelForPixel) {
    ASSERT_DOUBLE_EQ(qApp->devicePixelRatio(), DOUBLE);
    CAboutDlg about;
    ASSERT_TRUE(about.Create());
    QLabel* icon = nullptr;
    for (QLabel* label : about.GetSafeHwnd()->findChildren<QLabel*>()) {
        if (!label->pixmap().isNull()) {
            icon = label;
        }
    }
    ASSERT_NE(icon, nullptr);
    EXPECT_EQ(icon->pixmap().size(), QSize(64, 64));
    const QImage source = Source(":/tarvex/tarvex_64.png");
    ASSERT_EQ(source.size(), QSize(64, 64));
    const QImage shot = icon->grab().toImage().convertToFormat(QImage::Format_ARGB32);
    ASSERT_GE(shot.width(), source.width());
    const windowtest::OpaqueComparison same =
        windowtest::CompareOpaquePixels(shot, QPoint(0, 0), source);
    EXPECT_EQ(same.firstDifference, "");
    EXPECT_GT(same.compared, 64 * 64 / 4);
    about.DestroyWindow();
}

} // namespace
