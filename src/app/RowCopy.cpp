#include "app/RowCopy.h"

#include <QStringList>

#include "app/DeviceListModel.h"
#include "app/RowMarks.h"

namespace vondrel {

namespace {

// Tabs and line breaks inside a cell would split it into more cells or lines when pasted.
QString flatCell(const std::string& text) {
    QString cell = QString::fromStdString(text);
    cell.replace(QLatin1Char('\t'), QLatin1Char(' '));
    cell.replace(QLatin1Char('\r'), QLatin1Char(' '));
    cell.replace(QLatin1Char('\n'), QLatin1Char(' '));
    return cell;
}

}  // namespace

QString outcomeWord(RowOutcome outcome) {
    switch (outcome) {
        case RowOutcome::none:
            return {};
        case RowOutcome::pending:
            return QStringLiteral("等待");
        case RowOutcome::answered:
            return QStringLiteral("成功");
        case RowOutcome::noMessage:
            return QStringLiteral("无消息");
        case RowOutcome::cancelled:
            return QStringLiteral("已取消");
        case RowOutcome::refused:
        case RowOutcome::unreachable:
        case RowOutcome::timedOut:
        case RowOutcome::tooLarge:
        case RowOutcome::badAddress:
            break;
    }
    return QStringLiteral("失败");
}

QString copiedRowsText(const std::vector<DeviceList::Row>& rows, const std::vector<int>& which) {
    if (which.empty())
        return {};
    QStringList header;
    for (int column = kColumnIp; column <= kColumnLog; ++column)
        header << QString::fromUtf8(DeviceListModel::columnTitle(column));
    header << QStringLiteral("结果") << QStringLiteral("原因");
    QString text = header.join(QLatin1Char('\t')) + QLatin1Char('\n');
    for (const int index : which) {
        if (index < 0 || index >= static_cast<int>(rows.size()))
            continue;
        const DeviceList::Row& row = rows[static_cast<std::size_t>(index)];
        QStringList cells;
        for (int column = kColumnIp; column <= kColumnLog; ++column)
            cells << flatCell(row.cells[column]);
        cells << outcomeWord(row.outcome);
        // A pending or cancelled row's tooltip only repeats its outcome.
        const bool ownReason = isFailedOutcome(row.outcome) || row.outcome == RowOutcome::noMessage;
        cells << (ownReason ? RowMarks::toolTip(row.outcome) : QString());
        text += cells.join(QLatin1Char('\t')) + QLatin1Char('\n');
    }
    return text;
}

}  // namespace vondrel
