/*
 * Draws and drives the standard controls of a dialog (labels, group boxes, buttons, edits, an
 * address field, progress bars and scroll bars) as Qt widgets that behave like the platform's own.
 * Several of them fill their own background, take their still parts from FaceCache under a Look
 * that holds what the drawing depends on, and hand repaints to the parent DialogWindow through
 * RepaintLater. Pictures sit in a PictureSlot, whose key tells whether a newly set picture changes
 * anything. The scroll bar keeps its own position and only reports codes through onScroll; the
 * code that receives them moves it with SetPosFromCode. The address widget and its field edits
 * call each other to move the focus and to limit the values.
 */
#include "platform/ui/ControlWidgets.h"

#include "platform/ui/DialogWindow.h"
#include "platform/ui/DigitRun.h"
#include "platform/ui/FaceCache.h"
#include "platform/ui/Picture.h"
#include "platform/ui/RadioAccessible.h"

#include <QApplication>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QRegularExpressionValidator>
#include <QStyleOptionButton>
#include <QStyleOptionFocusRect>
#include <QStyleOptionProgressBar>
#include <QStylePainter>

#include <algorithm>

namespace uiwidgets {

namespace {
// The dynamic property in which SetSourceText leaves a text for GetSourceText, so both have to use
// this one name.
constexpr const char* SOURCE_TEXT_PROPERTY = "tarvexSourceText";
// Pressed icon buttons draw their icon this far down and right, as a sunken face does.
constexpr int PRESSED_SHIFT = 1;
// Inset of the focus rectangle of an icon button.
constexpr int FOCUS_INSET = 3;
// Space QLineEdit keeps between its frame and its text, on each side.
constexpr int EDIT_TEXT_MARGIN = 2;
// The bar of a progress bar stays this far inside its frame.
constexpr int PROGRESS_INSET = 2;
// Space around a group box's title where it breaks the frame line.
constexpr int TITLE_PADDING = 2;

// The kinds of faces drawn once per look.
enum FaceKind : qint64 { FACE_PICTURE = 1, FACE_ICON_BUTTON, FACE_BAR, FACE_EDIT };
// The line edit's own default alignment, the only one drawn without it.
constexpr Qt::Alignment EDIT_ALIGNMENT = Qt::AlignLeft | Qt::AlignVCenter;
} // namespace

// One style object serves the check boxes and radio buttons, because QWidget::setStyle takes no
// ownership. The application owns it and must exist before the first call. The QPointer turns null
// when the application deletes the style, so a later application gets a new one instead of a
// dangling pointer.
IndicatorStyle* IndicatorStyle::Instance() {
    static QPointer<IndicatorStyle> style;
    if (style == nullptr) {
        style = new IndicatorStyle();
        style->setParent(qApp);
    }
    return style;
}

// Limits the check or radio mark to the height of its control, so that a low control does not cut
// it off. SMALLEST is applied last and wins: when the height less MARGIN is smaller than that, or
// even negative, the mark still has SMALLEST as its size. Without a widget there is no height to
// go by and the base style's size stands.
int IndicatorStyle::pixelMetric(PixelMetric metric, const QStyleOption* option,
                                const QWidget* widget) const {
    const int size = QProxyStyle::pixelMetric(metric, option, widget);
    switch (metric) {
    case PM_IndicatorWidth:
    case PM_IndicatorHeight:
    case PM_ExclusiveIndicatorWidth:
    case PM_ExclusiveIndicatorHeight:
        if (widget != nullptr) {
            return std::max(SMALLEST, std::min(size, widget->height() - MARGIN));
        }
        return size;
    default:
        return size;
    }
}

// Returns whether the picture's key changed, which the callers take as the sign to update their
// icon, description and repaint. No picture counts as key 0 and gives an empty pixmap.
bool PictureSlot::Set(const Picture* hPicture) {
    const qint64 key = hPicture != nullptr ? hPicture->Key() : 0;
    // Stored before the key is compared, so that Get gives the latest pointer even when the same
    // key makes the rest unnecessary.
    m_hPicture = hPicture;
    if (key == m_nKey) {
        return false;
    }
    m_nKey = key;
    m_pixmap = hPicture != nullptr ? hPicture->ToPixmap() : QPixmap();
    return true;
}

// Gives screen readers the picture's own description; with no picture the description becomes
// empty. An equal text is not set again.
void DescribeByPicture(QWidget* widget, const Picture* hPicture) {
    const QString description =
        hPicture != nullptr ? QString::fromStdString(hPicture->description) : QString();
    if (widget->accessibleDescription() != description) {
        widget->setAccessibleDescription(description);
    }
}

// Qt then no longer repaints the background ahead of a paint event, so the control's paintEvent
// has to cover its whole rectangle itself, by FillOwnBackground or by a cached face.
void PaintOwnBackground(QWidget* widget) {
    widget->setAttribute(Qt::WA_NoSystemBackground);
}

void FillOwnBackground(const QWidget* widget, QPainter& painter) {
    // What the dialog would show here: its own background.
    const QWidget* under = widget->parentWidget() != nullptr ? widget->parentWidget() : widget;
    painter.fillRect(widget->rect(), under->palette().brush(under->backgroundRole()));
}

// A style may change a widget's attributes while it polishes it, so the attribute is set again
// after these two events. Call it after the base class has handled the event, or the style's
// change would come last.
void KeepPaintingOwnBackground(QWidget* widget, const QEvent* event) {
    if (event->type() == QEvent::Polish || event->type() == QEvent::StyleChange) {
        PaintOwnBackground(widget);
    }
}

// Only a direct child of a DialogWindow is queued with the dialog; a control inside another widget
// falls back to Qt's own update().
void RepaintLater(QWidget* control) {
    if (auto* window = dynamic_cast<DialogWindow*>(control->parentWidget())) {
        window->RepaintLater(control);
    } else {
        control->update();
    }
}

void SetSourceText(QWidget* widget, const QString& text) {
    widget->setProperty(SOURCE_TEXT_PROPERTY, text);
}

// Gives an empty string for a widget on which SetSourceText was never called, since the property
// is then an invalid QVariant.
QString GetSourceText(const QWidget* widget) {
    return widget->property(SOURCE_TEXT_PROPERTY).toString();
}

// Takes out the "&" marks and turns "&&" into one "&". For "R&&&D" the first two marks give "&",
// the third is dropped before the D, and the result is "R&D". A single "&" at the very end is
// dropped too.
QString StripMnemonics(const QString& text) {
    QString shown;
    shown.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('&')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('&')) {
                shown += QLatin1Char('&');
                // Steps over the second "&" of the pair, which would otherwise be read as the mark
                // of the next character.
                ++i;
            }
            continue;
        }
        shown += text[i];
    }
    return shown;
}

LabelWidget::LabelWidget(QWidget* parent, bool bNoPrefix) : QLabel(parent), m_bNoPrefix(bNoPrefix) {
    // Keeps QLabel from guessing the format and reading a text that contains tags as rich text.
    setTextFormat(Qt::PlainText);
    setAlignment(Qt::AlignLeft | Qt::AlignTop);
    setFocusPolicy(Qt::NoFocus);
    PaintOwnBackground(this);
}

// A text, and also a picture inside a frame, is left to QLabel on a freshly filled background;
// only a picture without a frame takes the cached path.
void LabelWidget::paintEvent(QPaintEvent* event) {
    const QPixmap& picture = m_picture.Pixmap();
    if (picture.isNull() || frameShape() != QFrame::NoFrame) {
        {
            // The inner block ends this painter before QLabel opens its own, as a widget can have
            // only one active painter at a time.
            QPainter painter(this);
            FillOwnBackground(this, painter);
        }
        QLabel::paintEvent(event);
        return;
    }
    // A picture: as the label draws it, once per picture and state.
    const FaceCache::Look look{
        FACE_PICTURE, m_picture.Key(), isEnabled() ? 1 : 0, static_cast<qint64>(alignment()), 0, 0};
    QPainter painter(this);
    painter.drawPixmap(
        0, 0, FaceCache::Face(this, look, [&](QPainter& face) {
            QPixmap shown = picture;
            if (!isEnabled()) {
                QStyleOption option;
                option.initFrom(this);
                shown = style()->generatedIconPixmap(QIcon::Disabled, shown, &option);
            }
            style()->drawItemPixmap(&face, contentsRect(), static_cast<int>(alignment()), shown);
        }));
}

void LabelWidget::SetText(const QString& text) {
    // With m_bNoPrefix an "&" is an ordinary character and stays visible; otherwise the marks are
    // removed here, since a QLabel without a buddy would show them.
    ChangeThenRepaintLater(this, [&] { setText(m_bNoPrefix ? text : StripMnemonics(text)); });
}

const Picture* LabelWidget::SetPicture(const Picture* hPicture) {
    const Picture* previous = m_picture.Get();
    // An unchanged key skips the whole block, so setting the same picture at every tick costs
    // neither a new pixmap nor a repaint.
    if (m_picture.Set(hPicture)) {
        const QPixmap& pixmap = m_picture.Pixmap();
        // Taking the picture away leaves the label at its last size, as an empty pixmap would make
        // it shrink to nothing.
        if (!pixmap.isNull()) {
            // A fixed size: a new picture of the same size then asks the dialog for no
            // relayout, only for the repaint of this label.
            setFixedSize(pixmap.deviceIndependentSize().toSize());
        }
        ChangeThenRepaintLater(this, [&] { setPixmap(pixmap); });
        DescribeByPicture(this, hPicture);
    }
    return previous;
}

GroupBoxWidget::GroupBoxWidget(QWidget* parent) : QGroupBox(parent) {
    // A frame only: clicks reach whatever lies under it.
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setFocusPolicy(Qt::NoFocus);
}

void GroupBoxWidget::paintEvent(QPaintEvent* /*event*/) {
    // As the dialog manager draws it: the frame line runs through the middle of the title.
    QPainter painter(this);
    const QFontMetrics metrics = fontMetrics();
    // An etched line: dark, with a light one just inside it.
    const QRect frame = rect().adjusted(0, metrics.height() / 2, -2, -2);
    // The light rectangle goes first, so that the dark one stays unbroken where the two cross near
    // the corners.
    painter.setPen(palette().color(QPalette::Light));
    painter.drawRect(frame.translated(1, 1));
    painter.setPen(palette().color(QPalette::Mid));
    painter.drawRect(frame);
    const QString text = title();
    if (text.isEmpty()) {
        return;
    }
    const int indent = metrics.averageCharWidth();
    // The width is measured without the mnemonic marks because drawText below does not show them
    // either; counting the "&" of "&Mode" would make the gap in the line too wide.
    const QRect titleRect(indent, 0,
                          metrics.horizontalAdvance(StripMnemonics(text)) + 2 * TITLE_PADDING,
                          metrics.height());
    // Has to come after the frame and before the text: it wipes out the piece of line that runs
    // behind the title.
    painter.fillRect(titleRect, palette().window());
    // Picks the active colour also while the window is inactive, so the title looks the same
    // whether or not the dialog is in front; only disabling the box changes it.
    painter.setPen(
        palette().color(isEnabled() ? QPalette::Active : QPalette::Disabled, QPalette::WindowText));
    painter.drawText(titleRect, Qt::AlignCenter | Qt::TextShowMnemonic, text);
}

ButtonWidget::ButtonWidget(QWidget* parent, bool bCheckable, bool bIcon)
    : QPushButton(parent), m_bIcon(bIcon) {
    setCheckable(bCheckable);
    // A QPushButton in a QDialog is auto-default unless told otherwise, and would become the
    // default button just by getting the focus.
    setAutoDefault(false);
    if (bCheckable) {
        setDefault(false);
    }
    PaintOwnBackground(this);
}

const Picture* ButtonWidget::SetPicture(const Picture* hPicture) {
    const Picture* previous = m_picture.Get();
    if (m_picture.Set(hPicture)) {
        // An icon button gets no QIcon, because paintEvent draws the picture itself. Another
        // button hands it to QPushButton, with the icon size set to the picture's own so that it
        // is not scaled down to the style's size.
        if (!m_bIcon) {
            setIcon(QIcon(m_picture.Pixmap()));
            setIconSize(m_picture.Pixmap().deviceIndependentSize().toSize());
        }
        DescribeByPicture(this, hPicture);
        // For an icon button nothing above tells Qt that the look has changed, so the repaint has
        // to be asked for here.
        RepaintLater(this);
    }
    return previous;
}

bool ButtonWidget::event(QEvent* event) {
    const bool handled = QPushButton::event(event);
    KeepPaintingOwnBackground(this, event);
    return handled;
}

// An icon button that has a picture is copied from the cache; any other button is drawn by
// QPushButton over a freshly filled background.
void ButtonWidget::paintEvent(QPaintEvent* event) {
    if (!m_bIcon || m_picture.Pixmap().isNull()) {
        {
            QPainter painter(this);
            FillOwnBackground(this, painter);
        }
        QPushButton::paintEvent(event);
        return;
    }
    QStyleOptionButton option;
    initStyleOption(&option);
    // The style is asked for the bevel alone. Text and icon are taken out of the option because
    // the lambda below places the picture itself.
    option.text.clear();
    option.icon = QIcon();
    // A checked toggle button looks the same as one held down: sunken, with its icon shifted.
    const bool pressed = isDown() || isChecked();
    // Pressed and focused get bits of their own in the last number of the look, with the direction
    // above them. Left to right, pressed and focused gives 0 + 2 + 1 = 3. A further condition used
    // in the lambda needs a place in the look as well, or a face drawn for another state would be
    // shown.
    const bool focused = hasFocus();
    // The bevel, the icon and the focus, once per icon and state.
    const FaceCache::Look look{FACE_ICON_BUTTON,
                               m_picture.Key(),
                               static_cast<qint64>(option.state),
                               static_cast<qint64>(option.features),
                               palette().cacheKey(),
                               (static_cast<qint64>(option.direction) << 2) | (pressed ? 2 : 0) |
                                   (focused ? 1 : 0)};
    QPainter painter(this);
    painter.drawPixmap(
        0, 0, FaceCache::Face(this, look, [&](QPainter& face) {
            style()->drawControl(QStyle::CE_PushButtonBevel, &option, &face, this);
            QPixmap pixmap = m_picture.Pixmap();
            if (!isEnabled()) {
                pixmap = style()->generatedIconPixmap(QIcon::Disabled, pixmap, &option);
            }
            // Centred by the size in device-independent units, as a pixmap for a dense screen
            // holds more pixels than it covers. A 32 x 32 icon in a 40 x 40 button lands at (4,
            // 4), and at (5, 5) when pressed.
            QRect target(QPoint(0, 0), pixmap.deviceIndependentSize().toSize());
            target.moveCenter(rect().center());
            if (pressed) {
                target.translate(PRESSED_SHIFT, PRESSED_SHIFT);
            }
            face.drawPixmap(target.topLeft(), pixmap);
            if (focused) {
                QStyleOptionFocusRect focus;
                focus.initFrom(this);
                focus.rect = rect().adjusted(FOCUS_INSET, FOCUS_INSET, -FOCUS_INSET, -FOCUS_INSET);
                style()->drawPrimitive(QStyle::PE_FrameFocusRect, &focus, &face, this);
            }
        }));
}

CheckBoxWidget::CheckBoxWidget(QWidget* parent) : QCheckBox(parent) {
    setStyle(IndicatorStyle::Instance());
}

const Picture* CheckBoxWidget::SetPicture(const Picture* hPicture) {
    const Picture* previous = m_picture.Get();
    if (m_picture.Set(hPicture)) {
        setIcon(QIcon(m_picture.Pixmap()));
        setIconSize(m_picture.Pixmap().deviceIndependentSize().toSize());
        DescribeByPicture(this, hPicture);
    }
    return previous;
}

// A click goes from unchecked or partially checked to checked, and from checked to unchecked, so
// the operator cannot click back into the partial state. Tristate is switched off for that;
// QCheckBox switches it on again when code sets the partial state.
void CheckBoxWidget::nextCheckState() {
    const bool check = checkState() != Qt::Checked;
    setTristate(false);
    setCheckState(check ? Qt::Checked : Qt::Unchecked);
}

RadioWidget::RadioWidget(QWidget* parent) : QRadioButton(parent) {
    // Qt would otherwise treat the radio buttons of one parent as a single group and uncheck the
    // others by itself, although several separate groups can share a dialog. Unchecking the rest
    // of a group is therefore not done by this widget.
    setAutoExclusive(false);
    RadioAccessible::Install();
    setStyle(IndicatorStyle::Instance());
}

void RadioWidget::nextCheckState() {
    // An auto radio button is checked by every click, also when it is checked already.
    setChecked(true);
}

void RadioWidget::keyPressEvent(QKeyEvent* event) {
    // With a handler set, Left and Up report false, Right and Down report true, and the key goes
    // no further. Without one the arrows keep QRadioButton's own meaning.
    if (onArrow) {
        switch (event->key()) {
        case Qt::Key_Left:
        case Qt::Key_Up:
            onArrow(false);
            event->accept();
            return;
        case Qt::Key_Right:
        case Qt::Key_Down:
            onArrow(true);
            event->accept();
            return;
        default:
            break;
        }
    }
    QRadioButton::keyPressEvent(event);
}

// Empties the undo and redo history while text, caret and selection stay as they are. An edit that
// has no history is not touched at all.
void DropUndoHistory(QLineEdit* edit) {
    if (!edit->isUndoAvailable() && !edit->isRedoAvailable()) {
        return;
    }
    // Setting the text clears the history; the same text notifies nothing.
    const int cursor = edit->cursorPosition();
    const int selectionStart = edit->selectionStart();
    const int selectionLength = edit->selectionLength();
    // Resetting the text and the caret would emit cursor and selection signals although nothing
    // changes in the end. The earlier blocking state is put back at the close, so a caller that
    // had already blocked the signals keeps them blocked.
    const bool blocked = edit->blockSignals(true);
    edit->setText(edit->text());
    if (selectionStart >= 0 && selectionLength > 0) {
        // The caret stays at the end of the selection it was on.
        if (cursor == selectionStart) {
            // A negative length selects backwards and leaves the caret at the start. For "12345"
            // with "234" selected and the caret at 1, this calls setSelection(4, -3), which ends
            // with the caret at 1 again.
            edit->setSelection(selectionStart + selectionLength, -selectionLength);
        } else {
            edit->setSelection(selectionStart, selectionLength);
        }
    } else {
        edit->setCursorPosition(cursor);
    }
    edit->blockSignals(blocked);
}

EditWidget::EditWidget(QWidget* parent, bool bAutoHScroll)
    : QLineEdit(parent), m_bAutoHScroll(bAutoHScroll) {
    PaintOwnBackground(this);
}

// PaintNumber paints either the whole edit or nothing, so after a false the normal path starts
// from an untouched surface.
void EditWidget::paintEvent(QPaintEvent* event) {
    if (PaintNumber()) {
        return;
    }
    {
        QPainter painter(this);
        FillOwnBackground(this, painter);
    }
    QLineEdit::paintEvent(event);
}

// A quick way to draw a read-only number: the cached panel, then a ready glyph run on top. It
// returns false before any painting as soon as something calls for QLineEdit's full drawing, such
// as focus, a selection, another alignment, a scaled screen or a text that DigitRun gives no run
// for.
bool EditWidget::PaintNumber() {
    // Nothing the operator can see of an edit being used: no caret, no selection.
    if (!isReadOnly() || hasFocus() || hasSelectedText() || echoMode() != Normal ||
        alignment() != EDIT_ALIGNMENT || layoutDirection() != Qt::LeftToRight ||
        devicePixelRatio() != 1) {
        return false;
    }
    QGlyphRun run;
    qreal width = 0;
    qreal ascent = 0;
    if (!DigitRun::Make(font(), text(), run, width, ascent)) {
        return false;
    }
    QStyleOptionFrame panel;
    initStyleOption(&panel);
    // Where the line edit puts its text: inside its contents, centred on the font's line.
    const QRect contents = style()
                               ->subElementRect(QStyle::SE_LineEditContents, &panel, this)
                               .marginsRemoved(textMargins());
    const int lineHeight = fontMetrics().height();
    // The added 1 rounds an odd remainder up, so the text sits the half pixel lower: a contents
    // height of 20 and a line of 15 give (20 - 15 + 1) / 2 = 3 pixels above the line.
    const int top = contents.y() + (contents.height() - lineHeight + 1) / 2;
    const int left = contents.x() + EDIT_TEXT_MARGIN;
    // With contents 60 wide, 56 remain between the margins. A run of 55.4 rounds to 55 and fits
    // with its extra pixel, while one of 55.6 rounds to 56, needs 57 and is left to QLineEdit.
    if (qRound(width) + 1 > contents.width() - 2 * EDIT_TEXT_MARGIN) {
        return false; // it would scroll
    }
    // The two line widths share one number, the line width above the low eight bits: widths 1 and
    // 0 give 256. They stay distinct as long as the mid-line width is below 256.
    const FaceCache::Look look{FACE_EDIT,
                               static_cast<qint64>(panel.state),
                               palette().cacheKey(),
                               (static_cast<qint64>(panel.lineWidth) << 8) | panel.midLineWidth,
                               static_cast<qint64>(panel.features),
                               0};
    QPainter painter(this);
    painter.drawPixmap(0, 0, FaceCache::Face(this, look, [&](QPainter& face) {
                           style()->drawPrimitive(QStyle::PE_PanelLineEdit, &panel, &face, this);
                       }));
    // Set only after the panel is copied, since the clip to the contents would cut off the edit's
    // frame.
    painter.setClipRect(contents);
    painter.setPen(palette().text().color());
    painter.drawGlyphRun(QPointF(left, top), run);
    return true;
}

void EditWidget::changeEvent(QEvent* event) {
    QLineEdit::changeEvent(event);
    // Only the field's colour is the edit's own; every other colour comes from the theme, so a
    // new theme reaches the edit as a palette change, and its read-only face then takes the new
    // window colour.
    if (event->type() == QEvent::PaletteChange && isReadOnly()) {
        ShowReadOnlyFace();
    }
}

// Gives the field the window's colour. The early return also ends a cycle: setPalette raises a
// PaletteChange, changeEvent calls this again, and the second call finds the colour in place. The
// isBrushSet test makes sure that the colour is the edit's own and not just inherited from a theme
// in which the two happen to match.
void EditWidget::ShowReadOnlyFace() {
    const QColor face = QGuiApplication::palette().color(QPalette::Window);
    if (palette().isBrushSet(QPalette::Current, QPalette::Base) &&
        palette().color(QPalette::Base) == face) {
        return;
    }
    // Starts from an empty palette, so that Base is the only role the edit overrides and the
    // others keep following the theme.
    QPalette own;
    own.setColor(QPalette::Base, face);
    setPalette(own);
}

// Undo reaches back only to the moment the edit last got the focus; coming back later, the
// operator cannot undo into values of an earlier visit.
void EditWidget::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    DropUndoHistory(this);
}

void EditWidget::SetReadOnlyLook(bool bReadOnly) {
    // Must come before the palette is changed: setPalette raises a PaletteChange, and changeEvent
    // would put the read-only colour straight back if the edit still counted as read-only.
    setReadOnly(bReadOnly);
    if (bReadOnly) {
        ShowReadOnlyFace();
    } else {
        // The theme's own colours throughout.
        setPalette(QPalette());
    }
}

// An edit without automatic scrolling takes no more text than fits its width. The key is first
// handled as usual, and the old text and caret are put back if the result is too wide; listeners
// to the text signals therefore see both changes.
void EditWidget::keyPressEvent(QKeyEvent* event) {
    if (m_bAutoHScroll || isReadOnly()) {
        QLineEdit::keyPressEvent(event);
        return;
    }
    const QString before = text();
    const int cursor = cursorPosition();
    QLineEdit::keyPressEvent(event);
    const int frame = hasFrame() ? style()->pixelMetric(QStyle::PM_DefaultFrameWidth) : 0;
    // An edit 60 wide with a frame of 2 leaves 60 - 4 - 4 = 52 for the text.
    const int room = width() - 2 * frame - 2 * EDIT_TEXT_MARGIN;
    // Only a text that grew is taken back, so one that was set from code and is already too wide
    // can still be shortened key by key.
    if (text().size() > before.size() && fontMetrics().horizontalAdvance(text()) > room) {
        setText(before);
        setCursorPosition(cursor);
    }
}

IpFieldEdit::IpFieldEdit(IpAddressWidget* owner, int nIndex)
    : QLineEdit(owner), m_pOwner(owner), m_nIndex(nIndex) {
    setFrame(false);
    setAlignment(Qt::AlignCenter);
    setMaxLength(IpAddressWidget::FIELD_DIGITS);
    // Keeps out anything but digits, yet it does not limit the value: 999 passes here and is
    // brought down by IpAddressWidget::Correct.
    setValidator(
        new QRegularExpressionValidator(QRegularExpression(QStringLiteral("[0-9]{0,3}")), this));
}

void IpFieldEdit::keyPressEvent(QKeyEvent* event) {
    const QString typed = event->text();
    const bool noSelection = !hasSelectedText();
    if (typed == QLatin1String(".") || typed == QLatin1String(" ")) {
        // Next field, but only from the end of a field that holds something: right after an
        // automatic move (the new field's text selected) the "." is swallowed.
        if (!text().isEmpty() && noSelection && cursorPosition() == text().size()) {
            // From the last field the index is out of range and GotoField does nothing; the key is
            // swallowed all the same.
            m_pOwner->GotoField(m_nIndex + 1, IpAddressWidget::Caret::SelectAll);
        }
        event->accept();
        return;
    }
    switch (event->key()) {
    case Qt::Key_Backspace:
    case Qt::Key_Left:
        // At the very start of a field both keys step back to the end of the previous one, and
        // Backspace deletes nothing on that step. With a selection the key belongs to QLineEdit,
        // which then deletes or collapses the selection.
        if (noSelection && cursorPosition() == 0 && m_nIndex > 0) {
            m_pOwner->GotoField(m_nIndex - 1, IpAddressWidget::Caret::End);
            event->accept();
            return;
        }
        break;
    case Qt::Key_Right:
        if (noSelection && cursorPosition() == text().size() &&
            m_nIndex + 1 < IpAddressWidget::FIELD_COUNT) {
            m_pOwner->GotoField(m_nIndex + 1, IpAddressWidget::Caret::Start);
            event->accept();
            return;
        }
        break;
    default:
        break;
    }
    QLineEdit::keyPressEvent(event);
}

// Leaving a field, by whatever way, is the point at which a value above the limit is corrected,
// also for one or two digits that never filled the field. The undo history goes last, so the
// uncorrected value cannot be brought back.
void IpFieldEdit::focusOutEvent(QFocusEvent* event) {
    QLineEdit::focusOutEvent(event);
    m_pOwner->Correct(m_nIndex);
    DropUndoHistory(this);
}

IpAddressWidget::IpAddressWidget(QWidget* parent, bool bTabStop) : QFrame(parent) {
    setFrameStyle(QFrame::StyledPanel | QFrame::Sunken);
    setBackgroundRole(QPalette::Base);
    setAutoFillBackground(true);
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(EDIT_TEXT_MARGIN, 0, EDIT_TEXT_MARGIN, 0);
    layout->setSpacing(0);
    for (int i = 0; i < FIELD_COUNT; ++i) {
        if (i > 0) {
            auto* dot = new QLabel(QStringLiteral("."), this);
            dot->setFocusPolicy(Qt::NoFocus);
            dot->setAlignment(Qt::AlignCenter);
            layout->addWidget(dot);
        }
        auto* field = new IpFieldEdit(this, i);
        // The control is one tab stop: only the first field takes Tab.
        field->setFocusPolicy(i == 0 && bTabStop ? Qt::StrongFocus : Qt::ClickFocus);
        // textEdited fires for the operator's typing and not for setText, so SetFields and Correct
        // neither move the focus nor come back in here. Typing 192 into the first field leaves the
        // value as it is and selects the second field; in the last field the focus stays.
        QObject::connect(field, &QLineEdit::textEdited, this, [this, i](const QString& text) {
            if (text.size() >= FIELD_DIGITS) {
                Correct(i);
                GotoField(i + 1, Caret::SelectAll);
            }
        });
        layout->addWidget(field, 1);
        m_fields[static_cast<std::size_t>(i)] = field;
    }
    // Focus given to the control as a whole goes to its first field.
    setFocusProxy(m_fields[0]);
}

// Values outside the range are clamped, so a negative one becomes 0. Each field gets a digit; only
// Clear leaves them empty.
void IpAddressWidget::SetFields(const std::array<int, FIELD_COUNT>& values) {
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const int value = std::clamp(values[static_cast<std::size_t>(i)], 0, FIELD_MAX);
        Field(i)->setText(QString::number(value));
    }
}

// Returns how many fields hold something. A field with 0 and an empty one both give the value 0,
// but only the first is counted, so the result tells a zero address from a blank control.
int IpAddressWidget::GetFields(std::array<int, FIELD_COUNT>& values) const {
    int filled = 0;
    for (int i = 0; i < FIELD_COUNT; ++i) {
        const QString text = Field(i)->text();
        int value = 0;
        if (!text.isEmpty()) {
            ++filled;
            // A field still being typed in has not been corrected yet, so the limit is applied
            // here too.
            value = std::min(text.toInt(), FIELD_MAX);
        }
        values[static_cast<std::size_t>(i)] = value;
    }
    return filled;
}

void IpAddressWidget::Clear() {
    for (IpFieldEdit* field : m_fields) {
        field->clear();
    }
}

void IpAddressWidget::GotoField(int nIndex, Caret caret) {
    if (nIndex < 0 || nIndex >= FIELD_COUNT) {
        return;
    }
    IpFieldEdit* field = Field(nIndex);
    // Comes before the caret is placed: a field that loses the focus here corrects itself in its
    // focusOutEvent first.
    field->setFocus(Qt::OtherFocusReason);
    switch (caret) {
    case Caret::SelectAll:
        field->selectAll();
        break;
    case Caret::Start:
        field->setCursorPosition(0);
        break;
    case Caret::End:
        field->setCursorPosition(static_cast<int>(field->text().size()));
        break;
    }
}

// Brings a value above FIELD_MAX down to it and leaves an empty field empty. The text is set only
// when it is wrong, since setText also moves the caret to the end.
void IpAddressWidget::Correct(int nIndex) {
    IpFieldEdit* field = Field(nIndex);
    if (!field->text().isEmpty() && field->text().toInt() > FIELD_MAX) {
        field->setText(QString::number(FIELD_MAX));
    }
}

ProgressWidget::ProgressWidget(QWidget* parent) : QProgressBar(parent) {
    setTextVisible(false);
    setFocusPolicy(Qt::NoFocus);
    PaintOwnBackground(this);
    Apply();
}

// The position is fitted into the new range and the old one is not remembered: 80 in 0 to 100
// becomes 50 when the range shrinks to 0 to 50, and stays 50 if the range grows again.
void ProgressWidget::SetRangeClamped(int nLower, int nUpper) {
    m_nLower = nLower;
    m_nUpper = nUpper;
    SetPosClamped(m_nPos);
}

int ProgressWidget::SetPosClamped(int nPos) {
    const int previous = m_nPos;
    // std::clamp needs its lower bound not to exceed the upper one, so an empty or reversed range
    // is handled apart and puts the position on the lower end.
    m_nPos = m_nUpper > m_nLower ? std::clamp(nPos, m_nLower, m_nUpper) : m_nLower;
    Apply();
    return previous;
}

// The filled part of the bar in widget coordinates, rounded to whole pixels, or an empty rectangle
// when there is nothing to fill. Both paintEvent and Apply rely on it, so what is drawn and what
// is compared cannot differ.
QRect ProgressWidget::ChunkRect() const {
    if (m_nUpper <= m_nLower || m_nPos <= m_nLower) {
        return {};
    }
    const QRect inner =
        rect().adjusted(PROGRESS_INSET, PROGRESS_INSET, -PROGRESS_INSET, -PROGRESS_INSET);
    const double fraction =
        static_cast<double>(m_nPos - m_nLower) / static_cast<double>(m_nUpper - m_nLower);
    if (orientation() == Qt::Vertical) {
        const int height = static_cast<int>(inner.height() * fraction + 0.5);
        // A vertical bar grows upwards. bottom() is the last row inside the rectangle, hence the +
        // 1: for rows 2 to 21 half full, the height is 10 and the top is 21 + 1 - 10 = 12, which
        // covers rows 12 to 21.
        return {inner.left(), inner.bottom() + 1 - height, inner.width(), height};
    }
    const int width = static_cast<int>(inner.width() * fraction + 0.5);
    return {inner.left(), inner.top(), width, inner.height()};
}

bool ProgressWidget::event(QEvent* event) {
    const bool handled = QProgressBar::event(event);
    KeepPaintingOwnBackground(this, event);
    return handled;
}

void ProgressWidget::paintEvent(QPaintEvent* /*event*/) {
    // Remembers what is now on the screen, for Apply to tell whether a new position would show any
    // difference.
    m_paintedChunk = ChunkRect();
    QStyleOptionProgressBar option;
    InitGrooveOption(option);
    // The groove on the dialog's background, once per state; the bar itself is one fill.
    const FaceCache::Look look{FACE_BAR,
                               static_cast<qint64>(option.state),
                               palette().cacheKey(),
                               static_cast<qint64>(option.direction),
                               static_cast<qint64>(orientation()),
                               0};
    QPainter painter(this);
    painter.drawPixmap(0, 0, FaceCache::Face(this, look, [&](QPainter& face) {
                           style()->drawControl(QStyle::CE_ProgressBarGroove, &option, &face, this);
                       }));
    const QRect chunk = ChunkRect();
    if (!chunk.isEmpty()) {
        painter.fillRect(chunk, palette().color(QPalette::Highlight));
    }
}

void ProgressWidget::InitGrooveOption(QStyleOptionProgressBar& option) const {
    // As QProgressBar::initStyleOption but for the text, which the groove does not show and
    // which costs the bar's locale a number format at every paint.
    option.initFrom(this);
    if (orientation() == Qt::Horizontal) {
        option.state |= QStyle::State_Horizontal;
    }
    option.minimum = minimum();
    option.maximum = maximum();
    option.progress = value();
    option.textAlignment = alignment();
    option.textVisible = false;
    option.invertedAppearance = invertedAppearance();
    option.bottomToTop = textDirection() == QProgressBar::BottomToTop;
}

void ProgressWidget::Apply() {
    // QProgressBar would paint itself at once, here and now, whenever the value moves; the
    // bar is painted with the dialog's next paint instead, and only when what it shows
    // changed, so the ten bars the live view sets every tick cost one paint at most.
    const bool updatesWereDisabled = testAttribute(Qt::WA_UpdatesDisabled);
    // The attribute is set directly because setUpdatesEnabled(true) would schedule a repaint of
    // its own when updates come back on.
    setAttribute(Qt::WA_UpdatesDisabled, true);
    if (m_nUpper > m_nLower) {
        setRange(m_nLower, m_nUpper);
        setValue(m_nPos);
    } else {
        // An empty range shows an empty bar (Qt would animate a busy bar).
        setRange(0, 1);
        setValue(0);
    }
    setAttribute(Qt::WA_UpdatesDisabled, updatesWereDisabled);
    // Compares pixels, not values. With 100 pixels inside and a range of 0 to 1000, moving from
    // 500 to 504 gives 50 pixels both times and asks for no repaint.
    if (ChunkRect() != m_paintedChunk) {
        RepaintLater(this);
    }
}

ScrollBarWidget::ScrollBarWidget(QWidget* parent) : QScrollBar(Qt::Horizontal, parent) {
    setRange(0, 0);
    setSingleStep(1);
    // No page: a page click is a code for the handler, and the thumb keeps its small size.
    setPageStep(0);
    setFocusPolicy(Qt::NoFocus);
    QObject::connect(this, &QAbstractSlider::actionTriggered, this,
                     [this](int action) { OnAction(action); });
    // Starts the tracked position at the current one, so that pressing and releasing the thumb
    // without a move reports where the bar already is.
    QObject::connect(this, &QAbstractSlider::sliderPressed, this, [this] { m_nTrackPos = m_nPos; });
    QObject::connect(this, &QAbstractSlider::sliderReleased, this, [this] { OnReleased(); });
}

void ScrollBarWidget::SetRangeFromCode(int nMin, int nMax) {
    m_bSettingFromCode = true;
    setRange(nMin, nMax);
    m_bSettingFromCode = false;
    // setRange pulls the value inside the new limits, so the position is read back: 50 becomes 20
    // after a range of 0 to 20.
    m_nPos = value();
}

// Moves the bar without reporting a code, since the flag makes OnAction return at once. The
// position is clamped into the range, and the previous one is returned.
int ScrollBarWidget::SetPosFromCode(int nPos) {
    const int previous = m_nPos;
    m_nPos = std::clamp(nPos, minimum(), std::max(minimum(), maximum()));
    m_bSettingFromCode = true;
    setValue(m_nPos);
    m_bSettingFromCode = false;
    return previous;
}

// Turns a Qt slider action into scroll codes. With the bar at 10, a click on the right arrow makes
// Qt propose 11; the slider goes back to 10 and SB_LINERIGHT is reported. If the handler answers
// with SetPosFromCode(11) the bar moves, otherwise it stays at 10.
void ScrollBarWidget::OnAction(int action) {
    if (m_bSettingFromCode) {
        return;
    }
    // Qt has already moved the slider to where the action leads; put it back: only the
    // handler moves the bar (and Qt then takes the position the handler set).
    const int proposed = sliderPosition();
    m_bSettingFromCode = true;
    setSliderPosition(m_nPos);
    m_bSettingFromCode = false;
    switch (action) {
    case SliderSingleStepSub:
        // SB_ENDSCROLL waits for the mouse release, because a held arrow repeats the action. The
        // flag is set before the report, so that a handler which ends up in CancelTracking can
        // clear it for good.
        m_bStepActionActive = true;
        Report(SB_LINELEFT, 0);
        break;
    case SliderSingleStepAdd:
        m_bStepActionActive = true;
        Report(SB_LINERIGHT, 0);
        break;
    case SliderPageStepSub:
        m_bStepActionActive = true;
        Report(SB_PAGELEFT, 0);
        break;
    case SliderPageStepAdd:
        m_bStepActionActive = true;
        Report(SB_PAGERIGHT, 0);
        break;
    case SliderToMinimum:
        // There is no held press whose release would close this action, so the end is reported at
        // once.
        Report(SB_LEFT, 0);
        Report(SB_ENDSCROLL, 0);
        break;
    case SliderToMaximum:
        Report(SB_RIGHT, 0);
        Report(SB_ENDSCROLL, 0);
        break;
    case SliderMove:
        // While the thumb is held, each move is a track code and the final position follows from
        // OnReleased. A move without a held thumb is complete in itself.
        if (isSliderDown()) {
            m_nTrackPos = proposed;
            Report(SB_THUMBTRACK, static_cast<std::uint32_t>(proposed));
        } else {
            Report(SB_THUMBPOSITION, static_cast<std::uint32_t>(proposed));
            Report(SB_ENDSCROLL, 0);
        }
        break;
    default:
        break;
    }
}

// Reports m_nTrackPos and not the slider's place, since OnAction keeps putting the slider back. If
// the thumb is dragged from 10 to 40 and the handler ignores the track codes, the bar stands at 10
// but the release still reports 40.
void ScrollBarWidget::OnReleased() {
    Report(SB_THUMBPOSITION, static_cast<std::uint32_t>(m_nTrackPos));
    Report(SB_ENDSCROLL, 0);
}

// Ends a held arrow, page area or thumb without sending the handler any code. It does nothing on a
// bar that is not in use.
void ScrollBarWidget::CancelTracking() {
    if (!isSliderDown() && repeatAction() == SliderNoAction && !m_bStepActionActive) {
        return;
    }
    // The made-up release below lets Qt emit sliderReleased, and OnReleased would then report a
    // position nobody chose; Report stays silent while this flag is set.
    m_bCancelling = true;
    setRepeatAction(SliderNoAction);
    // Qt's own release ends its press (the pressed part, the held thumb); the operator's real
    // release, when it comes, then finds nothing pressed.
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(), QPointF(), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QScrollBar::mouseReleaseEvent(&release);
    m_bStepActionActive = false;
    m_bCancelling = false;
}

void ScrollBarWidget::Report(std::uint32_t nSBCode, std::uint32_t nPos) {
    if (m_bCancelling) {
        return;
    }
    if (onScroll) {
        onScroll(nSBCode, nPos);
    }
}

// Closes an arrow or page scroll with its SB_ENDSCROLL. The flag is taken and cleared before Qt
// handles the release, so the end is reported once and comes last.
void ScrollBarWidget::mouseReleaseEvent(QMouseEvent* event) {
    const bool stepping = m_bStepActionActive;
    m_bStepActionActive = false;
    QScrollBar::mouseReleaseEvent(event);
    if (stepping) {
        Report(SB_ENDSCROLL, 0);
    }
}

bool ScrollBarWidget::event(QEvent* event) {
    if (event->type() == QEvent::Wheel) {
        // A scroll bar control does not take the wheel.
        event->ignore();
        return false;
    }
    return QScrollBar::event(event);
}

// Taking the event here keeps QScrollBar from opening its own menu of scroll commands, which would
// move the bar.
void ScrollBarWidget::contextMenuEvent(QContextMenuEvent* event) {
    event->accept();
}

// Lets go of whatever the mouse holds down in the application: scroll bars end their press without
// reporting, pressed buttons come up, and an explicit mouse grab is released.
void LetGoOfTheMouse() {
    for (QWidget* widget : QApplication::allWidgets()) {
        if (auto* bar = dynamic_cast<ScrollBarWidget*>(widget)) {
            bar->CancelTracking();
        } else if (auto* button = qobject_cast<QAbstractButton*>(widget);
                   button != nullptr && button->isDown()) {
            // Up without a click; its auto-repeat, if any, stops with it.
            button->setDown(false);
        }
    }
    if (QWidget* grabber = QWidget::mouseGrabber()) {
        grabber->releaseMouse();
    }
}

} // namespace uiwidgets
