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

// A finger drags the content (see TouchTracker): it follows the finger, past the ends by half the
// finger's travel, and settles back within them on release, after the delegate's did-end-dragging
// has read where it was pulled to.
class ScrollView : public View {
public:
    // A scroll view shows its content only within its bounds, as the phone's does.
    ScrollView() { SetClipsToBounds(true); }
    explicit ScrollView(const Rect& frame) : View(frame) { SetClipsToBounds(true); }
    const char* ClassName() const override { return "ScrollView"; }
    ScrollView* AsScrollView() override { return this; }

    Point ContentOffset() const { return Bounds().origin; }
    // Kept within the content and its insets.
    void SetContentOffset(Point offset);
    Size ContentSize() const { return mContentSize; }
    void SetContentSize(Size size) { mContentSize = size; }
    // Room around the content that the offset may reach (a header shown above the first row).
    const EdgeInsets& ContentInset() const { return mInset; }
    void SetContentInset(const EdgeInsets& inset);
    bool IsScrollEnabled() const { return mbScrollEnabled; }
    void SetScrollEnabled(bool enabled) { mbScrollEnabled = enabled; }
    // A finger can drag (and bounce) an axis whose content is no larger than the bounds.
    bool AlwaysBounceVertical() const { return mbBounceVertical; }
    void SetAlwaysBounceVertical(bool bounce) { mbBounceVertical = bounce; }
    void SetScrollDelegate(ScrollViewDelegate* delegate) { mpScrollDelegate = delegate; }
    ScrollViewDelegate* ScrollDelegate() const { return mpScrollDelegate; }

    // Can a finger move the content along that axis now?
    bool CanDragVertically() const;
    bool CanDragHorizontally() const;
    bool IsDragging() const { return mbDragging; }
    // The finger's drag, by its travel since it began (in points, the finger's direction).
    void BeginDragging();
    void DragTo(double travelX, double travelY);
    void EndDragging();
    // The lowest and highest offsets of each axis, insets included.
    Point MinOffset() const;
    Point MaxOffset() const;

protected:
    virtual void DidScroll();

private:
    void MoveContentTo(Point offset);

    Size mContentSize;
    EdgeInsets mInset;
    bool mbScrollEnabled = true;
    bool mbBounceVertical = false;
    bool mbDragging = false;
    Point mDragStart;
    ScrollViewDelegate* mpScrollDelegate = nullptr;
};

// Drags the content by `dy` points (positive: the content moves up, showing later rows) in
// `steps` equal moves of a finger pressed at the view's middle, through the touch path.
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
    // Pressed by a finger that may still select it.
    bool IsHighlighted() const { return mbHighlighted; }
    void SetHighlighted(bool highlighted) { mbHighlighted = highlighted; }
    // Before a dequeued cell is handed out again.
    virtual void PrepareForReuse() {
        mbSelected = false;
        mbHighlighted = false;
    }
    void DescribeProperties(std::string& out) const override;

private:
    std::string mReuseIdentifier;
    std::shared_ptr<Label> mTextLabel;
    bool mbSelected = false;
    bool mbHighlighted = false;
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

// A tap on a row highlights it while the finger is down and selects it on release over it; a drag
// scrolls instead. The table bounces vertically even when its rows fit.
class TableView : public ScrollView {
public:
    TableView() { SetAlwaysBounceVertical(true); }
    explicit TableView(const Rect& frame) : ScrollView(frame) { SetAlwaysBounceVertical(true); }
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
    // Taps the row as the user would: scrolled into sight when it is not, then pressed and released
    // at its middle through the touch path, which asks the delegate, selects and tells it.
    void TapRow(IndexPath path);
    // The row at a point of the table's content, or false.
    bool IndexPathForRowAt(Point point, IndexPath& path) const;

    void TouchesBegan(const Touch& touch) override;
    void TouchesMoved(const Touch& touch) override;
    void TouchesEnded(const Touch& touch) override;
    void TouchesCancelled(const Touch& touch) override;
    const IndexPath* IndexPathForSelectedRow() const { return mbHasSelection ? &mSelection : nullptr; }
    // The data source must already count the rows without them. The rows that stay keep their
    // cells (moved up, not made again), and only rows that come into sight are asked for; when
    // the data source disagrees, the whole table is reloaded and the disagreement logged.
    void DeleteRows(const std::vector<IndexPath>& paths);

    void DescribeProperties(std::string& out) const override;

protected:
    void DidScroll() override;
    void DidChangeSize() override;

private:
    void Measure();
    void LayoutRows();
    void Recycle(IndexPath path);
    // Asks, selects and tells: the end of a tap on a row.
    void SelectRowByUser(IndexPath path);
    void Unhighlight();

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
    bool mbPressing = false;
    IndexPath mPressed;
    std::function<void(const std::string&)> mLog;
};

}  // namespace QZ::Platform::UI
