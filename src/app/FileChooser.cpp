#include "app/FileChooser.h"

#include <QDir>
#include <QFileDialog>
#include <QLineEdit>
#include <QStandardPaths>
#include <utility>

namespace vondrel {

FileChooser::FileChooser(const QString& name, QWidget* dialogParent)
    : QObject(dialogParent), dialogParent_(dialogParent) {
    setObjectName(name);
}

QString FileChooser::initialFolder() {
    // Qt names a desktop folder even on a fresh account that has none, and a dialog sent to a
    // missing folder opens in the working directory instead.
    QString desktop = QStandardPaths::writableLocation(QStandardPaths::DesktopLocation);
    if (desktop.isEmpty() || !QDir(desktop).exists())
        desktop = QDir::homePath();
    desktop = QDir::toNativeSeparators(desktop);
    if (!desktop.endsWith(QDir::separator()))
        desktop += QDir::separator();
    return desktop;
}

QString FileChooser::filterDisplayName() {
    return QStringLiteral("lua,vdl文件（*.lua;*.vdl）");
}

QStringList FileChooser::filterPatterns() {
    return {QStringLiteral("*.lua"), QStringLiteral("*.vdl")};
}

void FileChooser::configure(QFileDialog& dialog) {
    // Qt's own dialog, so the entry reads exactly as written: the patterns go in the trailing
    // parentheses, which HideNameFilterDetails keeps out of sight.
    dialog.setOption(QFileDialog::DontUseNativeDialog, true);
    dialog.setOption(QFileDialog::HideNameFilterDetails, true);
    dialog.setAcceptMode(QFileDialog::AcceptOpen);
    dialog.setFileMode(QFileDialog::ExistingFile);
    dialog.setDirectory(initialFolder());
    dialog.setNameFilter(filterDisplayName() + QStringLiteral(" (") +
                         filterPatterns().join(QLatin1Char(' ')) + QStringLiteral(")"));
}

std::optional<QString> FileChooser::choose() {
    ++timesAsked_;
    if (seamArmed_) {
        seamArmed_ = false;
        return std::exchange(seamAnswer_, std::nullopt);
    }
    QFileDialog dialog(dialogParent_);
    configure(dialog);
    if (dialog.exec() != QDialog::Accepted)
        return std::nullopt;
    const QStringList files = dialog.selectedFiles();
    if (files.isEmpty())
        return std::nullopt;
    return QDir::toNativeSeparators(files.front());
}

bool FileChooser::chooseInto(QLineEdit& edit) {
    const std::optional<QString> path = choose();
    if (!path)
        return false;
    edit.setText(*path);
    edit.deselect();
    return true;
}

void FileChooser::answerNext(std::optional<QString> path) {
    seamArmed_ = true;
    seamAnswer_ = std::move(path);
}

}  // namespace vondrel
