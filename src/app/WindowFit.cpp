#include "app/WindowFit.h"

#include <QApplication>
#include <QEvent>
#include <QScreen>
#include <QScrollBar>
#include <QStyle>
#include <QWidget>
#include <QWindow>
#include <algorithm>

#include "monitor/ScreenArea.h"

namespace vondrel {

WindowFit::WindowFit(QWidget& window, QSize designOuter, QPoint designPlace)
    : QObject(&window),
      window_(window),
      designOuter_(designOuter),
      designPlace_(designPlace),
      designClient_(designOuter) {
    horizontal_ = new QScrollBar(Qt::Horizontal, &window);
    horizontal_->setObjectName(QStringLiteral("滚动条_水平"));
    horizontal_->setAccessibleName(QStringLiteral("水平滚动"));
    vertical_ = new QScrollBar(Qt::Vertical, &window);
    vertical_->setObjectName(QStringLiteral("滚动条_垂直"));
    vertical_->setAccessibleName(QStringLiteral("垂直滚动"));
    for (QScrollBar* bar : {horizontal_, vertical_}) {
        bar->hide();
        bar->setFocusPolicy(Qt::NoFocus);
        connect(bar, &QScrollBar::valueChanged, this,
                [this] { scrollTo(QPoint(horizontal_->value(), vertical_->value())); });
    }
    window.installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { ensureVisible(now); });
}

void WindowFit::fit() {
    const QSize decorations = window_.frameGeometry().size() - window_.size();
    designClient_ = designOuter_ - decorations;
    const QScreen* screen = window_.screen();
    const QRect available = availableArea(screen);
    const QRect outer = fittedToArea(designOuter_, designPlace_, available);
    window_.setFixedSize(outer.size() - decorations);
    window_.move(outer.topLeft());
    placeBars();
}

// The area the controls are seen through: the client less the bars it needs.
QSize WindowFit::viewSize() const {
    const int extent = window_.style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, &window_);
    QSize view = window_.size();
    bool wide = designClient_.width() > view.width();
    bool tall = designClient_.height() > view.height();
    // Each bar takes room from the other direction, which may then need its own bar too.
    for (int pass = 0; pass < 2; ++pass) {
        view = window_.size() - QSize(tall ? extent : 0, wide ? extent : 0);
        wide = designClient_.width() > view.width();
        tall = designClient_.height() > view.height();
    }
    return view;
}

void WindowFit::placeBars() {
    const QSize view = viewSize();
    const bool wide = designClient_.width() > view.width();
    const bool tall = designClient_.height() > view.height();
    horizontal_->setVisible(wide);
    vertical_->setVisible(tall);
    if (wide) {
        horizontal_->setGeometry(0, view.height(), view.width(), window_.height() - view.height());
        horizontal_->setRange(0, designClient_.width() - view.width());
        horizontal_->setPageStep(view.width());
        horizontal_->setSingleStep(20);
        horizontal_->raise();
    } else {
        horizontal_->setRange(0, 0);
    }
    if (tall) {
        vertical_->setGeometry(view.width(), 0, window_.width() - view.width(), view.height());
        vertical_->setRange(0, designClient_.height() - view.height());
        vertical_->setPageStep(view.height());
        vertical_->setSingleStep(20);
        vertical_->raise();
    } else {
        vertical_->setRange(0, 0);
    }
    scrollTo(QPoint(horizontal_->value(), vertical_->value()));
}

void WindowFit::scrollTo(QPoint offset) {
    const QPoint delta = offset - offset_;
    if (delta.isNull())
        return;
    offset_ = offset;
    for (QObject* object : window_.children()) {
        auto* child = qobject_cast<QWidget*>(object);
        if (child == nullptr || child->isWindow() || child == horizontal_ || child == vertical_)
            continue;
        child->move(child->pos() - delta);
    }
    horizontal_->setValue(offset.x());
    vertical_->setValue(offset.y());
}

void WindowFit::ensureVisible(QWidget* widget) {
    if (widget == nullptr || widget == &window_ || widget->window() != &window_)
        return;
    if (!horizontal_->isVisible() && !vertical_->isVisible())
        return;
    const QSize view = viewSize();
    const QRect shown(QPoint(0, 0), view);
    const QRect at(widget->mapTo(&window_, QPoint(0, 0)), widget->size());
    QPoint offset = offset_ + scrollToShow(shown, at);
    offset.setX(std::clamp(offset.x(), 0, horizontal_->maximum()));
    offset.setY(std::clamp(offset.y(), 0, vertical_->maximum()));
    scrollTo(offset);
}

bool WindowFit::eventFilter(QObject* watched, QEvent* event) {
    if (watched == &window_ && event->type() == QEvent::Show) {
        if (QWindow* handle = window_.windowHandle()) {
            connect(handle, &QWindow::screenChanged, this, &WindowFit::fit, Qt::UniqueConnection);
        }
    }
    return QObject::eventFilter(watched, event);
}

}  // namespace vondrel
