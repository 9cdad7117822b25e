#include "monitor/AccessibleFrame.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QVariant>
#include <QWidget>

namespace vondrel {

namespace {

constexpr const char* kFrameProperty = "vondrelAccessibleFrame";

// Asked for every class of an object's hierarchy, most derived first; answers for the first.
QAccessibleInterface* frameInterface(const QString&, QObject* object) {
    if (object == nullptr || !object->isWidgetType() || !object->property(kFrameProperty).toBool())
        return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object), QAccessible::Window);
}

}  // namespace

void exposeAsAccessibleFrame(QWidget* window) {
    static const bool installed = [] {
        QAccessible::installFactory(frameInterface);
        return true;
    }();
    (void)installed;
    window->setProperty(kFrameProperty, true);
}

}  // namespace vondrel
