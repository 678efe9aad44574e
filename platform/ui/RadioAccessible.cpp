#include "platform/ui/RadioAccessible.h"

#include "platform/ui/ControlWidgets.h"

#include <QAbstractButton>

namespace uiwidgets {

namespace {

QAccessibleInterface* RadioFactory(const QString& className, QObject* object) {
    // The framework's radio has no meta-object of its own: it is asked for as a QRadioButton.
    if (className != QLatin1String("QRadioButton")) {
        return nullptr;
    }
    auto* radio = dynamic_cast<RadioWidget*>(object);
    return radio != nullptr ? new RadioAccessible(radio) : nullptr;
}

} // namespace

RadioAccessible::RadioAccessible(QAbstractButton* button)
    : QAccessibleWidget(button, QAccessible::RadioButton) {}

QAbstractButton* RadioAccessible::Button() const {
    return static_cast<QAbstractButton*>(widget());
}

QAccessible::State RadioAccessible::state() const {
    QAccessible::State state = QAccessibleWidget::state();
    state.checkable = true;
    state.checked = Button()->isChecked();
    return state;
}

QString RadioAccessible::text(QAccessible::Text t) const {
    QString text = QAccessibleWidget::text(t);
    if (t == QAccessible::Name && text.isEmpty()) {
        text = StripMnemonics(Button()->text());
    }
    return text;
}

QStringList RadioAccessible::actionNames() const {
    QStringList names;
    if (Button()->isEnabled()) {
        names << pressAction();
    }
    return names + QAccessibleWidget::actionNames();
}

void RadioAccessible::doAction(const QString& actionName) {
    if (actionName == pressAction() && Button()->isEnabled()) {
        // As the operator's click: the framework's handlers see the same signals.
        Button()->click();
        return;
    }
    QAccessibleWidget::doAction(actionName);
}

void RadioAccessible::Install() {
    // Factories installed later are asked first, so this one comes before Qt's own.
    static bool installed = false;
    if (!installed) {
        QAccessible::installFactory(RadioFactory);
        installed = true;
    }
}

} // namespace uiwidgets
