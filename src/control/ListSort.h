#pragma once

#include <string>
#include <vector>

namespace vondrel {

// What sortListByColumn needs of a list: a report-style table of texts addressed by 0-based row
// and column. A list shared with other threads brackets the whole sort with holdRows /
// releaseRows, so no writer lands between the snapshot and the rewrite.
class ReportList {
  public:
    virtual ~ReportList() = default;

    virtual bool isReportView() const { return true; }
    virtual int rowCount() const = 0;
    virtual int columnCount() const = 0;
    virtual std::string cellText(int row, int column) const = 0;
    virtual bool setCellText(int row, int column, const std::string& text) = 0;

    // Writes back a whole table (one vector per row, every column); the default writes each
    // cell. Per-row data other than the texts stays with the row positions.
    virtual void rewriteAllCells(const std::vector<std::vector<std::string>>& cells);

    virtual void holdRows() {}
    virtual void releaseRows() {}
};

// The sort types; 3 is taken as 6.
enum ListSortType : int {
    kSortNumber3 = 3,
    kSortNumber = 6,
    kSortDateTime = 8,
    kSortText = 10,
};

inline constexpr const char* kSortResultNotReport = "该超级列表框不是报表类型";
inline constexpr const char* kSortResultBadColumn = "错误的列索引";
inline constexpr const char* kSortResultBadType = "排序类型不对";
inline constexpr const char* kSortResultDone = "排序完成";

// Sorts every row of `list` by the texts of `column` with a selection sort (rows with equal
// keys come out in reverse order) and rewrites every column in the new order. Answers one of
// the four result texts above; on a refusal nothing is changed.
std::string sortListByColumn(ReportList& list, int column, bool ascending = true,
                             bool caseSensitive = false, int sortType = kSortText);

// The keys as the sort compares them; exposed for tests of the conversions.
double sortNumberValue(const std::string& text);
double sortDayNumber(const std::string& text);

}  // namespace vondrel
