#pragma once
// Framework-internal: the Qt widgets behind the control kinds, with the behaviour the window
// code relies on where Qt's defaults differ. Every user notification leaves a widget through
// one of its callbacks; nothing set from code calls them.

#include "platform/ui/Constants.h"
#include "platform/ui/Resources.h"

#include <QCheckBox>
#include <QFrame>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QProgressBar>
#include <QProxyStyle>
#include <QPushButton>
#include <QRadioButton>
#include <QScrollBar>

class QPainter;
class QStyleOptionProgressBar;

#include <array>
#include <cstdint>
#include <functional>

namespace uiwidgets {

// Check and radio indicators no taller than their control (8 dialog units are fewer pixels
// than Qt's indicator), so that they are never clipped.
class IndicatorStyle : public QProxyStyle {
public:
    static constexpr int MARGIN = 2;
    static constexpr int SMALLEST = 6;
    // One instance for the application's life (owned by the application object).
    static IndicatorStyle* Instance();
    int pixelMetric(PixelMetric metric, const QStyleOption* option = nullptr,
                    const QWidget* widget = nullptr) const override;
};

// The picture a control shows: setting the same one again changes nothing.
class PictureSlot {
public:
    // True when the shown image changes.
    bool Set(const Picture* hPicture);
    const Picture* Get() const { return m_hPicture; }
    // Identity of the image shown; 0 for none.
    qint64 Key() const { return m_nKey; }
    // The image as shown, made once per change.
    const QPixmap& Pixmap() const { return m_pixmap; }

private:
    const Picture* m_hPicture = nullptr;
    qint64 m_nKey = 0;
    QPixmap m_pixmap;
};

// A control showing a picture describes itself with the picture's description.
void DescribeByPicture(QWidget* widget, const Picture* hPicture);

// A control that paints its whole rectangle itself, the dialog's background first, as the
// dialog manager's controls do, so that nothing beneath it shows through. Qt is not told it is
// opaque: the dialog's update of a rectangle then repaints every control in it, and a batch of
// changed controls side by side goes to Qt as one rectangle (see DialogWindow::RepaintLater).
void PaintOwnBackground(QWidget* widget);
void FillOwnBackground(const QWidget* widget, QPainter& painter);
// Styles that take that away from buttons and bars when they polish them lose it again.
void KeepPaintingOwnBackground(QWidget* widget, const QEvent* event);

// A control changed from code asks its dialog for its repaint, which comes with the dialog's
// next update (right away for a control outside a dialog).
void RepaintLater(QWidget* control);
// Runs `change` with the control's own repaint held back, then asks for it as above.
template <class Change> void ChangeThenRepaintLater(QWidget* control, Change&& change) {
    const bool wasDisabled = control->testAttribute(Qt::WA_UpdatesDisabled);
    control->setAttribute(Qt::WA_UpdatesDisabled, true);
    change();
    control->setAttribute(Qt::WA_UpdatesDisabled, wasDisabled);
    RepaintLater(control);
}

// The text a control was given, as given ('&' and all).
void SetSourceText(QWidget* widget, const QString& text);
QString GetSourceText(const QWidget* widget);
// A label's text without its mnemonic marks ("&&" shows one '&').
QString StripMnemonics(const QString& text);

// Labels, bitmap statics and icon statics.
class LabelWidget : public QLabel {
public:
    LabelWidget(QWidget* parent, bool bNoPrefix);
    void SetText(const QString& text);
    // Bitmaps keep their pixel size, icons the system icon size; the widget takes that size.
    const Picture* SetPicture(const Picture* hPicture);
    const Picture* GetPicture() const { return m_picture.Get(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bNoPrefix;
    PictureSlot m_picture;
};

class GroupBoxWidget : public QGroupBox {
public:
    explicit GroupBoxWidget(QWidget* parent);

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Push buttons and push-like check boxes. A BS_ICON button draws its icon at full size and no
// text. Never an auto-default button: Enter is the dialog's business.
class ButtonWidget : public QPushButton {
public:
    ButtonWidget(QWidget* parent, bool bCheckable, bool bIcon);
    bool IsPushButton() const { return !isCheckable(); }
    const Picture* SetPicture(const Picture* hPicture);
    const Picture* GetPicture() const { return m_picture.Get(); }

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    bool m_bIcon;
    PictureSlot m_picture;
};

// An auto check box: only code makes it indeterminate; a click toggles between checked and
// unchecked (from the indeterminate state it checks it).
class CheckBoxWidget : public QCheckBox {
public:
    explicit CheckBoxWidget(QWidget* parent);
    const Picture* SetPicture(const Picture* hPicture);
    const Picture* GetPicture() const { return m_picture.Get(); }

protected:
    void nextCheckState() override;

private:
    PictureSlot m_picture;
};

// An auto radio button: a click always checks it (Qt's own exclusivity is off; the dialog
// clears the rest of the group). Arrow keys ask the dialog to move the check.
class RadioWidget : public QRadioButton {
public:
    explicit RadioWidget(QWidget* parent);
    std::function<void(bool bForward)> onArrow;

protected:
    void nextCheckState() override;
    void keyPressEvent(QKeyEvent* event) override;
};

// Drops a line edit's undo history and leaves its text, caret and selection as they are: an
// edit keeps none past its focus, or every keystroke of a long session would stay in memory.
void DropUndoHistory(QLineEdit* edit);

// A one-line edit. Without auto-scroll it takes no more typing than fits its width.
class EditWidget : public QLineEdit {
public:
    EditWidget(QWidget* parent, bool bAutoHScroll);
    // Read-only edits wear the window's colour, also after the desktop's theme changes.
    void SetReadOnlyLook(bool bReadOnly);

protected:
    void paintEvent(QPaintEvent* event) override;
    void keyPressEvent(QKeyEvent* event) override;
    void changeEvent(QEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    void ShowReadOnlyFace();
    // A read-only number, shown as the line edit shows it, from its face drawn once per look
    // and its digits placed without shaping. False (nothing drawn) where that does not hold.
    bool PaintNumber();
    bool m_bAutoHScroll;
};

class IpAddressWidget;

class IpFieldEdit : public QLineEdit {
public:
    IpFieldEdit(IpAddressWidget* owner, int nIndex);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;

private:
    IpAddressWidget* m_pOwner;
    int m_nIndex;
};

class IpAddressWidget : public QFrame {
public:
    static constexpr int FIELD_COUNT = 4;
    static constexpr int FIELD_MAX = 255;
    static constexpr int FIELD_DIGITS = 3;

    IpAddressWidget(QWidget* parent, bool bTabStop);
    void SetFields(const std::array<int, FIELD_COUNT>& values);
    // Blank fields read 0; returns the number of fields that are not blank.
    int GetFields(std::array<int, FIELD_COUNT>& values) const;
    void Clear();
    IpFieldEdit* Field(int nIndex) const { return m_fields[static_cast<std::size_t>(nIndex)]; }

    // Field helpers: focus a neighbour, correct a value above FIELD_MAX.
    enum class Caret { SelectAll, Start, End };
    void GotoField(int nIndex, Caret caret);
    void Correct(int nIndex);

private:
    std::array<IpFieldEdit*, FIELD_COUNT> m_fields{};
};

// A progress bar that clamps its position and draws no text; its own range, so that an empty
// range shows an empty bar rather than Qt's busy indicator.
class ProgressWidget : public QProgressBar {
public:
    explicit ProgressWidget(QWidget* parent);
    void SetRangeClamped(int nLower, int nUpper);
    int SetPosClamped(int nPos);
    int Lower() const { return m_nLower; }
    int Upper() const { return m_nUpper; }
    int Pos() const { return m_nPos; }
    int m_nStep = DEFAULT_STEP;
    // The bar, filled from its start (the bottom when vertical) in the bar colour; nothing at
    // all at the minimum.
    QRect ChunkRect() const;
    std::uint32_t m_clrBar = CLR_DEFAULT;
    static constexpr int DEFAULT_STEP = 10;

protected:
    bool event(QEvent* event) override;
    void paintEvent(QPaintEvent* event) override;

private:
    void Apply();
    void InitGrooveOption(QStyleOptionProgressBar& option) const;
    int m_nLower = 0;
    int m_nUpper = 100;
    int m_nPos = 0;
    QRect m_paintedChunk; // what the last paint showed
};

// A scroll bar that reports the user's actions as scroll codes and stays where the handler
// (or code) put it.
class ScrollBarWidget : public QScrollBar {
public:
    explicit ScrollBarWidget(QWidget* parent);
    std::function<void(std::uint32_t nSBCode, std::uint32_t nPos)> onScroll;
    void SetRangeFromCode(int nMin, int nMax);
    int SetPosFromCode(int nPos);
    int Pos() const { return m_nPos; }
    // Ends a press, a drag and the repeat of an arrow or page press at once, reporting nothing.
    void CancelTracking();

protected:
    bool event(QEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void contextMenuEvent(QContextMenuEvent* event) override;

private:
    void OnAction(int action);
    void OnReleased();
    void Report(std::uint32_t nSBCode, std::uint32_t nPos);
    int m_nPos = 0;
    int m_nTrackPos = 0;
    bool m_bSettingFromCode = false;
    bool m_bStepActionActive = false;
    bool m_bCancelling = false;
};

// Before a modal box opens: every scroll bar ends its press and repeat, every pressed button
// comes up without a click, the mouse grab is released; no handler hears of it.
void LetGoOfTheMouse();

} // namespace uiwidgets
