#pragma once
// Scroll views and tables. A table asks its data source for the cells of the visible rows only
// and keeps the cells that scroll away for reuse by identifier; its delegate hears of heights,
// display, selection and scrolling, with empty default bodies.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

class ScrollView;

class ScrollViewDelegate {
public:
    virtual ~ScrollViewDelegate() = default;
    virtual void ScrollViewDidScroll(ScrollView&) {}
    virtual void ScrollViewWillBeginDragging(ScrollView&) {}
    virtual void ScrollViewDidEndDragging(ScrollView&, bool /*willDecelerate*/) {}
};

class ScrollView : public View {
public:
    // A scroll view shows its content only within its bounds, as the phone's does.
    ScrollView() { SetClipsToBounds(true); }
    explicit ScrollView(const Rect& frame) : View(frame) { SetClipsToBounds(true); }
    const char* ClassName() const override { return "ScrollView"; }

    Point ContentOffset() const { return Bounds().origin; }
    // Kept within the content (no bounce).
    void SetContentOffset(Point offset);
    Size ContentSize() const { return mContentSize; }
    void SetContentSize(Size size) { mContentSize = size; }
    bool IsScrollEnabled() const { return mbScrollEnabled; }
    void SetScrollEnabled(bool enabled) { mbScrollEnabled = enabled; }
    void SetScrollDelegate(ScrollViewDelegate* delegate) { mpScrollDelegate = delegate; }
    ScrollViewDelegate* ScrollDelegate() const { return mpScrollDelegate; }

protected:
    virtual void DidScroll();

private:
    Size mContentSize;
    bool mbScrollEnabled = true;
    ScrollViewDelegate* mpScrollDelegate = nullptr;
};

// Drags the content by `dy` points (positive: the content moves up, showing later rows) in
// `steps` equal moves, as a finger would.
void Drag(ScrollView& view, double dy, int steps = 10);

struct IndexPath {
    int section = 0;
    int row = 0;
    bool operator==(const IndexPath&) const = default;
    bool operator<(const IndexPath& o) const { return section != o.section ? section < o.section : row < o.row; }
};

class TableViewCell : public View {
public:
    explicit TableViewCell(std::string reuseIdentifier = "");
    const char* ClassName() const override { return "TableViewCell"; }
    const std::string& ReuseIdentifier() const { return mReuseIdentifier; }
    Label& TextLabel() { return *mTextLabel; }
    const Label& TextLabel() const { return *mTextLabel; }
    bool IsSelected() const { return mbSelected; }
    void SetSelected(bool selected) { mbSelected = selected; }
    // Before a dequeued cell is handed out again.
    virtual void PrepareForReuse() { mbSelected = false; }
    void DescribeProperties(std::string& out) const override;

private:
    std::string mReuseIdentifier;
    std::shared_ptr<Label> mTextLabel;
    bool mbSelected = false;
};

class TableView;

class TableViewDataSource {
public:
    virtual ~TableViewDataSource() = default;
    virtual int NumberOfSections(TableView&) { return 1; }
    virtual int NumberOfRows(TableView&, int section) = 0;
    // Null gets an empty cell.
    virtual std::shared_ptr<TableViewCell> CellForRow(TableView&, IndexPath path) = 0;
};

class TableViewDelegate : public ScrollViewDelegate {
public:
    // Negative: the table's row height.
    virtual double HeightForRow(TableView&, IndexPath) { return -1; }
    virtual void WillDisplayCell(TableView&, TableViewCell&, IndexPath) {}
    virtual bool ShouldSelectRow(TableView&, IndexPath) { return true; }
    virtual void DidSelectRow(TableView&, IndexPath) {}
    virtual void DidDeselectRow(TableView&, IndexPath) {}
};

class TableView : public ScrollView {
public:
    using ScrollView::ScrollView;
    const char* ClassName() const override { return "TableView"; }

    void SetDataSource(TableViewDataSource* source) { mpSource = source; }
    void SetDelegate(TableViewDelegate* delegate) {
        mpDelegate = delegate;
        SetScrollDelegate(delegate);
    }
    double RowHeight() const { return mRowHeight; }
    void SetRowHeight(double height) { mRowHeight = height > 0 ? height : 44; }
    // Where the table logs what it had to mend (a deletion that disagreed with the data).
    void SetLog(std::function<void(const std::string&)> log) { mLog = std::move(log); }

    void ReloadData();
    // Asks the data source again for those rows only (the visible ones among them); the others
    // keep their cells. Heights and counts are measured again.
    void ReloadRows(const std::vector<IndexPath>& paths);
    // A cell kept for reuse under that identifier, or null.
    std::shared_ptr<TableViewCell> DequeueReusableCell(const std::string& identifier);
    // The cell of a visible row, else null.
    TableViewCell* CellForRow(IndexPath path) const;
    std::vector<IndexPath> IndexPathsForVisibleRows() const;
    size_t VisibleCellCount() const { return mVisible.size(); }
    size_t ReusableCellCount() const;
    int NumberOfRows(int section) const;
    Rect RectForRow(IndexPath path) const;

    // Scrolls so the row is at the top (or as near as the content allows).
    void ScrollToRow(IndexPath path);
    void SelectRow(IndexPath path);
    void DeselectRow(IndexPath path);
    // The row the user taps: asks the delegate, selects, tells it.
    void TapRow(IndexPath path);
    const IndexPath* IndexPathForSelectedRow() const { return mbHasSelection ? &mSelection : nullptr; }
    // The data source must already count the rows without them; when it does not, the whole
    // table is reloaded and the disagreement logged.
    void DeleteRows(const std::vector<IndexPath>& paths);

    void DescribeProperties(std::string& out) const override;

protected:
    void DidScroll() override;
    void DidChangeSize() override;

private:
    void Measure();
    void LayoutRows();
    void Recycle(IndexPath path);

    TableViewDataSource* mpSource = nullptr;
    TableViewDelegate* mpDelegate = nullptr;
    double mRowHeight = 44;
    std::vector<std::vector<double>> mRowTops;  // per section, per row, and the end
    std::vector<int> mRowCounts;
    std::map<IndexPath, std::shared_ptr<TableViewCell>> mVisible;
    std::map<std::string, std::vector<std::shared_ptr<TableViewCell>>> mReusable;
    bool mbHasSelection = false;
    IndexPath mSelection;
    bool mbLaying = false;
    std::function<void(const std::string&)> mLog;
};

}  // namespace QZ::Platform::UI
