#include "app/AccessibleRoles.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace vondrel {

namespace {

constexpr const char* kSeparatorProperty = "vondrelAccessibleSeparator";

class SeparatorInterface : public QAccessibleWidget {
  public:
    explicit SeparatorInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Separator) {}
    QString text(QAccessible::Text) const override { return {}; }
    QAccessible::State state() const override {
        QAccessible::State state = QAccessibleWidget::state();
        state.invisible = true;
        state.focusable = false;
        return state;
    }
};

QAccessibleInterface* separatorInterface(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType() ||
        !object->property(kSeparatorProperty).toBool())
        return nullptr;
    return new SeparatorInterface(static_cast<QWidget*>(object));
}

}  // namespace

void exposeAsSeparator(QWidget* label) {
    static const bool installed = [] {
        QAccessible::installFactory(separatorInterface);
        return true;
    }();
    (void)installed;
    label->setProperty(kSeparatorProperty, true);
    // Setting the label's text may have made (and cached) its ordinary interface already.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(label))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace vondrel
