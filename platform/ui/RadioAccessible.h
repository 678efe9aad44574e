#pragma once
// Radio buttons as assistive technology reads them. Qt takes a button's radio role from its
// sibling exclusivity, which the framework turns off (a radio group follows the group style);
// without this a radio reads as a check box.

#include <QAccessibleWidget>

class QAbstractButton;

namespace uiwidgets {

class RadioAccessible : public QAccessibleWidget {
public:
    explicit RadioAccessible(QAbstractButton* button);

    QAccessible::State state() const override;
    QString text(QAccessible::Text t) const override;
    QStringList actionNames() const override;
    void doAction(const QString& actionName) override;

    // Makes every radio of the framework answer with this interface; safe to call often.
    static void Install();

private:
    QAbstractButton* Button() const;
};

} // namespace uiwidgets
