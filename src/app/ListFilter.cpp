#include "app/ListFilter.h"

#include <QAbstractItemModel>
#include <QAction>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QTimer>
#include <QToolButton>
#include <QTreeView>

#include "control/DeviceList.h"

namespace vondrel {

ListFilter::ListFilter(QTreeView& view, DeviceList& list, QWidget* parent)
    : QWidget(parent), view_(view), list_(list) {
    setObjectName(QStringLiteral("列表筛选"));
    auto* layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    box_ = new QLineEdit(this);
    box_->setObjectName(QStringLiteral("编辑框_筛选"));
    box_->setPlaceholderText(QStringLiteral("筛选 (Ctrl+F)：地址、名称或文字"));
    box_->setAccessibleName(QStringLiteral("筛选设备列表"));
    box_->setClearButtonEnabled(true);
    failedOnly_ = new QToolButton(this);
    failedOnly_->setObjectName(QStringLiteral("按钮_只看失败"));
    failedOnly_->setText(QStringLiteral("只看失败"));
    failedOnly_->setCheckable(true);
    failedOnly_->setToolTip(QStringLiteral("只显示失败的设备 (F8)"));
    failedOnly_->setAccessibleName(QStringLiteral("只看失败"));
    layout->addWidget(box_, 1);
    layout->addWidget(failedOnly_);

    // An action, not the button's own shortcut, so the key toggles at once rather than
    // after the button's animated click.
    auto* failed = new QAction(this);
    failed->setShortcut(QKeySequence(Qt::Key_F8));
    failed->setShortcutContext(Qt::WindowShortcut);
    connect(failed, &QAction::triggered, failedOnly_, &QToolButton::toggle);
    auto* focus = new QAction(this);
    focus->setShortcut(QKeySequence::Find);
    focus->setShortcutContext(Qt::WindowShortcut);
    connect(focus, &QAction::triggered, this, [this] {
        box_->setFocus(Qt::ShortcutFocusReason);
        box_->selectAll();
    });
    // The action's shortcut works wherever the focus is in the window.
    QWidget* window = parent != nullptr ? parent : this;
    window->addAction(focus);
    window->addAction(failed);

    connect(box_, &QLineEdit::textChanged, this, [this] { apply(); });
    connect(failedOnly_, &QToolButton::toggled, this, [this] { apply(); });
    QAbstractItemModel* model = view_.model();
    // A refresh changes many rows one signal at a time: they are judged once, after it.
    const auto later = [this] {
        if (applyQueued_)
            return;
        applyQueued_ = true;
        QTimer::singleShot(0, this, [this] { apply(); });
    };
    connect(model, &QAbstractItemModel::rowsInserted, this, later);
    connect(model, &QAbstractItemModel::modelReset, this, later);
    connect(model, &QAbstractItemModel::layoutChanged, this, later);
    connect(model, &QAbstractItemModel::dataChanged, this, [this, later] {
        if (narrowing())
            later();
    });
}

void ListFilter::setText(const QString& text) {
    box_->setText(text);
}

void ListFilter::setFailedOnly(bool on) {
    failedOnly_->setChecked(on);
}

bool ListFilter::narrowing() const {
    return !box_->text().trimmed().isEmpty() || failedOnly_->isChecked();
}

void ListFilter::clear() {
    box_->clear();
    failedOnly_->setChecked(false);
}

bool ListFilter::rowShown(int row) const {
    if (failedOnly_->isChecked() && !needsRetry(list_.rowOutcome(row)))
        return false;
    const QString wanted = box_->text().trimmed();
    if (wanted.isEmpty())
        return true;
    const QAbstractItemModel* model = view_.model();
    for (int column = kColumnIp; column < kColumnCount; ++column) {
        if (model->index(row, column).data().toString().contains(wanted, Qt::CaseInsensitive))
            return true;
    }
    return false;
}

void ListFilter::apply() {
    applyQueued_ = false;
    const int rows = view_.model()->rowCount();
    const bool narrowed = narrowing();
    for (int row = 0; row < rows; ++row) {
        const bool hide = narrowed && !rowShown(row);
        if (view_.isRowHidden(row, QModelIndex()) != hide)
            view_.setRowHidden(row, QModelIndex(), hide);
    }
}

}  // namespace vondrel
