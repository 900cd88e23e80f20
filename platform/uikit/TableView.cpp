/*
 * Scrolls by moving the origin of a view's bounds, and builds on that a table that holds cells
 * only for the rows in sight. Each change of offset goes through MoveContentTo, whose DidScroll
 * makes the table lay out its rows before the scroll delegate hears of it. Measure turns the data
 * source's counts and heights into row tops, and the layout, hit testing and scrolling to a row
 * all read those tops. So a change of data must run in the order Measure, clamp the offset,
 * LayoutRows. Cells move between the visible map and the reuse lists, while selection and press
 * are kept by path and outlive the cells.
 */
#include "platform/uikit/TableView.h"

#include <algorithm>

namespace QZ::Platform::UI {

// An inset widens the range downwards: with a top inset of 50 the content can rest at -50, which
// leaves the room above the first row in view.
Point ScrollView::MinOffset() const { return {-mInset.left, -mInset.top}; }

Point ScrollView::MaxOffset() const {
    const Point low = MinOffset();
    // Never below the low end, so std::clamp gets a valid range even for short content. With no
    // insets and a height of 400, content of 1000 ends at 600, while content of 100 would give
    // -300 and is held at 0.
    return {std::max(low.x, mContentSize.width + mInset.right - Bounds().size.width),
            std::max(low.y, mContentSize.height + mInset.bottom - Bounds().size.height)};
}

void ScrollView::SetContentOffset(Point offset) {
    const Point low = MinOffset(), high = MaxOffset();
    MoveContentTo({std::clamp(offset.x, low.x, high.x), std::clamp(offset.y, low.y, high.y)});
}

void ScrollView::SetContentInset(const EdgeInsets& inset) {
    mInset = inset;
    // Under a finger the offset may stand past an end, and clamping it here would pull the content
    // away; EndDragging settles it instead.
    if (!mbDragging) SetContentOffset(ContentOffset());
}

void ScrollView::MoveContentTo(Point offset) {
    // An offset that does not change tells nobody. Callers that need the rows laid out in any case
    // must therefore call LayoutRows themselves.
    if (offset == ContentOffset()) return;
    Rect bounds = Bounds();
    bounds.origin = offset;
    SetBounds(bounds);
    DidScroll();
}

void ScrollView::DidScroll() {
    if (mpScrollDelegate) mpScrollDelegate->ScrollViewDidScroll(*this);
}

bool ScrollView::CanDragVertically() const {
    // Content that fits has equal ends, so only the bounce flag lets it be dragged.
    return mbScrollEnabled && (mbBounceVertical || MaxOffset().y > MinOffset().y);
}

bool ScrollView::CanDragHorizontally() const { return mbScrollEnabled && MaxOffset().x > MinOffset().x; }

void ScrollView::BeginDragging() {
    mbDragging = true;
    // Travel is counted from this offset and not from the last move, so repeated DragTo calls do
    // not add up.
    mDragStart = ContentOffset();
    if (mpScrollDelegate) mpScrollDelegate->ScrollViewWillBeginDragging(*this);
}

void ScrollView::DragTo(double travelX, double travelY) {
    if (!mbDragging) return;
    // Past an end the content moves by half the finger's travel: the rubber band.
    const auto band = [](double value, double low, double high) {
        // Only the part past the end is halved: with a high end of 600, a start of 590 and a
        // travel of -50, the value is 640 and the content stands at 620.
        if (value < low) return low + (value - low) / 2;
        if (value > high) return high + (value - high) / 2;
        return value;
    };
    const Point low = MinOffset(), high = MaxOffset();
    Point offset = ContentOffset();
    // The travel is subtracted because a finger moving down or right brings earlier content into
    // view, which is a lower offset.
    if (CanDragHorizontally()) offset.x = band(mDragStart.x - travelX, low.x, high.x);
    if (CanDragVertically()) offset.y = band(mDragStart.y - travelY, low.y, high.y);
    MoveContentTo(offset);
}

void ScrollView::EndDragging() {
    if (!mbDragging) return;
    std::shared_ptr<View> keep = weak_from_this().lock();  // the delegate may let go of the view
    // Cleared before the delegate is told, so insets it sets in that call take effect at once. If
    // the content was pulled to -40 and the delegate sets a top inset of 60, it stays at -40.
    mbDragging = false;
    if (mpScrollDelegate) mpScrollDelegate->ScrollViewDidEndDragging(*this, false);
    SetContentOffset(ContentOffset());  // back within the ends (and the insets the delegate set)
}

void Drag(ScrollView& view, double dy, int steps) {
    // The sign turns because the finger goes up to show later rows. The middle is taken from the
    // bounds, so it already includes the scroll offset.
    DragFrom(view, Point{view.Bounds().MidX(), view.Bounds().MidY()}, 0, -dy, steps);
}

TableViewCell::TableViewCell(std::string reuseIdentifier)
    : mReuseIdentifier(std::move(reuseIdentifier)), mTextLabel(std::make_shared<Label>()) {
    AddSubview(mTextLabel);
}

void TableViewCell::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    if (!mReuseIdentifier.empty()) out += " reuse=" + mReuseIdentifier;
    if (mbSelected) out += " selected";
}

// An unknown section has 0 rows, so the check `row >= NumberOfRows(section)` used throughout also
// turns away paths with a bad section.
int TableView::NumberOfRows(int section) const {
    return section >= 0 && size_t(section) < mRowCounts.size() ? mRowCounts[size_t(section)] : 0;
}

// The tops run on through the sections, and each section stores one more entry than it has rows:
// its end. Sections of 2 and 1 rows of 44 give {0, 44, 88} and {88, 132}, and a content height of
// 132.
void TableView::Measure() {
    mRowCounts.clear();
    mRowTops.clear();
    double top = 0;
    const int sections = mpSource ? std::max(0, mpSource->NumberOfSections(*this)) : 0;
    for (int section = 0; section < sections; ++section) {
        const int rows = std::max(0, mpSource->NumberOfRows(*this, section));
        mRowCounts.push_back(rows);
        std::vector<double> tops;
        tops.reserve(size_t(rows) + 1);
        for (int row = 0; row < rows; ++row) {
            tops.push_back(top);
            double height = mpDelegate ? mpDelegate->HeightForRow(*this, {section, row}) : -1;
            // Written this way round so that NaN takes the table's height as well as a negative
            // one. Zero is kept: such a row takes no room and LayoutRows gives it no cell.
            if (!(height >= 0)) height = mRowHeight;
            top += height;
        }
        tops.push_back(top);
        mRowTops.push_back(std::move(tops));
    }
    // This does not move the offset, which may now lie past the end; callers clamp it afterwards.
    SetContentSize({Bounds().size.width, top});
}

Rect TableView::RectForRow(IndexPath path) const {
    if (path.section < 0 || size_t(path.section) >= mRowTops.size() || path.row < 0 || path.row >= NumberOfRows(path.section))
        return {};
    const auto& tops = mRowTops[size_t(path.section)];
    return Rect::Make(0, tops[size_t(path.row)], Bounds().size.width, tops[size_t(path.row) + 1] - tops[size_t(path.row)]);
}

// Takes a row's cell off the table and keeps it for reuse if it has an identifier. A path with no
// visible cell does nothing, so callers may pass any path, even twice.
void TableView::Recycle(IndexPath path) {
    const auto found = mVisible.find(path);
    if (found == mVisible.end()) return;
    // Holds the cell while the map and the superview let go of it.
    std::shared_ptr<TableViewCell> cell = found->second;
    mVisible.erase(found);
    cell->RemoveFromSuperview();
    if (!cell->ReuseIdentifier().empty()) mReusable[cell->ReuseIdentifier()].push_back(cell);
}

void TableView::LayoutRows() {
    if (mbLaying) return;  // a data source scrolling the table from inside its callback
    mbLaying = true;
    const double top = ContentOffset().y, bottom = top + Bounds().size.height;
    std::vector<IndexPath> wanted;
    for (size_t section = 0; section < mRowTops.size(); ++section) {
        const auto& tops = mRowTops[section];
        for (size_t row = 0; row + 1 < tops.size(); ++row) {
            // Rows that only touch an edge are left out. With rows of 44, an offset of 44 and a
            // height of 88, rows 1 and 2 are wanted: row 0 ends at 44 and row 3 starts at 132. The
            // paths come out in order, which the binary search below needs.
            if (tops[row + 1] > top && tops[row] < bottom && tops[row + 1] > tops[row]) wanted.push_back({int(section), int(row)});
        }
    }
    // Rows that left first, so their cells can serve the rows that came.
    std::vector<IndexPath> gone;
    // The paths are gathered first because Recycle erases from the map being walked.
    for (const auto& [path, cell] : mVisible) {
        if (!std::binary_search(wanted.begin(), wanted.end(), path)) gone.push_back(path);
    }
    for (const IndexPath& path : gone) Recycle(path);
    for (const IndexPath& path : wanted) {
        if (mVisible.count(path)) continue;
        std::shared_ptr<TableViewCell> cell = mpSource ? mpSource->CellForRow(*this, path) : nullptr;
        if (!cell) cell = std::make_shared<TableViewCell>();
        cell->SetFrame(RectForRow(path));
        // Set after the data source has made the cell, so the table's selection wins and a
        // selected row that scrolls back is shown selected again.
        cell->SetSelected(mbHasSelection && mSelection == path);
        AddSubview(cell);
        // Entered before the delegate is called, so CellForRow finds the cell from inside
        // WillDisplayCell.
        mVisible[path] = cell;
        if (mpDelegate) mpDelegate->WillDisplayCell(*this, *cell, path);
    }
    mbLaying = false;
}

// Every cell goes to the reuse lists before anything is measured, so the data source can dequeue
// them for the new rows.
void TableView::ReloadData() {
    std::vector<IndexPath> all;
    for (const auto& [path, cell] : mVisible) all.push_back(path);
    for (const IndexPath& path : all) Recycle(path);
    Measure();
    // A selection in a section that is gone is dropped too, since that section counts 0 rows.
    if (mbHasSelection && mSelection.row >= NumberOfRows(mSelection.section)) mbHasSelection = false;
    SetContentOffset(ContentOffset());  // clamped to the new content
    LayoutRows();
}

void TableView::ReloadRows(const std::vector<IndexPath>& paths) {
    // Without their cells these rows look new to LayoutRows, which asks for those in sight.
    for (const IndexPath& path : paths) Recycle(path);
    Measure();
    if (mbHasSelection && mSelection.row >= NumberOfRows(mSelection.section)) mbHasSelection = false;
    SetContentOffset(ContentOffset());
    LayoutRows();
}

// Hands over the cell put away last and takes it off the list, so no cell is given out twice. The
// caller owns it from here; null means it has to make one.
std::shared_ptr<TableViewCell> TableView::DequeueReusableCell(const std::string& identifier) {
    const auto found = mReusable.find(identifier);
    if (found == mReusable.end() || found->second.empty()) return nullptr;
    std::shared_ptr<TableViewCell> cell = found->second.back();
    found->second.pop_back();
    cell->PrepareForReuse();
    return cell;
}

size_t TableView::ReusableCellCount() const {
    size_t count = 0;
    for (const auto& [identifier, cells] : mReusable) count += cells.size();
    return count;
}

// The table owns the cell: the pointer is good only until the row scrolls away or is reloaded.
TableViewCell* TableView::CellForRow(IndexPath path) const {
    const auto found = mVisible.find(path);
    return found == mVisible.end() ? nullptr : found->second.get();
}

std::vector<IndexPath> TableView::IndexPathsForVisibleRows() const {
    std::vector<IndexPath> paths;
    for (const auto& [path, cell] : mVisible) paths.push_back(path);
    return paths;
}

void TableView::ScrollToRow(IndexPath path) {
    if (path.row < 0 || path.row >= NumberOfRows(path.section)) return;
    // Clamping applies: in content of 1000 with a height of 400, a row at 880 brings the offset to
    // 600 and not 880.
    SetContentOffset({ContentOffset().x, RectForRow(path).origin.y});
}

// Changes the selection without asking or telling the delegate; SelectRowByUser does that. A row
// out of sight can be selected, as LayoutRows marks its cell when it appears.
void TableView::SelectRow(IndexPath path) {
    if (path.row < 0 || path.row >= NumberOfRows(path.section)) return;
    if (mbHasSelection)
        if (TableViewCell* old = CellForRow(mSelection)) old->SetSelected(false);
    mbHasSelection = true;
    mSelection = path;
    if (TableViewCell* cell = CellForRow(path)) cell->SetSelected(true);
}

void TableView::DeselectRow(IndexPath path) {
    if (!mbHasSelection || !(mSelection == path)) return;
    if (TableViewCell* cell = CellForRow(path)) cell->SetSelected(false);
    mbHasSelection = false;
}

bool TableView::IndexPathForRowAt(Point point, IndexPath& path) const {
    if (point.x < 0 || point.x >= Bounds().size.width) return false;
    for (size_t section = 0; section < mRowTops.size(); ++section) {
        const auto& tops = mRowTops[section];
        if (tops.size() < 2 || point.y < tops.front() || point.y >= tops.back()) continue;
        // The first top greater than y belongs to the next row. With tops {0, 44, 88} and y = 44
        // that is entry 2, so row 1. Rows of no height are stepped over the same way.
        const auto after = std::upper_bound(tops.begin(), tops.end(), point.y);
        path = {int(section), int(after - tops.begin()) - 1};
        return true;
    }
    return false;
}

void TableView::Unhighlight() {
    if (mbPressing)
        if (TableViewCell* cell = CellForRow(mPressed)) cell->SetHighlighted(false);
    mbPressing = false;
}

void TableView::TouchesBegan(const Touch& touch) {
    Unhighlight();
    IndexPath path;
    if (!IndexPathForRowAt(touch.LocationIn(this), path)) return;
    mbPressing = true;
    mPressed = path;
    if (TableViewCell* cell = CellForRow(path)) cell->SetHighlighted(true);
}

void TableView::TouchesMoved(const Touch& touch) {
    IndexPath path;
    // Leaving the row ends the press for good: coming back to it neither highlights nor selects.
    if (mbPressing && !(IndexPathForRowAt(touch.LocationIn(this), path) && path == mPressed)) Unhighlight();
}

void TableView::TouchesEnded(const Touch& touch) {
    if (!mbPressing) return;
    const IndexPath pressed = mPressed;
    Unhighlight();
    IndexPath path;
    if (IndexPathForRowAt(touch.LocationIn(this), path) && path == pressed) SelectRowByUser(path);
}

void TableView::TouchesCancelled(const Touch&) { Unhighlight(); }

void TableView::TapRow(IndexPath path) {
    if (path.row < 0 || path.row >= NumberOfRows(path.section)) return;
    // Into sight first, as the user scrolls to a row before pressing it.
    const Rect rect = RectForRow(path);
    const double top = ContentOffset().y, height = Bounds().size.height;
    if (rect.origin.y < top) SetContentOffset({ContentOffset().x, rect.origin.y});
    else if (rect.MaxY() > top + height) SetContentOffset({ContentOffset().x, rect.MaxY() - height});
    // The scroll above has already laid out the rows through DidScroll, so a row brought into
    // sight has its cell by now.
    TableViewCell* cell = CellForRow(path);
    if (!cell) return;
    // The middle of the row's height, at the first of a few places across it where the finger
    // reaches the row rather than a control in it.
    const Rect bounds = cell->Bounds();
    // In a cell 320 wide starting at 0 the places tried are 160, 96, 224, 32 and 288.
    for (const double across : {0.5, 0.3, 0.7, 0.1, 0.9}) {
        const Point point{bounds.origin.x + bounds.size.width * across, bounds.MidY()};
        View& root = RootOf(*cell);
        View* hit = root.HitTest(cell->ConvertTo(point, nullptr));
        bool reaches = hit && hit->IsDescendantOf(cell);
        // Climbs from the view that was hit to the cell; a control on the way would take the
        // touch, so the next place is tried.
        for (View* view = hit; reaches && view != cell; view = view->Superview()) {
            if (view->AsControl()) reaches = false;
        }
        if (!reaches) continue;
        DragFrom(*cell, point, 0, 0, 0);
        return;
    }
}

// The order is ask, let go of the old row and tell, then select the new one and tell. Tapping the
// row already selected reports DidSelectRow again, with no deselection before it.
void TableView::SelectRowByUser(IndexPath path) {
    if (path.row < 0 || path.row >= NumberOfRows(path.section)) return;
    if (mpDelegate && !mpDelegate->ShouldSelectRow(*this, path)) return;
    if (mbHasSelection && !(mSelection == path)) {
        const IndexPath old = mSelection;
        DeselectRow(old);
        if (mpDelegate) mpDelegate->DidDeselectRow(*this, old);
    }
    SelectRow(path);
    if (mpDelegate) mpDelegate->DidSelectRow(*this, path);
}

void TableView::DeleteRows(const std::vector<IndexPath>& paths) {
    std::map<int, int> removed;
    for (const IndexPath& path : paths) {
        if (path.row >= 0 && path.row < NumberOfRows(path.section)) ++removed[path.section];
    }
    const int sections = mpSource ? mpSource->NumberOfSections(*this) : 0;
    bool agrees = sections == int(mRowCounts.size());
    for (int section = 0; agrees && section < sections; ++section) {
        // The source must already count without the deleted rows: 5 rows less 2 deleted must now
        // be 3. A mismatch would leave paths that do not fit the data, hence the full reload.
        agrees = mpSource->NumberOfRows(*this, section) == NumberOfRows(section) - removed[section];
    }
    if (!agrees) {
        if (mLog) mLog("TableView: rows deleted disagree with the data source's count; reloading");
        for (const IndexPath& path : paths) Recycle(path);
        ReloadData();
        return;
    }
    std::map<int, std::vector<int>> gone;  // per section, the rows deleted, in order
    for (const IndexPath& path : paths) {
        if (path.row >= 0 && path.row < NumberOfRows(path.section)) gone[path.section].push_back(path.row);
    }
    for (auto& [section, rows] : gone) {
        std::sort(rows.begin(), rows.end());
        rows.erase(std::unique(rows.begin(), rows.end()), rows.end());
    }
    // Where a row that stays moves to; false for a deleted one.
    const auto shifted = [&gone](IndexPath path, IndexPath& to) {
        const auto found = gone.find(path.section);
        if (found == gone.end()) {
            to = path;
            return true;
        }
        const auto& rows = found->second;
        if (std::binary_search(rows.begin(), rows.end(), path.row)) return false;
        // A row moves up by the number of deleted rows before it. Deleting 1 and 3 turns row 2
        // into 1 and row 4 into 2.
        to = {path.section, path.row - int(std::lower_bound(rows.begin(), rows.end(), path.row) - rows.begin())};
        return true;
    };
    for (const IndexPath& path : paths) Recycle(path);
    // The cells of the rows that stay move with their rows, as they are: the data source is not
    // asked for them again (their contents may carry the paths they were made with).
    std::map<IndexPath, std::shared_ptr<TableViewCell>> moved;
    // Moved into a second map because a new path may equal the old path of a cell that has not
    // been moved yet.
    for (auto& [path, cell] : mVisible) {
        IndexPath to;
        if (shifted(path, to)) moved[to] = std::move(cell);
    }
    mVisible = std::move(moved);
    // The selection follows its row. The first argument is passed by value, so writing the result
    // over it is fine; a deleted selection is dropped without telling the delegate.
    if (mbHasSelection && !shifted(mSelection, mSelection)) mbHasSelection = false;
    Unhighlight();
    Measure();
    // Only after Measure, since RectForRow reads the new tops.
    for (const auto& [path, cell] : mVisible) cell->SetFrame(RectForRow(path));
    SetContentOffset(ContentOffset());
    LayoutRows();
}

// Rows as wide as the table, and those the new height brings into sight.
void TableView::DidChangeSize() {
    // Only the width is new: heights are not asked for again, and the height of the content stays.
    SetContentSize({Bounds().size.width, ContentSize().height});
    for (const auto& [path, cell] : mVisible) cell->SetFrame(RectForRow(path));
    LayoutRows();
}

void TableView::DidScroll() {
    // The rows come first, so a delegate that asks for visible cells gets those at the new offset.
    LayoutRows();
    ScrollView::DidScroll();
}

void TableView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " rows=" + std::to_string(mRowCounts.empty() ? 0 : mRowCounts[0]);
}

}  // namespace QZ::Platform::UI
