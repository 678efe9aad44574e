// The dialog follows the desktop: its font takes the desktop's font size (and with it every
// dialog unit, so the whole window scales), and read-only edits follow a theme change.

#include "tests/ui/FrameworkTestDialog.h"

#include <QLineEdit>
#include <QPalette>

namespace frameworktest {
namespace {

// Puts the application's font or palette back at the end of a test.
struct RestoreDesktop {
    QFont font = QApplication::font();
    QPalette palette = QApplication::palette();
    ~RestoreDesktop() {
        QApplication::setFont(font);
        QApplication::setPalette(palette);
    }
};

struct FontCase {
    const char* name;
    unsigned nTemplate;
    int desktopPoints;
    double dialogPoints;
};

class DialogFont : public ::testing::TestWithParam<FontCase> {};

TEST_P(DialogFont, FollowsTheDesktopsFontSize) {
    const FontCase& c = GetParam();
    const RestoreDesktop restore;
    QFont desktop = QApplication::font();
    desktop.setPointSize(c.desktopPoints);
    QApplication::setFont(desktop);
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    CTestDlg dlg(c.nTemplate);
    ASSERT_TRUE(dlg.Create());
    EXPECT_DOUBLE_EQ(dlg.GetSafeHwnd()->font().pointSizeF(), c.dialogPoints);
    EXPECT_EQ(dlg.GetSafeHwnd()->font().family(), desktop.family());
    dlg.DestroyWindow();
}

INSTANTIATE_TEST_SUITE_P(Framework, DialogFont,
                         ::testing::Values(FontCase{"Desktop8", IDD_TEST, 8, 8.0},
                                           FontCase{"Desktop12", IDD_TEST, 12, 12.0},
                                           FontCase{"Desktop10", IDD_TEST, 10, 10.0},
                                           FontCase{"BigTemplateDesktop12", IDD_BIG_FONT, 12,
                                                    24.0}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(FrameworkDesktop, ALargerDesktopFontScalesTheWholeWindow) {
    const RestoreDesktop restore;
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    const auto measure = [&](int points) {
        QFont desktop = QApplication::font();
        desktop.setPointSize(points);
        QApplication::setFont(desktop);
        CTestDlg dlg;
        EXPECT_TRUE(dlg.Create());
        const QSize window = dlg.GetSafeHwnd()->size();
        const QRect edit = Widget(dlg, IDC_TEXT)->geometry();
        dlg.DestroyWindow();
        return std::make_pair(window, edit);
    };
    const auto [small, smallEdit] = measure(8);
    const auto [large, largeEdit] = measure(16);
    // Twice the font is about twice every dialog unit (font metrics round a little).
    EXPECT_NEAR(large.width(), 2 * small.width(), small.width() / 5);
    EXPECT_NEAR(large.height(), 2 * small.height(), small.height() / 5);
    EXPECT_NEAR(largeEdit.x(), 2 * smallEdit.x(), smallEdit.x() / 5 + 1);
    EXPECT_NEAR(largeEdit.width(), 2 * smallEdit.width(), smallEdit.width() / 5);
}

TEST_F(FrameworkDialog, AReadOnlyEditFollowsAThemeChange) {
    const RestoreDesktop restore;
    auto* edit = qobject_cast<QLineEdit*>(W(IDC_TEXT));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isReadOnly());
    EXPECT_EQ(edit->palette().color(QPalette::Base),
              QApplication::palette().color(QPalette::Window));

    QPalette dark = QApplication::palette();
    const QColor window(40, 44, 52);
    const QColor text(230, 230, 230);
    dark.setColor(QPalette::Window, window);
    dark.setColor(QPalette::Text, text);
    dark.setColor(QPalette::Base, QColor(20, 20, 24));
    QApplication::setPalette(dark);
    Pump();
    EXPECT_EQ(edit->palette().color(QPalette::Base), window);
    EXPECT_EQ(edit->palette().color(QPalette::Text), text);
    // An edit the operator types in keeps the theme's own field colour.
    auto* number = qobject_cast<QLineEdit*>(W(IDC_NUMBER));
    ASSERT_NE(number, nullptr);
    EXPECT_EQ(number->palette().color(QPalette::Base), QColor(20, 20, 24));
}

} // namespace
} // namespace frameworktest
