#pragma once

#include <QImage>
#include <QWidget>

namespace vondrel {

// The view's canvas `画板1`: shows the last picture it was given, stretched to its size with a
// plain copy (no smoothing). A picture that already has the canvas's size is copied 1:1.
class MonitorCanvas : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 278;
    static constexpr int kHeight = 512;

    explicit MonitorCanvas(QWidget* parent = nullptr);

    void setPicture(QImage picture);
    const QImage& picture() const { return picture_; }

  signals:
    void doubleClicked();
    void resized(QSize size);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    QImage picture_;
};

}  // namespace vondrel
