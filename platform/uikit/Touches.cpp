// The touch path: one finger from the window's pointer (or a test's tap or drag) to the views.
#include <cmath>
#include <optional>

#include "platform/uikit/TableView.h"
#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

TouchTracker::~TouchTracker() = default;

// The local copy keeps the view alive through its handler, even if that leads back into Finish,
// which empties mTouch.mView.
void TouchTracker::Deliver(TouchPhase phase) {
    const std::shared_ptr<View> view = mTouch.mView;
    mTouch.mPhase = phase;
    switch (phase) {
        case TouchPhase::kBegan: view->TouchesBegan(mTouch); break;
        case TouchPhase::kMoved: view->TouchesMoved(mTouch); break;
        case TouchPhase::kEnded: view->TouchesEnded(mTouch); break;
        case TouchPhase::kCancelled: view->TouchesCancelled(mTouch); break;
    }
}

void TouchTracker::Finish() {
    mTouch.mView.reset();
    mScroll.reset();
    mbDragging = false;
}

Point TouchTracker::TravelIn(const View& scroll, Point point) const {
    // Both ends in the view's coordinates at once: its scrolled origin falls out of the difference.
    const Point from = mRoot.ConvertTo(mStart, &scroll), to = mRoot.ConvertTo(point, &scroll);
    return {to.x - from.x, to.y - from.y};
}

bool TouchTracker::Send(TouchPhase phase, Point point) {
    // An action may close the window that holds this tracker.
    const std::shared_ptr<View> keepRoot = mRoot.weak_from_this().lock();
    if (phase == TouchPhase::kBegan) {
        // A new touch closes the one still open, at its last location: the touched view is
        // cancelled, or a running drag ended, before the state below is overwritten.
        if (IsTracking()) Send(TouchPhase::kCancelled, mTouch.mLocation);
        View* hit = mRoot.HitTest(point);
        if (!hit) return false;
        mTouch.mView = hit->shared_from_this();
        mTouch.mpRoot = &mRoot;
        mTouch.mLocation = mTouch.mPrevious = mStart = point;
        mTouch.mbTap = true;
        Deliver(TouchPhase::kBegan);
        return true;
    }
    if (!IsTracking()) return false;
    mTouch.mPrevious = mTouch.mLocation;
    mTouch.mLocation = point;
    const double dx = point.x - mStart.x, dy = point.y - mStart.y;
    // Cleared for good: a finger that strays past the slop and comes back to its start is no
    // longer a tap. Travel of exactly kDragSlop still counts as one.
    if (std::fabs(dx) > kDragSlop || std::fabs(dy) > kDragSlop) mTouch.mbTap = false;
    if (phase == TouchPhase::kMoved) {
        if (mbDragging) {
            // DragTo gets the whole travel since the touch began, not the step since the last
            // move; the touched view hears nothing more.
            const Point travel = TravelIn(*mScroll, point);
            static_cast<ScrollView&>(*mScroll).DragTo(travel.x, travel.y);
            return true;
        }
        // Far enough along an axis a scroll view above the touched view can move, in that view's
        // own axes (a turned table scrolls along its turned rows): it drags.
        for (View* view = mTouch.mView.get(); view; view = view->Superview()) {
            ScrollView* scroll = view->AsScrollView();
            if (!scroll) continue;
            const Point travel = TravelIn(*scroll, point);
            const bool across = std::fabs(travel.x) > kDragSlop, along = std::fabs(travel.y) > kDragSlop;
            // A scroll view that cannot move along the finger's axis is passed over, so a sideways
            // drag in an upright list can move a sideways scroller around it.
            if (!((along && scroll->CanDragVertically()) || (across && scroll->CanDragHorizontally()))) continue;
            mScroll = scroll->shared_from_this();
            mbDragging = true;
            // Cancelled before the scroll view takes over, so a Control drops its highlight and
            // the lifted finger does not end as a touch up inside it.
            Deliver(TouchPhase::kCancelled);
            scroll->BeginDragging();
            scroll->DragTo(travel.x, travel.y);
            return true;
        }
        Deliver(TouchPhase::kMoved);
        return true;
    }
    if (mbDragging) {
        const std::shared_ptr<View> scroll = mScroll;
        // The tracker is idle again before EndDragging runs, and the copy above holds the scroll
        // view once Finish lets go of it. An end and a cancel both finish the drag this way.
        Finish();
        static_cast<ScrollView&>(*scroll).EndDragging();
        return true;
    }
    Deliver(phase == TouchPhase::kEnded ? TouchPhase::kEnded : TouchPhase::kCancelled);
    Finish();
    return true;
}

// Innermost first: a scroll view whose offset comes out unchanged, as at the end of its content,
// leaves the wheel to the next one above.
bool Window::ScrollWheel(Point point, double dy) {
    const std::shared_ptr<View> keep = weak_from_this().lock();
    for (View* view = HitTest(point); view; view = view->Superview()) {
        ScrollView* scroll = view->AsScrollView();
        if (!scroll || !scroll->IsScrollEnabled() || scroll->IsDragging()) continue;
        const Point before = scroll->ContentOffset();
        scroll->SetContentOffset({before.x, before.y + dy});
        if (!(scroll->ContentOffset() == before)) return true;
    }
    return false;
}

View& RootOf(View& view) {
    View* top = &view;
    while (top->Superview()) top = top->Superview();
    return *top;
}

// The start is in the view's coordinates, dx and dy along the root's axes. With dx 30 and 3 steps
// the moves land at 10, 20 and 30, and the end at 30 again.
void DragFrom(View& view, Point start, double dx, double dy, int steps) {
    View& root = RootOf(view);
    const std::shared_ptr<View> keepRoot = root.weak_from_this().lock();
    Window* window = view.GetWindow();
    std::optional<TouchTracker> own;
    if (!window) own.emplace(root);
    const auto send = [&](TouchPhase phase, Point point) {
        return window ? window->SendTouch(phase, point) : own->Send(phase, point);
    };
    const Point from = view.ConvertTo(start, nullptr);
    if (!send(TouchPhase::kBegan, from)) return;
    for (int i = 1; i <= steps; ++i) send(TouchPhase::kMoved, {from.x + dx * i / steps, from.y + dy * i / steps});
    send(TouchPhase::kEnded, {from.x + dx, from.y + dy});
}

View* TouchAt(Window& window, Point point) {
    const std::shared_ptr<View> keep = window.weak_from_this().lock();
    if (!window.SendTouch(TouchPhase::kBegan, point)) return nullptr;
    // Read between the two sends, since the tracker drops its view when the touch ends. The plain
    // pointer does not keep the view alive.
    View* hit = window.TouchedView();
    window.SendTouch(TouchPhase::kEnded, point);
    return hit;
}

bool Tap(View& view) {
    Window* window = view.GetWindow();
    if (!window) return false;
    for (const View* v = &view; v; v = v->Superview()) {
        if (v->IsHidden() || v->Alpha() < 0.01) return false;
    }
    const Point middle = view.ConvertTo(Point{view.Bounds().MidX(), view.Bounds().MidY()}, nullptr);
    View* hit = window->HitTest(middle);
    // Covered (or a disabled control, which the finger passes through): the view under the
    // finger is neither the view nor inside it.
    if (!hit || !hit->IsDescendantOf(&view)) return false;
    TouchAt(*window, middle);
    return true;
}

}  // namespace QZ::Platform::UI
