#include "control/ListSort.h"

#include <algorithm>
#include <charconv>
#include <cstddef>
#include <cstdint>

#include "control/AnsiToUtf8.h"

namespace vondrel {

void ReportList::rewriteAllCells(const std::vector<std::vector<std::string>>& cells) {
    for (std::size_t r = 0; r < cells.size(); ++r) {
        for (std::size_t c = 0; c < cells[r].size(); ++c) {
            setCellText(static_cast<int>(r), static_cast<int>(c), cells[r][c]);
        }
    }
}

namespace {

// Holds the list's rows for the whole snapshot-and-rewrite, also on an early return.
class RowHold {
  public:
    explicit RowHold(ReportList& list) : list_(list) { list_.holdRows(); }
    ~RowHold() { list_.releaseRows(); }
    RowHold(const RowHold&) = delete;
    RowHold& operator=(const RowHold&) = delete;

  private:
    ReportList& list_;
};

// Only a-z. In GBK the second byte of a double-byte character may fall in a-z, so a lead byte
// (0x81..0xFE) carries its trail byte past the upper-casing.
std::string asciiUpper(std::string text) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte >= 0x81 && byte <= 0xFE) {
            ++i;
        } else if (byte >= 'a' && byte <= 'z') {
            text[i] = static_cast<char>(byte - 'a' + 'A');
        }
    }
    return text;
}

// Cell texts are ordered by their bytes in the devices' code page, GBK, not by their UTF-8
// bytes: the two put Chinese characters in different orders.
std::string gbkSortKey(const std::string& text) {
    return utf8ToGbk(text).value_or(text);
}

// Byte order as unsigned 8-bit values, a prefix before the longer text.
int compareBytes(const std::string& a, const std::string& b) {
    const std::size_t n = std::min(a.size(), b.size());
    for (std::size_t i = 0; i < n; ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y)
            return x < y ? -1 : 1;
    }
    if (a.size() == b.size())
        return 0;
    return a.size() < b.size() ? -1 : 1;
}

// Days from 1970-01-01 of a proleptic Gregorian date.
std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2 ? 1 : 0;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const auto yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

unsigned daysInMonth(std::int64_t y, unsigned m) {
    static const unsigned kDays[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
    const bool leap = (y % 4 == 0 && y % 100 != 0) || y % 400 == 0;
    return m == 2 && leap ? 29 : kDays[m - 1];
}

// Day numbers count from 1899-12-30, the usual serial date base.
const std::int64_t kSerialBase = daysFromCivil(1899, 12, 30);
const double kFirstDay = static_cast<double>(daysFromCivil(100, 1, 1) - kSerialBase);
const double kLastDay = static_cast<double>(daysFromCivil(9999, 12, 31) - kSerialBase);

struct Record {
    std::string text;
    double number = 0;
    int row = 0;
};

}  // namespace

double sortNumberValue(const std::string& text) {
    const char* p = text.data();
    const char* end = p + text.size();
    while (p < end && (*p == ' ' || *p == '\t'))
        ++p;
    if (p < end && *p == '+')
        ++p;
    double value = 0;
    const auto result = std::from_chars(p, end, value);
    return result.ec == std::errc() ? value : 0.0;
}

double sortDayNumber(const std::string& text) {
    // Up to six digit groups: year, month, day, hour, minute, second, whatever separates them
    // ("2024-05-06 07:08:09", "2024/5/6", "2024年5月6日").
    std::int64_t parts[6] = {0, 1, 1, 0, 0, 0};
    int found = 0;
    std::size_t i = 0;
    while (i < text.size() && found < 6) {
        if (text[i] < '0' || text[i] > '9') {
            ++i;
            continue;
        }
        std::int64_t value = 0;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9') {
            if (value < 100000)
                value = value * 10 + (text[i] - '0');
            ++i;
        }
        parts[found++] = value;
    }
    if (found == 0)
        return kFirstDay;
    const std::int64_t year = parts[0];
    if (year < 100)
        return kFirstDay;
    if (year > 9999)
        return kLastDay;
    const auto month = static_cast<unsigned>(std::clamp<std::int64_t>(parts[1], 1, 12));
    const auto day =
        static_cast<unsigned>(std::clamp<std::int64_t>(parts[2], 1, daysInMonth(year, month)));
    const double seconds = static_cast<double>(std::clamp<std::int64_t>(parts[3], 0, 23) * 3600 +
                                               std::clamp<std::int64_t>(parts[4], 0, 59) * 60 +
                                               std::clamp<std::int64_t>(parts[5], 0, 59));
    const double dayNumber =
        static_cast<double>(daysFromCivil(year, month, day) - kSerialBase) + seconds / 86400.0;
    return std::clamp(dayNumber, kFirstDay, kLastDay + 86399.0 / 86400.0);
}

namespace {

std::vector<std::vector<std::string>> snapshotCells(const ReportList& list, int rows, int columns) {
    std::vector<std::vector<std::string>> table(static_cast<std::size_t>(rows));
    for (int r = 0; r < rows; ++r) {
        auto& cells = table[static_cast<std::size_t>(r)];
        cells.reserve(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c)
            cells.push_back(list.cellText(r, c));
    }
    return table;
}

// One record per row: its key in `column`, read as text, number or day number.
std::vector<Record> sortRecords(const std::vector<std::vector<std::string>>& table, int column,
                                bool caseSensitive, int sortType) {
    std::vector<Record> records;
    records.reserve(table.size());
    for (std::size_t r = 0; r < table.size(); ++r) {
        Record record;
        record.row = static_cast<int>(r);
        const std::string& key = table[r][static_cast<std::size_t>(column)];
        if (sortType == kSortText) {
            record.text = caseSensitive ? gbkSortKey(key) : asciiUpper(gbkSortKey(key));
        } else if (sortType == kSortNumber) {
            record.number = sortNumberValue(key);
        } else {
            record.number = sortDayNumber(key);
        }
        records.push_back(std::move(record));
    }
    return records;
}

// The rows in their new order, picked one at a time from those left.
std::vector<int> selectionOrder(std::vector<Record> records, bool ascending, int sortType) {
    // Whether `record` takes the candidate's place: on "not less" (ascending) or "not greater"
    // (descending), so a later equal key always wins and equal keys come out reversed.
    auto replaces = [&](const Record& candidate, const Record& record) {
        double difference = 0;
        if (sortType == kSortText) {
            difference = compareBytes(candidate.text, record.text);
        } else {
            difference = candidate.number - record.number;
        }
        const double tolerance = sortType == kSortNumber ? 0.0000001 : 0.0;
        return ascending ? difference >= -tolerance : difference <= tolerance;
    };
    std::vector<int> order;
    order.reserve(records.size());
    while (records.size() >= 2) {
        std::size_t candidate = 0;
        for (std::size_t j = 1; j < records.size(); ++j) {
            if (replaces(records[candidate], records[j]))
                candidate = j;
        }
        order.push_back(records[candidate].row);
        records.erase(records.begin() + static_cast<std::ptrdiff_t>(candidate));
    }
    if (records.size() == 1)
        order.push_back(records.front().row);
    return order;
}

}  // namespace

std::string sortListByColumn(ReportList& list, int column, bool ascending, bool caseSensitive,
                             int sortType) {
    if (!list.isReportView())
        return kSortResultNotReport;
    RowHold hold(list);
    const int rows = list.rowCount();
    const int columns = list.columnCount();
    if (column < 0 || column > columns - 1)
        return kSortResultBadColumn;
    if (sortType != kSortNumber3 && sortType != kSortNumber && sortType != kSortDateTime &&
        sortType != kSortText) {
        return kSortResultBadType;
    }
    if (sortType == kSortNumber3)
        sortType = kSortNumber;

    std::vector<std::vector<std::string>> table = snapshotCells(list, rows, columns);
    const std::vector<int> order =
        selectionOrder(sortRecords(table, column, caseSensitive, sortType), ascending, sortType);
    std::vector<std::vector<std::string>> sorted;
    sorted.reserve(order.size());
    for (int source : order)
        sorted.push_back(std::move(table[static_cast<std::size_t>(source)]));
    list.rewriteAllCells(sorted);
    return kSortResultDone;
}

}  // namespace vondrel
