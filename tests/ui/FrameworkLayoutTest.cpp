// Layout of a dialog built from its template: dialog units, places, stacking, tab order,
// pictures.

#include "platform/ui/DigitRun.h"
#include "tests/ui/FrameworkTestDialog.h"

#include <QFontMetrics>
#include <QGlyphRun>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProxyStyle>
#include <QStyle>
#include <QStyleFactory>

#include <algorithm>
#include <cmath>
#include <set>
#include <utility>

namespace frameworktest {
namespace {

// What the dialog units of a font should be, worked out here independently.
struct ExpectedUnits {
    int baseX;
    int baseY;
    // A horizontal unit is a quarter of baseX, and adding 2 before the division rounds to the
    // nearest pixel: 5 units at baseX 7 are 37 / 4 = 9 for 8.75.
    int X(int units) const { return (units * baseX + 2) / 4; }
    // A vertical unit is an eighth of baseY, rounded the same way by adding 4: 13 units at baseY
    // 15 are 199 / 8 = 24 for 24.375.
    int Y(int units) const { return (units * baseY + 4) / 8; }
};

// Measures the 52 letters as one run and divides by 52, so a run of 385 pixels averages 7.4 and
// gives 8.
int AverageWidthRoundedUp(const QFont& font) {
    const double width = QFontMetrics(font).horizontalAdvance(
        QStringLiteral("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz"));
    return static_cast<int>(std::ceil(width / 52.0));
}

// The average width is rounded up, not to the nearest pixel: rounded down, a font's texts get
// less room than the template gives them and clip (DejaVu Sans at 9 pt, 7.4 px, would get 7).
// A font the desktop has scaled from the template's size gets at least the template size's
// units in the same proportion, as a font's width does not grow exactly with its size.
ExpectedUnits UnitsOf(const QFont& font, int templatePoints) {
    QFont designed = font;
    designed.setPointSize(templatePoints);
    // Scales the rounded-up average of the template's size by real size over template size and
    // rounds up again: 7 pixels at 8 points, shown at 10 points, are 8.75 and so 9.
    const int proportional = static_cast<int>(
        std::ceil(AverageWidthRoundedUp(designed) * font.pointSizeF() / templatePoints));
    // The larger of the two widths counts, while the height comes straight from the real font and
    // is not scaled from the template.
    return {std::max(AverageWidthRoundedUp(font), proportional), QFontMetrics(font).height()};
}

TEST(FrameworkLayout, DialogUnitsComeFromTheDialogFontsOwnMetrics) {
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    std::vector<ExpectedUnits> seen;
    // The second value of a pair has to repeat the point size in that dialog's template, since
    // UnitsOf works out the proportional width from it.
    for (const auto& [nID, templatePoints] :
         {std::pair{IDD_TEST, 8}, std::pair{IDD_BIG_FONT, 16}}) {
        CTestDlg dlg(nID);
        ASSERT_TRUE(dlg.Create());
        const ExpectedUnits expected = UnitsOf(dlg.GetSafeHwnd()->font(), templatePoints);
        EXPECT_EQ(dlg.GetDialogUnits().baseX, expected.baseX) << nID;
        EXPECT_EQ(dlg.GetDialogUnits().baseY, expected.baseY) << nID;
        // 260 by 130 is the template's client size in dialog units, and the four numbers in the
        // next check are the place of IDC_NUMBER, so a changed template has to be followed here.
        EXPECT_EQ(dlg.GetSafeHwnd()->size(), QSize(expected.X(260), expected.Y(130))) << nID;
        EXPECT_EQ(Widget(dlg, IDC_NUMBER)->geometry(),
                  QRect(expected.X(40), expected.Y(5), expected.X(40), expected.Y(13)))
            << nID;
        seen.push_back(expected);
    }
    // A larger font makes larger units: the font decides, not a fixed scale.
    EXPECT_GT(seen[1].baseX, seen[0].baseX);
    EXPECT_GT(seen[1].baseY, seen[0].baseY);
}

TEST_F(FrameworkDialog, EveryControlStandsWhereItsTemplateSaysPicturesAtTheirOwnSize) {
    const ExpectedUnits units = UnitsOf(dlg.GetSafeHwnd()->font(), 8);
    for (const ControlTemplate& t : TestControls()) {
        // By Windows convention IDC_STATIC is shared by controls that are not looked up, so it
        // cannot lead to one particular widget.
        if (t.nID == IDC_STATIC) {
            continue;
        }
        // The template's size holds for ordinary controls only; a picture control keeps its
        // template position but takes its size in pixels from the picture.
        QSize size(units.X(t.cx), units.Y(t.cy));
        if (t.kind == ControlKind::BitmapStatic) {
            size = QSize(BITMAP_SIZE, BITMAP_SIZE);
        } else if (t.kind == ControlKind::IconStatic) {
            size = QSize(ICON_SIZE, ICON_SIZE);
        }
        EXPECT_EQ(W(t.nID)->geometry(), QRect(QPoint(units.X(t.x), units.Y(t.y)), size)) << t.nID;
    }
}

TEST_F(FrameworkDialog, OnCreateComesBeforeTheControlsAndOnInitDialogAfterThem) {
    // Comparing the whole list, not just its order, also catches a handler that runs twice.
    EXPECT_EQ(dlg.lifecycle, (std::vector<std::string>{"create", "init"}));
    EXPECT_FALSE(dlg.bControlsExistedAtCreate);
    // OnInitDialog returned true: the framework focused the first tab stop.
    EXPECT_EQ(FocusedId(dlg), IDC_NUMBER);
}

TEST_F(FrameworkDialog, TabVisitsTheTabStopsInCreationOrderAndNeverARadio) {
    std::vector<int> expected;
    for (const ControlTemplate& t : TestControls()) {
        if ((t.style & WS_TABSTOP) != 0) {
            expected.push_back(t.nID);
        }
    }
    expected.push_back(expected.front()); // and round again
    // The walk starts from the focus the dialog set when it was created, so no first click or key
    // is needed.
    std::vector<int> visited{FocusedId(dlg)};
    // Starts at 1 because the first stop is already noted. With n tab stops this presses Tab n
    // times, and the last press has to come round to the first stop.
    for (std::size_t i = 1; i < expected.size(); ++i) {
        // The key has to go to whichever widget has the focus now, as the focus moves with each
        // press.
        QTest::keyClick(dlg.GetSafeHwnd()->focusWidget(), Qt::Key_Tab);
        visited.push_back(FocusedId(dlg));
    }
    EXPECT_EQ(visited, expected);
    for (int radio : {IDC_A, IDC_B, IDC_C, IDC_X, IDC_Y}) {
        // A radio that carried WS_TABSTOP in the template would slip into the expected list above
        // and pass there, so radios are ruled out separately.
        EXPECT_EQ(std::count(visited.begin(), visited.end(), radio), 0) << radio;
    }
}

TEST_F(FrameworkDialog, TheFirstControlLiesOnTopAndGroupBoxesLieBelowEverything) {
    QWidget* window = dlg.GetSafeHwnd();
    const QRect under = W(IDC_UNDER)->geometry();
    // Without an overlap the next check would say nothing about stacking.
    ASSERT_TRUE(W(IDC_TOP)->geometry().intersects(under));
    // Two pixels inside the lower control's corner, a point that IDC_TOP has to cover as well for
    // this to hold.
    EXPECT_EQ(window->childAt(under.topLeft() + QPoint(2, 2)), W(IDC_TOP));

    const QGroupBox* box = window->findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    for (int radio : {IDC_A, IDC_B, IDC_X}) {
        ASSERT_TRUE(box->geometry().contains(W(radio)->geometry()));
        QWidget* hit = window->childAt(W(radio)->geometry().center());
        // childAt returns the deepest widget at the point, so a part inside the radio counts as
        // hitting the radio.
        EXPECT_TRUE(hit == W(radio) || W(radio)->isAncestorOf(hit)) << radio;
    }
}

TEST_F(FrameworkDialog, AnIconButtonDrawsItsIconAtFullSizeAndNoText) {
    auto* button = dlg.GetDlgItemAs<CButton>(IDC_ICON_BUTTON);
    ASSERT_NE(button, nullptr);
    button->SetIcon(LoadIcon(IDI_BLUE));
    QWidget* widget = W(IDC_ICON_BUTTON);
    QImage image(widget->size(), QImage::Format_ARGB32);
    widget->render(&image);

    QRect blue;
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            if (QColor(image.pixel(x, y)) == BLUE) {
                // Grows the bounding rectangle of the pixels that have exactly the icon's colour;
                // it starts null, so the first match sets it.
                blue |= QRect(x, y, 1, 1);
            }
        }
    }
    // All 32 columns (the button may be a pixel shorter than the icon), and nothing drawn
    // over the icon.
    EXPECT_EQ(blue.width(), ICON_SIZE);
    // Two rows may be lost at the button's edges: a button 31 pixels high has to show at least 29
    // blue rows.
    EXPECT_GE(blue.height(), std::min(ICON_SIZE, widget->height()) - 2);
    // The bounding rectangle alone would not notice a hole, so the pixels inside it are checked
    // one by one: text or a focus mark over the icon fails here.
    for (int y = blue.top(); y <= blue.bottom(); ++y) {
        for (int x = blue.left(); x <= blue.right(); ++x) {
            ASSERT_EQ(QColor(image.pixel(x, y)), BLUE) << x << "," << y;
        }
    }
}

// Counts the paint events of one widget.
class PaintCounter : public QObject {
public:
    // Qt drops the filter when this object is destroyed, so a counter on the stack may go before
    // the widget it watches.
    explicit PaintCounter(QWidget* widget) { widget->installEventFilter(this); }
    int paints = 0;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        if (event->type() == QEvent::Paint) {
            ++paints;
        }
        // Passes the event on, as counting must not keep the widget from painting.
        return QObject::eventFilter(watched, event);
    }
};

// One control with two different pictures for it; bIcon tells whether they are icons for a button
// or bitmaps for the static control.
struct PictureCase {
    const char* name;
    int nID;
    unsigned first;
    unsigned second;
    bool bIcon;
    // GoogleTest finds this by argument-dependent lookup and prints the case's name instead of its
    // raw bytes.
    friend void PrintTo(const PictureCase& c, std::ostream* os) { *os << c.name; }
};

class SamePicture : public FrameworkDialog, public ::testing::WithParamInterface<PictureCase> {};

TEST_P(SamePicture, SettingThePictureItAlreadyShowsDoesNotRepaint) {
    const PictureCase& c = GetParam();
    auto set = [&](unsigned nResource) {
        if (c.bIcon) {
            dlg.GetDlgItemAs<CButton>(c.nID)->SetIcon(LoadIcon(nResource));
        } else {
            // The bitmap branch goes through the dialog's member and ignores nID, so a bitmap case
            // has to name the control that this member stands for, or the counter watches the
            // wrong widget.
            dlg.m_stBitmap.SetBitmap(LoadBitmap(nResource));
        }
    };
    PaintCounter counter(W(c.nID));
    set(c.first);
    // The control paints its own background, so only its own repaint reaches it.
    W(c.nID)->update();
    ASSERT_TRUE(WaitFor([&] { return counter.paints > 0; }));
    // Lets paints that are still queued arrive before the count returns to zero; a late one would
    // otherwise be blamed on the repeated picture.
    Pump();
    counter.paints = 0;

    set(c.first); // a new handle of the same picture
    set(c.first);
    Pump();
    EXPECT_EQ(counter.paints, 0);

    set(c.second);
    // The counterpart of the zero above: a control that never repainted would pass that check, so
    // a different picture has to bring a paint.
    EXPECT_TRUE(WaitFor([&] { return counter.paints > 0; }));
}

// The last argument turns the name into the test's suffix, so names have to be unique and made of
// letters, digits or underscores.
INSTANTIATE_TEST_SUITE_P(
    Framework, SamePicture,
    ::testing::Values(PictureCase{"BitmapStatic", IDC_BITMAP, IDB_GREEN, IDB_RED, false},
                      PictureCase{"IconButton", IDC_ICON_BUTTON, IDI_BLUE, IDI_YELLOW, true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameworkDialog, ABitmapStaticTakesTheSizeOfEveryBitmapItIsGiven) {
    QImage big(40, 30, QImage::Format_ARGB32);
    big.fill(RED);
    // The folder and the picture in it are deleted at the end of this test, so IDB_BIG cannot be
    // loaded from its path afterwards.
    QTemporaryDir dir;
    const QString path = dir.filePath("big.png");
    ASSERT_TRUE(big.save(path, "PNG"));
    constexpr unsigned IDB_BIG = 5100;
    Resources::RegisterBitmap(IDB_BIG, path.toStdString());
    const BitmapHandle previous = dlg.m_stBitmap.SetBitmap(LoadBitmap(IDB_BIG));
    EXPECT_NE(previous, nullptr);
    EXPECT_EQ(W(IDC_BITMAP)->size(), QSize(40, 30));
    // A second change of size, so a control that adapts only to its first new bitmap fails.
    dlg.m_stBitmap.SetBitmap(LoadBitmap(IDB_GREEN));
    EXPECT_EQ(W(IDC_BITMAP)->size(), QSize(BITMAP_SIZE, BITMAP_SIZE));
}

TEST_F(FrameworkDialog, LabelsHideTheirMnemonicMarkUnlessNoPrefix) {
    CTestDlg child(IDD_CHILD);
    ASSERT_TRUE(child.Create());
    // Labels of both dialogs go into one set, where a repeated text counts once; the checks below
    // therefore ask only whether a text occurs.
    std::set<QString> texts;
    for (const QLabel* label : dlg.GetSafeHwnd()->findChildren<QLabel*>()) {
        texts.insert(label->text());
    }
    for (const QLabel* label : child.GetSafeHwnd()->findChildren<QLabel*>()) {
        texts.insert(label->text());
    }
    // The comparison is exact, so a label that still held its mnemonic mark would not be found
    // under this text.
    EXPECT_EQ(texts.count(QStringLiteral("Number")), 1U);
    EXPECT_EQ(texts.count(QStringLiteral("Tarvex & Co")), 1U);
}

TEST(FrameworkLayout, CheckAndRadioIndicatorsFitControlsShorterThanQtsIndicator) {
    constexpr unsigned IDD_SHORT = 9200;
    constexpr int IDC_SHORT_RADIO = 400;
    constexpr int IDC_SHORT_CHECK = 401;
    // The dialog font follows the desktop's: at a desktop font of 8 points these controls are
    // 8 and 9 dialog units high, shorter than Qt's indicators.
    const QFont desktop = QApplication::font();
    // Puts the desktop font back on any way out, a failed ASSERT included. It is declared before
    // the dialog and so destroyed after it, which means the font changes back only once the dialog
    // is gone.
    struct RestoreFont {
        QFont font;
        ~RestoreFont() { QApplication::setFont(font); }
    } restore{desktop};
    QFont small = desktop;
    small.setPointSize(8);
    // Has to come before Create, since the dialog takes its font, and with it its control heights,
    // from the desktop's.
    QApplication::setFont(small);
    Resources::RegisterDialog(
        {IDD_SHORT,
         "Short",
         100,
         40,
         "MS Shell Dlg",
         8,
         WS_CAPTION,
         {{ControlKind::RadioButton, IDC_SHORT_RADIO, "ON/OFF", 5, 5, 56, 8, WS_GROUP},
          {ControlKind::CheckBox, IDC_SHORT_CHECK, "1", 5, 20, 17, 9, WS_TABSTOP}}});
    ScriptedModalHost host;
    ScopedModalHost scoped(host);
    CTestDlg dlg(IDD_SHORT);
    ASSERT_TRUE(dlg.Create());
    struct Case {
        int nID;
        QStyle::PixelMetric width;
        QStyle::PixelMetric height;
    };
    for (const Case& c :
         {Case{IDC_SHORT_RADIO, QStyle::PM_ExclusiveIndicatorWidth,
               QStyle::PM_ExclusiveIndicatorHeight},
          Case{IDC_SHORT_CHECK, QStyle::PM_IndicatorWidth, QStyle::PM_IndicatorHeight}}) {
        QWidget* widget = Widget(dlg, c.nID);
        // Two pixels less than the control's height: at baseY 15, 8 units are 124 / 8 = 15 pixels,
        // which leaves room for 13.
        const int room = widget->height() - 2;
        // The application's style is asked first to prove the premise: if its indicator already
        // fitted, the checks on the widget's own style would show nothing.
        ASSERT_GT(QApplication::style()->pixelMetric(c.height, nullptr, widget), room)
            << "Qt's own indicator would be clipped here";
        EXPECT_LE(widget->style()->pixelMetric(c.height, nullptr, widget), room) << c.nID;
        EXPECT_LE(widget->style()->pixelMetric(c.width, nullptr, widget), room) << c.nID;
    }
}

// How many pixels of one colour an image holds in each row, top to bottom.
std::vector<int> RowCounts(const QImage& image, QColor colour) {
    std::vector<int> rows;
    for (int y = 0; y < image.height(); ++y) {
        int n = 0;
        for (int x = 0; x < image.width(); ++x) {
            // Only exact matches count, so a blended edge pixel is left out.
            n += QColor(image.pixel(x, y)) == colour ? 1 : 0;
        }
        rows.push_back(n);
    }
    return rows;
}

TEST_F(FrameworkDialog, AVerticalBarFillsFromTheBottomInsideItsFrameAndNotAtAllWhenEmpty) {
    const QColor bar(255, 0, 10);
    dlg.m_progBar.SetBarColor(RGB(255, 0, 10));
    dlg.m_progBar.SetRange(0, 10000);
    QWidget* widget = W(IDC_BAR);
    QImage image(widget->size(), QImage::Format_ARGB32);
    // Moves the bar to a position, draws it and returns the numbers of the rows that hold any bar
    // colour. The image is shared with the test body and keeps the last drawing after the call.
    auto filledRows = [&](int pos) {
        dlg.m_progBar.SetPos(pos);
        // Cleared before each drawing, so that no row of an earlier bar is counted again.
        image.fill(Qt::black);
        widget->render(&image);
        const std::vector<int> rows = RowCounts(image, bar);
        std::vector<int> filled;
        for (int y = 0; y < static_cast<int>(rows.size()); ++y) {
            if (rows[static_cast<std::size_t>(y)] > 0) {
                filled.push_back(y);
            }
        }
        return filled;
    };
    EXPECT_TRUE(filledRows(0).empty());
    const std::vector<int> half = filledRows(5000);
    ASSERT_FALSE(half.empty());
    // A frame of 2 pixels above and below leaves height - 4 rows, and half the range fills half of
    // them: 48 of 96 for a control 100 high, one more or less for rounding.
    EXPECT_NEAR(static_cast<double>(half.size()), (widget->height() - 4) / 2.0, 1.0);
    // Rows count from 0, so height - 1 is the last row and height - 3 the last one inside the
    // frame.
    EXPECT_EQ(half.back(), widget->height() - 3) << "from the bottom, inside the frame";
    const std::vector<int> full = filledRows(10000);
    EXPECT_EQ(full.front(), 2);
    EXPECT_EQ(full.back(), widget->height() - 3);
    // The image still holds the full bar from the call above; across its middle row only the 2
    // frame pixels on either side are not bar colour.
    EXPECT_EQ(RowCounts(image, bar)[static_cast<std::size_t>(widget->height() / 2)],
              widget->width() - 4);
}

TEST_F(FrameworkDialog, ABarRepaintsOnlyWhenWhatItShowsChanges) {
    dlg.m_progBar.SetRange(0, 10000);
    dlg.m_progBar.SetPos(5000);
    PaintCounter counter(W(IDC_BAR));
    dlg.GetSafeHwnd()->update();
    ASSERT_TRUE(WaitFor([&] { return counter.paints > 0; }));
    // Drains the paints already queued, so that the count below belongs to the SetPos calls alone.
    Pump();
    counter.paints = 0;
    dlg.m_progBar.SetPos(5000);
    // One step in 10000 moves the end of a bar with 100 rows from 50.00 to 50.01, which is the
    // same row on screen.
    dlg.m_progBar.SetPos(5001); // less than a pixel
    Pump();
    EXPECT_EQ(counter.paints, 0);
    // A move that does show has to repaint, or a bar that never repaints would pass the check
    // above.
    dlg.m_progBar.SetPos(9000);
    EXPECT_TRUE(WaitFor([&] { return counter.paints > 0; }));
}

// The largest difference of one colour channel between two images of one size (256 when the
// sizes differ).
int LargestDifference(const QImage& a, const QImage& b) {
    if (a.size() != b.size()) {
        // Channels differ by 255 at most, so 256 fails any tolerance a caller may set.
        return 256;
    }
    int largest = 0;
    for (int y = 0; y < a.height(); ++y) {
        for (int x = 0; x < a.width(); ++x) {
            const QRgb p = a.pixel(x, y);
            const QRgb q = b.pixel(x, y);
            // Takes the largest single difference and not the sum: 10, 0, 0 against 7, 5, 0 gives
            // 5. Alpha counts like a colour.
            largest =
                std::max({largest, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                          std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    }
    return largest;
}

TEST_F(FrameworkDialog, EditPanelsAndBarGroovesDrawnFromTheCacheLookAsDrawnAfresh) {
    for (int nID : {IDC_NUMBER, IDC_TEXT, IDC_BAR}) {
        QWidget* widget = W(nID);
        auto render = [&] {
            QImage image(widget->size(), QImage::Format_ARGB32);
            // The same ground under each drawing, so that translucent edges blend to comparable
            // values.
            image.fill(Qt::black);
            widget->render(&image);
            return image;
        };
        const QImage first = render();
        // The first drawing can fill the cache and this one can be served from it, which is why
        // the same widget is drawn twice.
        const QImage cached = render();
        auto* caching = dynamic_cast<QProxyStyle*>(QApplication::style());
        ASSERT_NE(caching, nullptr);
        // Builds a new style of the same kind as the one beneath the proxy, so the third drawing
        // goes past the proxy and its cache.
        std::unique_ptr<QStyle> fresh(QStyleFactory::create(caching->baseStyle()->name()));
        ASSERT_NE(fresh, nullptr);
        widget->setStyle(fresh.get());
        const QImage uncached = render();
        // QWidget does not own the style it is given, so the widget has to return to the
        // application's style before fresh is destroyed at the end of the round.
        widget->setStyle(nullptr);
        EXPECT_EQ(cached, first) << nID;
        // Blending a cached antialiased edge may round one level differently.
        EXPECT_LE(LargestDifference(cached, uncached), 1) << nID;
    }
}

TEST_F(FrameworkDialog, AReadOnlyNumberLooksAsTheLineEditDrawsIt) {
    auto* edit = qobject_cast<QLineEdit*>(W(IDC_TEXT));
    ASSERT_NE(edit, nullptr);
    ASSERT_TRUE(edit->isReadOnly());
    // The same edit as Qt's own line edit draws it, on the dialog's background.
    QLineEdit plain(dlg.GetSafeHwnd());
    // Takes over place, frame, read-only state and palette, so that what remains different is how
    // the text gets drawn.
    plain.setGeometry(edit->geometry());
    plain.setFrame(edit->hasFrame());
    plain.setReadOnly(true);
    plain.setPalette(edit->palette());
    // It lies exactly over the dialog's edit, so it goes to the bottom of the stack and takes no
    // focus, which would change how it is drawn.
    plain.setFocusPolicy(Qt::NoFocus);
    plain.lower();
    plain.show();
    const QColor background = dlg.GetSafeHwnd()->palette().color(QPalette::Window);
    auto render = [&](QWidget* widget) {
        QImage image(widget->size(), QImage::Format_ARGB32);
        image.fill(background);
        widget->render(&image);
        return image;
    };
    for (const char* number : {"0", "7", "1234", "10000", "65535", "4321"}) {
        // Digits without shaping: the premise holds for the font in use.
        QGlyphRun run;
        qreal width = 0;
        qreal ascent = 0;
        ASSERT_TRUE(uiwidgets::DigitRun::Make(edit->font(), number, run, width, ascent));
        dlg.SetDlgItemText(IDC_TEXT, number);
        plain.setText(number);
        // Both edits have their new text by now; pending events run before either is drawn.
        Pump();
        EXPECT_LE(LargestDifference(render(edit), render(&plain)), 1) << number;
    }
}

TEST_F(FrameworkDialog, AGroupBoxFrameLineRunsThroughTheMiddleOfItsTitle) {
    const QGroupBox* box = dlg.GetSafeHwnd()->findChild<QGroupBox*>();
    ASSERT_NE(box, nullptr);
    QImage image(box->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // render is not const, while the box was looked up through a const pointer.
    const_cast<QGroupBox*>(box)->render(&image);
    // Half the title's font height is the row the line has to run in, such as row 7 for a height
    // of 15.
    const int line = box->fontMetrics().height() / 2;
    const QRgb mid = box->palette().color(QPalette::Mid).rgb();
    // Ten pixels in from the right edge, away from a title at the left, so the line itself is met
    // and not a gap for the text.
    EXPECT_EQ(image.pixel(box->width() - 10, line), mid);
    EXPECT_EQ(image.pixel(0, box->height() / 2), mid);
    // Three rows further down the colour has to be gone, which tells a thin line from a filled
    // area.
    EXPECT_NE(image.pixel(box->width() - 10, line + 3), mid);
}

} // namespace
} // namespace frameworktest
