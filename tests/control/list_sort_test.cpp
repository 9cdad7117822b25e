/*
 * Sorts small in-memory tables with sortListByColumn and checks the row order, the result code and
 * the moments at which the table was touched. TableList implements ReportList over a vector, and
 * keyed() fills one with a sort key in column 0 and a source-row tag in column 1, so the tags tell
 * afterwards which row went where. Cells and the row count may be used only between holdRows() and
 * releaseRows(); the table counts breaches and carries on. The last test calls the key conversions
 * directly.
 */
#include "control/ListSort.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace vondrel {
namespace {

// A plain table that records whether every access happened while the rows were held.
class TableList : public ReportList {
  public:
    explicit TableList(std::vector<std::vector<std::string>> rows) : rows_(std::move(rows)) {}

    bool report = true;
    int holds = 0;
    // Mutable because note() raises it from rowCount() and cellText(), which are const.
    mutable int accessesOutsideHold = 0;
    std::vector<int> rowData;  // per-row data other than texts: must stay with positions

    bool isReportView() const override { return report; }
    int rowCount() const override {
        note();
        return static_cast<int>(rows_.size());
    }
    int columnCount() const override {
        // The first row sets the width of the whole table, so the rows must have equal lengths.
        // With no rows it still reports 3 columns.
        return rows_.empty() ? 3 : static_cast<int>(rows_[0].size());
    }
    std::string cellText(int row, int column) const override {
        note();
        // Indexes are not checked, so row and column must be in range, here as in setCellText().
        return rows_[row][column];
    }
    bool setCellText(int row, int column, const std::string& text) override {
        note();
        rows_[row][column] = text;
        return true;
    }
    // Holds do not nest: held_ is a plain flag, so one releaseRows() ends the hold however many
    // calls came before, while holds keeps the running total.
    void holdRows() override {
        ++holds;
        held_ = true;
    }
    void releaseRows() override { held_ = false; }

    // Reads rows_ without calling note(), as rows() does, so a test's own checks do not raise
    // accessesOutsideHold.
    std::vector<std::string> column(int c) const {
        std::vector<std::string> out;
        for (const auto& row : rows_)
            out.push_back(row[c]);
        return out;
    }
    const std::vector<std::vector<std::string>>& rows() const { return rows_; }

  private:
    void note() const {
        if (!held_)
            ++accessesOutsideHold;
    }
    std::vector<std::vector<std::string>> rows_;
    bool held_ = false;
};

// Builds rows whose column 0 is the key and column 1 a tag naming the source row.
TableList keyed(const std::vector<std::string>& keys) {
    std::vector<std::vector<std::string>> rows;
    for (std::size_t i = 0; i < keys.size(); ++i)
        rows.push_back({keys[i], "row" + std::to_string(i)});
    return TableList(rows);
}

// expectedTags runs from top to bottom after the sort: {"row2", "row1", "row0"} means that the
// last source row came out first.
struct OrderCase {
    const char* what;
    std::vector<std::string> keys;
    bool ascending;
    bool caseSensitive;
    int sortType;
    std::vector<std::string> expectedTags;
};

// Equal keys come out in reverse source order in both directions. Descending over a, c, b, c gives
// row3, row1, row2, row0: both c rows lead, the later one first. A stable sort would break this,
// and so would reversing an ascending result, which would put row1 before row3.
TEST(ListSort, OrdersRowsAsSpecified) {
    // In the numeric case " +2e1" reads as 20 and "abc" as 0, giving -1.5, 0, 9, 10, 20. With type
    // 3, 1 and 1.00000001 tie, so row1 precedes row0. In the clamping case "0050-06-01" ties with
    // 0100-01-01 and "99999-01-01" with 9999-12-31, and the later row of each pair goes first.
    const std::vector<OrderCase> cases = {
        {"byte order, no numeric sense",
         {"192.168.100.2", "192.168.100.10", "192.168.100.1"},
         true,
         false,
         kSortText,
         {"row2", "row1", "row0"}},
        {"case-insensitive, equal keys reversed",
         {"b", "A", "a"},
         true,
         false,
         kSortText,
         {"row2", "row1", "row0"}},
        {"case-sensitive: upper before lower",
         {"b", "a", "A"},
         true,
         true,
         kSortText,
         {"row2", "row1", "row0"}},
        {"equal texts come out reversed",
         {"未运行脚本", "正在运行脚本", "未运行脚本"},
         true,
         false,
         kSortText,
         {"row2", "row0", "row1"}},
        {"unsigned bytes: multi-byte after ASCII",
         {"中", "Z", "z"},
         true,
         false,
         kSortText,
         {"row2", "row1", "row0"}},
        {"prefix is smaller",
         {"abc", "ab", "abcd"},
         true,
         false,
         kSortText,
         {"row1", "row0", "row2"}},
        {"only ASCII letters upper-cased", {"ａ", "Ａ"}, true, false, kSortText, {"row1", "row0"}},
        // The devices' code page decides: 李 is C0EE and 张 D5C5 in GBK, the other way round
        // in UTF-8 (E6 9D 8E, E5 BC A0).
        {"GBK byte order, not UTF-8", {"张三", "李四"}, true, false, kSortText, {"row1", "row0"}},
        // 乤 is 81 61 and 丅 81 42: the trail byte 61 is not a letter to upper-case.
        {"trail bytes left alone", {"乤", "丅"}, true, false, kSortText, {"row1", "row0"}},
        {"descending, equal keys still reversed",
         {"a", "c", "b", "c"},
         false,
         false,
         kSortText,
         {"row3", "row1", "row2", "row0"}},
        {"numbers",
         {"10", "9", "-1.5", "abc", " +2e1"},
         true,
         false,
         kSortNumber,
         {"row2", "row3", "row1", "row0", "row4"}},
        {"type 3 is type 6, within tolerance equal",
         {"1", "1.00000001", "0.5"},
         true,
         false,
         kSortNumber3,
         {"row2", "row1", "row0"}},
        {"numbers descending",
         {"1", "3", "2"},
         false,
         false,
         kSortNumber,
         {"row1", "row2", "row0"}},
        {"dates and times",
         {"2024-01-02", "2023-12-31 23:00:00", "2024年1月1日", "2023/12/31 22:59"},
         true,
         false,
         kSortDateTime,
         {"row3", "row1", "row2", "row0"}},
        {"dates clamped to the first and last day",
         {"99999-01-01", "0050-06-01", "9999-12-31", "0100-01-01"},
         true,
         false,
         kSortDateTime,
         {"row3", "row1", "row2", "row0"}},
        {"one row", {"x"}, true, false, kSortText, {"row0"}},
    };
    for (const auto& c : cases) {
        TableList list = keyed(c.keys);
        EXPECT_EQ(sortListByColumn(list, 0, c.ascending, c.caseSensitive, c.sortType),
                  kSortResultDone)
            << c.what;
        // Only column 0 was named as the key, so the right tags in column 1 show that the other
        // cells moved along with it.
        EXPECT_EQ(list.column(1), c.expectedTags) << c.what;
    }
}

TEST(ListSort, RewritesEveryColumnAndLeavesRowDataInPlace) {
    TableList list({{"", "192.168.100.3", "c", "未运行脚本", "log3"},
                    {"", "192.168.100.1", "a", "正在运行脚本", "log1"},
                    {"", "192.168.100.2", "b", "未运行脚本", "log2"}});
    // These values belong to positions 0, 1 and 2. The sort rewrites cell texts instead of moving
    // rows, so they must read 7, 8, 9 afterwards although the texts around them changed.
    list.rowData = {7, 8, 9};
    EXPECT_EQ(sortListByColumn(list, 2), kSortResultDone);
    const std::vector<std::vector<std::string>> expected = {
        {"", "192.168.100.1", "a", "正在运行脚本", "log1"},
        {"", "192.168.100.2", "b", "未运行脚本", "log2"},
        {"", "192.168.100.3", "c", "未运行脚本", "log3"}};
    EXPECT_EQ(list.rows(), expected);
    EXPECT_EQ(list.rowData, (std::vector<int>{7, 8, 9}));
    // A second sort on the same column keeps the ascending order.
    EXPECT_EQ(sortListByColumn(list, 2), kSortResultDone);
    // The keys a, b and c are distinct, so the reversal of equal keys cannot disturb this
    // comparison.
    EXPECT_EQ(list.rows(), expected);
}

TEST(ListSort, RefusalsChangeNothing) {
    struct Refusal {
        bool report;
        int column;
        int sortType;
        const char* result;
    };
    const Refusal refusals[] = {
        {false, 0, kSortText, kSortResultNotReport},
        {true, -1, kSortText, kSortResultBadColumn},
        {true, 2, kSortText, kSortResultBadColumn},
        {true, 0, 7, kSortResultBadType},
        {true, 0, 0, kSortResultBadType},
        {false, 9, 7, kSortResultNotReport},  // view style is checked first
        {true, 9, 7, kSortResultBadColumn},   // then the column
    };
    for (const auto& r : refusals) {
        // The keys start out of order, so a sort that ran despite the refusal would swap the tags.
        // The table has two columns, which makes 2 the first index past the end.
        TableList list = keyed({"b", "a"});
        list.report = r.report;
        EXPECT_EQ(sortListByColumn(list, r.column, true, false, r.sortType), r.result);
        EXPECT_EQ(list.column(1), (std::vector<std::string>{"row0", "row1"}));
    }
}

TEST(ListSort, EveryAccessHappensWhileTheRowsAreHeld) {
    TableList list = keyed({"c", "a", "b"});
    EXPECT_EQ(sortListByColumn(list, 0), kSortResultDone);
    EXPECT_EQ(list.holds, 1);
    // rowCount() counts as an access too, so the sort must take the hold before it asks for the
    // number of rows. isReportView() and columnCount() are not recorded and may come earlier.
    EXPECT_EQ(list.accessesOutsideHold, 0);
}

TEST(ListSort, KeyConversions) {
    // Leading blanks are skipped and reading stops at the first character that cannot continue the
    // number. Text with no number at the start gives 0.
    EXPECT_DOUBLE_EQ(sortNumberValue("  42.5xyz"), 42.5);
    EXPECT_DOUBLE_EQ(sortNumberValue("-3"), -3.0);
    EXPECT_DOUBLE_EQ(sortNumberValue("abc"), 0.0);
    EXPECT_DOUBLE_EQ(sortNumberValue(""), 0.0);
    // Serial day numbers: day 0 is 1899-12-30, so 1900-01-01 is day 2.
    EXPECT_DOUBLE_EQ(sortDayNumber("1900-01-01"), 2.0);
    // The time is the fraction of a day, so noon adds 0.5.
    EXPECT_DOUBLE_EQ(sortDayNumber("1900-01-01 12:00:00"), 2.5);
    // A day past the end of its month falls back to the last one, here 29 February. Text that is
    // no date gets the earliest day, so it sorts with 0100-01-01.
    EXPECT_DOUBLE_EQ(sortDayNumber("2000-02-31"), sortDayNumber("2000-02-29"));
    EXPECT_DOUBLE_EQ(sortDayNumber("not a date"), sortDayNumber("0100-01-01"));
    EXPECT_LT(sortDayNumber("0100-01-01"), sortDayNumber("0100-01-02"));
}

}  // namespace
}  // namespace vondrel
