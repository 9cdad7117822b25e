#pragma once

#include <QObject>
#include <QString>
#include <QStringList>
#include <optional>

class QFileDialog;
class QLineEdit;
class QWidget;

namespace vondrel {

// One of the window's open-file dialogs (通用对话框1, 通用对话框2): invisible until used, it asks
// for one script file starting on the user's desktop. Tests queue the next answer instead of
// letting a real dialog open.
class FileChooser : public QObject {
    Q_OBJECT

  public:
    FileChooser(const QString& name, QWidget* dialogParent);

    // The desktop folder with a trailing separator; the home folder when there is no desktop.
    static QString initialFolder();
    // The filter's one entry: what the operator reads, and what it matches.
    static QString filterDisplayName();
    static QStringList filterPatterns();

    // Gives `dialog` the folder, filter and mode this chooser shows.
    static void configure(QFileDialog& dialog);

    // The chosen file's full path, or nothing when the operator cancelled.
    std::optional<QString> choose();

    // Asks `choose` into `edit`: a chosen path replaces its text with nothing selected; a cancel
    // leaves it as it was. True when a file was chosen.
    bool chooseInto(QLineEdit& edit);

    // Test seam: the next choose() answers this (nothing = cancel) without showing a dialog.
    void answerNext(std::optional<QString> path);
    // How many dialogs (real or answered by the seam) were asked for.
    int timesAsked() const { return timesAsked_; }

  private:
    QWidget* dialogParent_;
    bool seamArmed_ = false;
    std::optional<QString> seamAnswer_;
    int timesAsked_ = 0;
};

}  // namespace vondrel
