#pragma once
// Whether a person with a pointer can work every control of a drawn screen: each shown, enabled
// control, text field, text view and table row must be hit by the window's own hit test at its
// centre (after the scroll views around it are scrolled to bring it into sight), by itself or a
// view inside it, and not by a view lying over it.

#include <algorithm>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

namespace QZTest {

namespace PointerReachDetail {
namespace UI = QZ::Platform::UI;

inline bool Shown(const UI::View& view) {
    for (const UI::View* v = &view; v; v = v->Superview())
        if (v->IsHidden() || v->Alpha() < 0.01) return false;
    return true;
}

inline std::string Describe(const UI::View& view) {
    std::string name = view.ClassName();
    if (!view.OutletName().empty()) name += " " + view.OutletName();
    if (std::string_view(view.ClassName()) == "Button") {
        const std::string title = const_cast<UI::Button&>(static_cast<const UI::Button&>(view)).CurrentTitle();
        if (!title.empty()) name += " \"" + title + "\"";
    }
    return name;
}

// A view a person works: an enabled control that takes touches itself, or a text view.
inline bool Workable(UI::View& view) {
    if (view.Bounds().size.width < 1 || view.Bounds().size.height < 1) return false;
    if (std::string_view(view.ClassName()) == "TextView") return view.IsUserInteractionEnabled();
    UI::Control* control = view.AsControl();
    return control && control->IsEnabled() && control->IsUserInteractionEnabled();
}

// Scrolls the scroll views around the view, innermost first, so its centre lies in their middle
// as far as their content allows.
inline void ScrollIntoSight(UI::View& view) {
    for (UI::View* v = view.Superview(); v; v = v->Superview()) {
        UI::ScrollView* scroll = v->AsScrollView();
        if (!scroll || !scroll->IsScrollEnabled()) continue;
        const UI::Point centre = view.ConvertTo({view.Bounds().MidX(), view.Bounds().MidY()}, scroll);
        const UI::Rect shown = scroll->Bounds();
        UI::Point offset = scroll->ContentOffset();
        if (centre.y < shown.origin.y || centre.y >= shown.MaxY()) offset.y = centre.y - shown.size.height / 2;
        if (centre.x < shown.origin.x || centre.x >= shown.MaxX()) offset.x = centre.x - shown.size.width / 2;
        scroll->SetContentOffset(offset);
    }
}

// Empty when the pointer at the view's centre reaches it; else why not.
inline std::string Reach(UI::View& root, UI::View& view) {
    const UI::Point centre = view.ConvertTo({view.Bounds().MidX(), view.Bounds().MidY()}, nullptr);
    const UI::Rect window = root.Bounds();
    if (!window.Contains(centre))
        return "centre at " + std::to_string(int(centre.x)) + "," + std::to_string(int(centre.y)) + " outside the window";
    UI::View* hit = root.HitTest(centre);
    if (hit && hit->IsDescendantOf(&view)) return {};
    if (!hit) return "nothing takes the pointer at its centre";
    // Under a view that takes no touches itself: an ancestor refuses them.
    if (view.IsDescendantOf(hit)) return "an ancestor takes no touches (hit " + Describe(*hit) + ")";
    return "covered by " + Describe(*hit) + " at " + std::to_string(int(centre.x)) + "," + std::to_string(int(centre.y));
}

// Views that cover the whole window with a face of their own and take touches, as a popup's
// shade or an alert does, with their place in the drawing order: what lies under them waits.
inline std::vector<std::pair<size_t, const UI::View*>> Modals(UI::View& root, std::map<const UI::View*, size_t>& order) {
    std::vector<std::pair<size_t, const UI::View*>> modals;
    const std::function<void(UI::View&)> walk = [&](UI::View& view) {
        const size_t at = order.size();
        order[&view] = at;
        if (&view != &root && view.IsReachable() && view.PointInside({view.Bounds().MidX(), view.Bounds().MidY()})) {
            const UI::Point a = view.ConvertTo(view.Bounds().origin, nullptr);
            const UI::Point b = view.ConvertTo({view.Bounds().MaxX(), view.Bounds().MaxY()}, nullptr);
            const UI::Rect window = root.Bounds();
            const bool covers = std::min(a.x, b.x) <= window.origin.x + 0.5 && std::min(a.y, b.y) <= window.origin.y + 0.5 &&
                                std::max(a.x, b.x) >= window.MaxX() - 0.5 && std::max(a.y, b.y) >= window.MaxY() - 0.5;
            if (covers && (view.BackgroundColor().a > 0 || std::string_view(view.ClassName()) == "AlertView"))
                modals.emplace_back(at, &view);
        }
        for (const auto& child : view.Subviews()) walk(*child);
    };
    walk(root);
    return modals;
}

}  // namespace PointerReachDetail

// One line per shown control, text field, text view or table row of the window that the pointer
// cannot reach. The scroll views are put back where they were.
inline std::vector<std::string> UnreachableByPointer(QZ::Platform::UI::View& root) {
    namespace UI = QZ::Platform::UI;
    using namespace PointerReachDetail;
    std::vector<std::shared_ptr<UI::View>> views;
    std::vector<std::shared_ptr<UI::TableView>> tables;
    const std::function<void(UI::View&)> walk = [&](UI::View& view) {
        if (view.IsHidden() || view.Alpha() < 0.01) return;
        if (auto* table = dynamic_cast<UI::TableView*>(&view)) {
            tables.push_back(std::static_pointer_cast<UI::TableView>(table->shared_from_this()));
            return;  // its rows and their controls are checked row by row
        }
        if (Workable(view)) views.push_back(view.shared_from_this());
        for (const auto& child : view.Subviews()) walk(*child);
    };
    walk(root);
    std::map<UI::ScrollView*, UI::Point> offsets;
    const std::function<void(UI::View&)> remember = [&](UI::View& view) {
        if (UI::ScrollView* scroll = view.AsScrollView()) offsets.emplace(scroll, scroll->ContentOffset());
        for (const auto& child : view.Subviews()) remember(*child);
    };
    remember(root);
    const auto restore = [&] {
        for (const auto& [scroll, offset] : offsets) scroll->SetContentOffset(offset);
    };

    std::map<const UI::View*, size_t> order;
    const auto modals = Modals(root, order);
    // Under a popup or an alert drawn after it (and not inside it): the user answers that first.
    const auto waits = [&](const UI::View& view) {
        const auto found = order.find(&view);
        for (const auto& [at, modal] : modals)
            if (found != order.end() && at > found->second && !view.IsDescendantOf(modal)) return true;
        return false;
    };
    std::vector<std::string> faults;
    for (const auto& view : views) {
        if (waits(*view)) continue;
        ScrollIntoSight(*view);
        const std::string why = Reach(root, *view);
        if (!why.empty()) faults.push_back(Describe(*view) + ": " + why);
        restore();
    }
    for (const auto& table : tables) {
        if (waits(*table)) continue;
        // The screens' tables have at most six sections; an empty one has no rows to check.
        for (int section = 0; section < 16; ++section)
            for (int row = 0; row < table->NumberOfRows(section); ++row) {
                const UI::Rect rect = table->RectForRow({section, row});
                if (rect.size.height < 1) continue;
                // Into sight as a person scrolls to it, then the row and the controls in it.
                const double top = table->ContentOffset().y, height = table->Bounds().size.height;
                if (rect.origin.y < top) table->SetContentOffset({0, rect.origin.y});
                else if (rect.MaxY() > top + height) table->SetContentOffset({0, rect.MaxY() - height});
                UI::TableViewCell* cell = table->CellForRow({section, row});
                const std::string name = Describe(*table) + " row " + std::to_string(section) + "." + std::to_string(row);
                if (!cell) {
                    faults.push_back(name + ": no cell in sight");
                    continue;
                }
                ScrollIntoSight(*table);
                const std::string why = Reach(root, *cell);
                if (!why.empty() && Shown(*cell)) faults.push_back(name + ": " + why);
                std::vector<UI::View*> inside;
                const std::function<void(UI::View&)> controls = [&](UI::View& view) {
                    if (view.IsHidden() || view.Alpha() < 0.01) return;
                    if (&view != cell && Workable(view)) inside.push_back(&view);
                    for (const auto& child : view.Subviews()) controls(*child);
                };
                controls(*cell);
                for (UI::View* view : inside) {
                    // A control of the row lying over another of the same row is the one worked.
                    const UI::Point centre = view->ConvertTo({view->Bounds().MidX(), view->Bounds().MidY()}, nullptr);
                    UI::View* over = root.HitTest(centre);
                    if (over && over->IsDescendantOf(cell) && !over->IsDescendantOf(view) && over->AsControl()) continue;
                    const std::string whyNot = Reach(root, *view);
                    if (!whyNot.empty()) faults.push_back(name + " " + Describe(*view) + ": " + whyNot);
                }
            }
        restore();
    }
    restore();
    return faults;
}

}  // namespace QZTest
