#include "app/BatchProgressBar.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <cmath>

namespace vondrel {

namespace {

QString runningText(const BatchProgress& batch) {
    return QStringLiteral("%1：完成 %2 / %3，失败 %4")
        .arg(BatchProgressBar::commandName(batch.command))
        .arg(batch.done)
        .arg(batch.total)
        .arg(batch.failed);
}

QString endedText(const BatchProgress& batch) {
    const auto seconds = static_cast<long long>(std::llround(batch.elapsedMs / 1000.0));
    const QString name = BatchProgressBar::commandName(batch.command);
    if (batch.wasCancelled) {
        return QStringLiteral("%1已取消：完成 %2 台，失败 %3 台，取消 %4 台，用时 %5 秒")
            .arg(name)
            .arg(batch.done)
            .arg(batch.failed)
            .arg(batch.cancelled)
            .arg(seconds);
    }
    return QStringLiteral("%1完成：%2 台，失败 %3 台，用时 %4 秒")
        .arg(name)
        .arg(batch.done)
        .arg(batch.failed)
        .arg(seconds);
}

}  // namespace

BatchProgressBar::BatchProgressBar(BatchBoard& board, QWidget* parent)
    : QWidget(parent), board_(board) {
    setObjectName(QStringLiteral("批量进度"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    line_ = new QLabel(this);
    line_->setObjectName(QStringLiteral("标签_批量进度"));
    line_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setObjectName(QStringLiteral("按钮_取消批量"));
    cancel_->setAccessibleName(QStringLiteral("取消批量操作"));
    cancel_->setToolTip(QStringLiteral("取消正在运行的批量操作"));
    cancel_->setEnabled(false);
    layout->addWidget(line_, 1);
    layout->addWidget(cancel_);
    connect(cancel_, &QPushButton::clicked, this, [this] { board_.cancelAll(); });
    // A copy of the target: it stays safe to post through after this widget is gone.
    board_.setListener([target = self_, queued = refreshQueued_] {
        if (queued->exchange(true))
            return;
        target.post([](BatchProgressBar& bar) { bar.refresh(); });
    });
    refresh();
}

BatchProgressBar::~BatchProgressBar() {
    board_.setListener({});
}

QString BatchProgressBar::commandName(DeviceRequest command) {
    const std::string_view name = requestForm(command).choice;
    return QString::fromUtf8(name.data(), static_cast<qsizetype>(name.size()));
}

QString BatchProgressBar::lineText(const std::vector<BatchProgress>& running,
                                   const std::optional<BatchProgress>& lastEnded) {
    if (running.empty())
        return lastEnded ? endedText(*lastEnded) : QString();
    QStringList parts;
    for (const BatchProgress& batch : running)
        parts << runningText(batch);
    return parts.join(QStringLiteral("；"));
}

QString BatchProgressBar::text() const {
    return line_->text();
}

void BatchProgressBar::refresh() {
    refreshQueued_->store(false);
    const std::vector<BatchProgress> running = board_.running();
    const QString text = lineText(running, board_.lastEnded());
    line_->setText(text);
    line_->setAccessibleName(text.isEmpty() ? QStringLiteral("批量进度") : text);
    cancel_->setEnabled(!running.empty());
}

}  // namespace vondrel
