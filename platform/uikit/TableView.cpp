#include "platform/uikit/TableView.h"

#include <algorithm>

namespace QZ::Platform::UI {

void ScrollView::SetContentOffset(Point offset) {
    const double maxX = std::max(0.0, mContentSize.width - Bounds().size.width);
    const double maxY = std::max(0.0, mContentSize.height - Bounds().size.height);
    offset.x = std::clamp(offset.x, 0.0, maxX);
    offset.y = std::clamp(offset.y, 0.0, maxY);
    if (offset == ContentOffset()) return;
    Rect bounds = Bounds();
    bounds.origin = offset;
    SetBounds(bounds);
    DidScroll();
}

void ScrollView::DidScroll() {
    if (mpScrollDelegate) mpScrollDelegate->ScrollViewDidScroll(*this);
}

void Drag(ScrollView& view, double dy, int steps) {
    if (!view.IsScrollEnabled() || steps < 1) return;
    if (view.ScrollDelegate()) view.ScrollDelegate()->ScrollViewWillBeginDragging(view);
    const Point start = view.ContentOffset();
    for (int i = 1; i <= steps; ++i) view.SetContentOffset({start.x, start.y + dy * i / steps});
    if (view.ScrollDelegate()) view.ScrollDelegate()->ScrollViewDidEndDragging(view, false);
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

int TableView::NumberOfRows(int section) const {
    return section >= 0 && size_t(section) < mRowCounts.size() ? mRowCounts[size_t(section)] : 0;
}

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
            if (!(height >= 0)) height = mRowHeight;
            top += height;
        }
        tops.push_back(top);
        mRowTops.push_back(std::move(tops));
    }
    SetContentSize({Bounds().size.width, top});
}

Rect TableView::RectForRow(IndexPath path) const {
    if (path.section < 0 || size_t(path.section) >= mRowTops.size() || path.row < 0 || path.row >= NumberOfRows(path.section))
        return {};
    const auto& tops = mRowTops[size_t(path.section)];
    return Rect::Make(0, tops[size_t(path.row)], Bounds().size.width, tops[size_t(path.row) + 1] - tops[size_t(path.row)]);
}

void TableView::Recycle(IndexPath path) {
    const auto found = mVisible.find(path);
    if (found == mVisible.end()) return;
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
            if (tops[row + 1] > top && tops[row] < bottom && tops[row + 1] > tops[row]) wanted.push_back({int(section), int(row)});
        }
    }
    // Rows that left first, so their cells can serve the rows that came.
    std::vector<IndexPath> gone;
    for (const auto& [path, cell] : mVisible) {
        if (!std::binary_search(wanted.begin(), wanted.end(), path)) gone.push_back(path);
    }
    for (const IndexPath& path : gone) Recycle(path);
    for (const IndexPath& path : wanted) {
        if (mVisible.count(path)) continue;
        std::shared_ptr<TableViewCell> cell = mpSource ? mpSource->CellForRow(*this, path) : nullptr;
        if (!cell) cell = std::make_shared<TableViewCell>();
        cell->SetFrame(RectForRow(path));
        cell->SetSelected(mbHasSelection && mSelection == path);
        AddSubview(cell);
        mVisible[path] = cell;
        if (mpDelegate) mpDelegate->WillDisplayCell(*this, *cell, path);
    }
    mbLaying = false;
}

void TableView::ReloadData() {
    std::vector<IndexPath> all;
    for (const auto& [path, cell] : mVisible) all.push_back(path);
    for (const IndexPath& path : all) Recycle(path);
    Measure();
    if (mbHasSelection && mSelection.row >= NumberOfRows(mSelection.section)) mbHasSelection = false;
    SetContentOffset(ContentOffset());  // clamped to the new content
    LayoutRows();
}

void TableView::ReloadRows(const std::vector<IndexPath>& paths) {
    for (const IndexPath& path : paths) Recycle(path);
    Measure();
    if (mbHasSelection && mSelection.row >= NumberOfRows(mSelection.section)) mbHasSelection = false;
    SetContentOffset(ContentOffset());
    LayoutRows();
}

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
    SetContentOffset({ContentOffset().x, RectForRow(path).origin.y});
}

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

void TableView::TapRow(IndexPath path) {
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
        agrees = mpSource->NumberOfRows(*this, section) == NumberOfRows(section) - removed[section];
    }
    if (!agrees && mLog) mLog("TableView: rows deleted disagree with the data source's count; reloading");
    for (const IndexPath& path : paths) Recycle(path);
    // The rows below shift: reload what shows.
    ReloadData();
}

// Rows as wide as the table, and those the new height brings into sight.
void TableView::DidChangeSize() {
    SetContentSize({Bounds().size.width, ContentSize().height});
    for (const auto& [path, cell] : mVisible) cell->SetFrame(RectForRow(path));
    LayoutRows();
}

void TableView::DidScroll() {
    LayoutRows();
    ScrollView::DidScroll();
}

void TableView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " rows=" + std::to_string(mRowCounts.empty() ? 0 : mRowCounts[0]);
}

}  // namespace QZ::Platform::UI
