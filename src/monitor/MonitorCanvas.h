#pragma once

#include <QImage>
#include <QString>
#include <QTimer>
#include <QWidget>
#include <chrono>

namespace vondrel {

// The view's canvas `画板1`: shows the last picture it was given, stretched to its size with a
// plain copy (no smoothing). A picture that already has the canvas's size is copied 1:1.
// Over the picture it tells what the operator would otherwise mistake: a phone gone offline
// (the last picture dimmed, with the time since it came), a phone that has not sent a picture
// yet, and for a moment the result of a screenshot.
class MonitorCanvas : public QWidget {
    Q_OBJECT
  public:
    static constexpr int kWidth = 278;
    static constexpr int kHeight = 512;
    static constexpr std::chrono::milliseconds kNoticeTime{1500};

    enum class Liveness { live, offline, waiting };

    explicit MonitorCanvas(QWidget* parent = nullptr);

    void setPicture(QImage picture);
    const QImage& picture() const { return picture_; }

    // Repaints only when the state or the shown seconds change.
    void setLiveness(Liveness liveness, int offlineSeconds = 0);
    Liveness liveness() const { return liveness_; }
    int offlineSeconds() const { return offlineSeconds_; }
    // The text over the picture for the state: "", "离线 N 秒" or "等待画面".
    QString livenessText() const;

    // Shows `text` over the canvas for kNoticeTime.
    void showNotice(const QString& text);
    QString notice() const { return notice_; }

  signals:
    void doubleClicked();
    void resized(QSize size);

  protected:
    void paintEvent(QPaintEvent* event) override;
    void mouseDoubleClickEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

  private:
    void paintLiveness(QPainter& painter);
    void paintNotice(QPainter& painter);

    QImage picture_;
    Liveness liveness_ = Liveness::waiting;
    int offlineSeconds_ = 0;
    QString notice_;
    QTimer noticeTimer_;
};

}  // namespace vondrel
