#include "monitor/AccessibleView.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace vondrel {

namespace {

constexpr const char* kViewProperty = "vondrelAccessibleScreenView";

class ScreenViewInterface : public QAccessibleWidget {
  public:
    explicit ScreenViewInterface(QWidget* widget)
        : QAccessibleWidget(widget, QAccessible::Graphic) {}
    // The canvas is the picture itself, not a part of it.
    int childCount() const override { return 0; }
    QAccessibleInterface* child(int) const override { return nullptr; }
    int indexOfChild(const QAccessibleInterface*) const override { return -1; }
    QAccessibleInterface* childAt(int, int) const override { return nullptr; }
};

QAccessibleInterface* screenViewInterface(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType() || !object->property(kViewProperty).toBool())
        return nullptr;
    return new ScreenViewInterface(static_cast<QWidget*>(object));
}

}  // namespace

void exposeAsScreenView(QWidget* view) {
    static const bool installed = [] {
        QAccessible::installFactory(screenViewInterface);
        return true;
    }();
    (void)installed;
    view->setProperty(kViewProperty, true);
    // An interface made before (and cached) would keep the old role.
    if (QAccessibleInterface* made = QAccessible::queryAccessibleInterface(view))
        QAccessible::deleteAccessibleInterface(QAccessible::uniqueId(made));
}

}  // namespace vondrel
