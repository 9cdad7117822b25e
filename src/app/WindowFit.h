#pragma once

#include <QObject>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>

class QScrollBar;
class QWidget;

namespace vondrel {

// Keeps a window of fixed design (outer size and place) within its screen's available area.
// Where the design fits, the window gets exactly it and nothing else changes. Where it does not
// (a small screen, a large scale factor), the window is made as large as the area allows and
// placed inside it, and scroll bars along its right and bottom edges move its controls, which
// keep their own geometry relative to one another; the control that takes the focus is scrolled
// into view, so every one stays reachable by mouse and keyboard.
class WindowFit : public QObject {
    Q_OBJECT
  public:
    WindowFit(QWidget& window, QSize designOuter, QPoint designPlace);

    // Fits the window to its screen now (also done on screen changes).
    void fit();
    // How far the controls are scrolled (0,0 where the design fits).
    QPoint offset() const { return offset_; }
    QScrollBar* horizontalBar() const { return horizontal_; }
    QScrollBar* verticalBar() const { return vertical_; }
    // The client area the design asks for, where the controls lie when not scrolled.
    QSize designClient() const { return designClient_; }
    // Scrolls so that `widget`, a descendant of the window, is in view.
    void ensureVisible(QWidget* widget);

  protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

  private:
    void scrollTo(QPoint offset);
    void placeBars();
    QSize viewSize() const;

    QWidget& window_;
    const QSize designOuter_;
    const QPoint designPlace_;
    QSize designClient_;
    QPoint offset_;
    QScrollBar* horizontal_ = nullptr;
    QScrollBar* vertical_ = nullptr;
};

}  // namespace vondrel
