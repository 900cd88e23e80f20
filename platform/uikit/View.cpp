/*
 * Keeps a tree of views and carries points, size changes and touches through it. A parent owns its
 * subviews and each subview points back without owning, so adding, removing and destroying keep
 * both sides in step. Hit testing goes down the tree from front to back, point conversion goes up
 * to the top and down again, and an unhandled touch climbs the responder chain. Controls turn
 * touches into events for their targets, and buttons look up titles and images by control state. A
 * text dump and finders read the same tree.
 */
#include "platform/uikit/View.h"

#include <algorithm>
#include <charconv>

namespace QZ::Platform::UI {

namespace {

std::string Number(double value) {
    char buffer[32];
    const auto result = std::to_chars(buffer, buffer + sizeof buffer, value);
    return std::string(buffer, result.ptr);
}

std::string Quoted(const std::string& text) {
    std::string out = "\"";
    for (char c : text) {
        if (c == '"' || c == '\\') out += '\\';
        if (c == '\n') {
            out += "\\n";
            continue;
        }
        out += c;
    }
    return out + "\"";
}

}  // namespace

// Touches hold root coordinates and are converted when asked, so the answer follows a view that
// has moved or scrolled since. A null view gives the root's coordinates.
Point Touch::LocationIn(const View* view) const {
    return view ? mpRoot->ConvertTo(mLocation, view) : mLocation;
}

Point Touch::PreviousLocationIn(const View* view) const {
    return view ? mpRoot->ConvertTo(mPrevious, view) : mPrevious;
}

// By default a touch is passed on until a responder overrides the handler; at the end of the chain
// it is dropped. The other three phases do the same.
void Responder::TouchesBegan(const Touch& touch) {
    if (Responder* next = NextResponder()) next->TouchesBegan(touch);
}

void Responder::TouchesMoved(const Touch& touch) {
    if (Responder* next = NextResponder()) next->TouchesMoved(touch);
}

void Responder::TouchesEnded(const Touch& touch) {
    if (Responder* next = NextResponder()) next->TouchesEnded(touch);
}

void Responder::TouchesCancelled(const Touch& touch) {
    if (Responder* next = NextResponder()) next->TouchesCancelled(touch);
}

Font Font::WithName(const std::string& name, double size) {
    Font font;
    font.mSize = size;
    const size_t dash = name.find('-');
    font.mFamily = name.substr(0, dash);
    font.mbBold = name.find("Bold") != std::string::npos;
    return font;
}

// Worked out from centre, size and transform, not stored. Untransformed bounds of 100 by 40
// centred at (60, 30) give the origin (10, 10). The bounds' origin plays no part, so scrolling
// leaves the frame alone.
Rect View::Frame() const {
    const Rect centred = Rect::Make(-mBounds.size.width / 2, -mBounds.size.height / 2, mBounds.size.width,
                                    mBounds.size.height);
    Rect frame = mTransform.Apply(centred);
    frame.origin.x += mCenter.x;
    frame.origin.y += mCenter.y;
    return frame;
}

void View::SetFrame(const Rect& frame) {
    mCenter = {frame.MidX(), frame.MidY()};
    const Size old = mBounds.size;
    mBounds.size = frame.size;
    SizeChanged(old);
}

void View::SetBounds(const Rect& bounds) {
    const Size old = mBounds.size;
    mBounds = bounds;
    SizeChanged(old);
}

// mBounds already holds the new size; the old one is needed to find the margins the subviews had.
// DidChangeSize comes last, so it finds them already in place.
void View::SizeChanged(Size old) {
    if (old == mBounds.size) return;
    // One axis: the margin before, the length and the margin after, each flexible or not, share
    // the change in proportion to their sizes (equally when all the flexible ones are empty).
    const auto follow = [](double before, double length, double after, double change, bool flexBefore, bool flexLength,
                           bool flexAfter) {
        // With 20 before, 60 long and 20 after in 100, grown by 40, and the length and the margin
        // after flexible, the parts are 80: the length gains 40 * 60 / 80 = 30 and becomes 90, the
        // margin after gains 10.
        const double parts = (flexBefore ? before : 0) + (flexLength ? length : 0) + (flexAfter ? after : 0);
        const int flexible = int(flexBefore) + int(flexLength) + int(flexAfter);
        const auto share = [&](bool flex, double size) {
            if (!flex) return 0.0;
            return parts > 0 ? change * size / parts : change / flexible;
        };
        // The margin after is not returned: the parent's new size leaves it as the rest. A
        // shrinking parent can take a length down to 0 but not below.
        return std::pair{before + share(flexBefore, before), std::max(0.0, length + share(flexLength, length))};
    };
    const bool anyFollows = std::any_of(mSubviews.begin(), mSubviews.end(), [](const std::shared_ptr<View>& view) {
        return view->mAutoresizingMask != Autoresizing::kNone;
    });
    if (!anyFollows) {
        DidChangeSize();
        return;
    }
    // A copy: a subview that follows may lay out rows, and with them change the hierarchy.
    const std::vector<std::shared_ptr<View>> subviews = mSubviews;
    for (const std::shared_ptr<View>& view : subviews) {
        const uint32_t mask = view->mAutoresizingMask;
        if (mask == Autoresizing::kNone) continue;
        const Rect frame = view->Frame();
        const auto [x, width] = follow(frame.origin.x, frame.size.width, old.width - frame.MaxX(), mBounds.size.width - old.width,
                                       mask & Autoresizing::kFlexibleLeftMargin, mask & Autoresizing::kFlexibleWidth,
                                       mask & Autoresizing::kFlexibleRightMargin);
        const auto [y, height] = follow(frame.origin.y, frame.size.height, old.height - frame.MaxY(),
                                        mBounds.size.height - old.height, mask & Autoresizing::kFlexibleTopMargin,
                                        mask & Autoresizing::kFlexibleHeight, mask & Autoresizing::kFlexibleBottomMargin);
        view->SetFrame(Rect::Make(x, y, width, height));
    }
    DidChangeSize();
}

// Subviews held elsewhere outlive their parent: they must not keep pointing at it.
View::~View() {
    for (const std::shared_ptr<View>& view : mSubviews) {
        if (view && view->mpSuperview == this) view->mpSuperview = nullptr;
    }
}

void View::AddSubview(const std::shared_ptr<View>& view) { InsertSubview(view, mSubviews.size()); }

void View::InsertSubview(const std::shared_ptr<View>& view, size_t index) {
    // An ancestor is refused because the tree would close into a loop and the walks up mpSuperview
    // would not end.
    if (!view || view.get() == this || IsDescendantOf(view.get())) return;
    const std::shared_ptr<View> keep = view;  // its old parent may hold the last reference
    if (view->mpSuperview) view->RemoveFromSuperview();
    // Clamped after the removal, which shortens this list when the view was already in it: the
    // last of 3 subviews added again asks for index 3 and goes in at 2.
    index = std::min(index, mSubviews.size());
    mSubviews.insert(mSubviews.begin() + std::ptrdiff_t(index), view);
    view->mpSuperview = this;
    view->NotifyMovedToWindow();
}

void View::BringSubviewToFront(View* view) {
    const auto found = std::find_if(mSubviews.begin(), mSubviews.end(), [view](const auto& v) { return v.get() == view; });
    if (found == mSubviews.end()) return;
    std::shared_ptr<View> keep = *found;
    mSubviews.erase(found);
    mSubviews.push_back(std::move(keep));
}

void View::RemoveFromSuperview() {
    View* parent = mpSuperview;
    if (!parent) return;
    std::shared_ptr<View> keep;  // this view outlives the call even when the parent held it last
    for (auto it = parent->mSubviews.begin(); it != parent->mSubviews.end(); ++it) {
        if (it->get() == this) {
            keep = *it;
            parent->mSubviews.erase(it);
            break;
        }
    }
    // Cleared before the notice, so DidMoveToWindow already sees the view outside its old tree. A
    // view moved by InsertSubview therefore hears it twice, once here and once in its new place.
    mpSuperview = nullptr;
    NotifyMovedToWindow();
}

bool View::IsDescendantOf(const View* ancestor) const {
    for (const View* view = this; view; view = view->mpSuperview) {
        if (view == ancestor) return true;
    }
    return false;
}

Window* View::GetWindow() const {
    const View* top = this;
    while (top->mpSuperview) top = top->mpSuperview;
    return std::string_view(top->ClassName()) == "Window" ? static_cast<Window*>(const_cast<View*>(top)) : nullptr;
}

View* View::ViewWithTag(int tag) {
    if (mTag == tag) return this;
    for (const auto& child : mSubviews) {
        if (View* found = child->ViewWithTag(tag)) return found;
    }
    return nullptr;
}

// The transform turns about the middle of the bounds, so the point is first measured from there.
// With origin (0, 40), size 100 by 100, centre (50, 50) and no transform, (10, 60) is (-40, -30)
// from the middle and lands at (10, 20).
Point View::ConvertToSuperview(Point p) const {
    const Point fromMiddle{p.x - mBounds.origin.x - mBounds.size.width / 2, p.y - mBounds.origin.y - mBounds.size.height / 2};
    const Point turned = mTransform.Apply(fromMiddle);
    return {turned.x + mCenter.x, turned.y + mCenter.y};
}

Point View::ConvertFromSuperview(Point p) const {
    const Point local = mTransform.Inverted().Apply(Point{p.x - mCenter.x, p.y - mCenter.y});
    return {local.x + mBounds.origin.x + mBounds.size.width / 2, local.y + mBounds.origin.y + mBounds.size.height / 2};
}

// The top view's own centre and transform are never applied, so its bounds' coordinates are the
// meeting ground. Both views must hang under the same top for the result to mean anything.
Point View::ConvertTo(Point p, const View* other) const {
    // Up to the top of the hierarchy, then down to the other view.
    for (const View* view = this; view->mpSuperview; view = view->mpSuperview) p = view->ConvertToSuperview(p);
    if (!other) return p;
    std::vector<const View*> chain;
    for (const View* view = other; view->mpSuperview; view = view->mpSuperview) chain.push_back(view);
    for (auto it = chain.rbegin(); it != chain.rend(); ++it) p = (*it)->ConvertFromSuperview(p);
    return p;
}

// The point is in this view's own coordinates. A view that fails the test takes its whole subtree
// with it, so a subview's part outside its parent gets no touch; the last subview, being in front,
// is asked first.
View* View::HitTest(Point p) {
    if (mbHidden || mAlpha < 0.01 || !mbUserInteraction || !TakesTouches() || !PointInside(p)) return nullptr;
    for (auto it = mSubviews.rbegin(); it != mSubviews.rend(); ++it) {
        if (View* hit = (*it)->HitTest((*it)->ConvertFromSuperview(p))) return hit;
    }
    return this;
}

bool View::IsReachable() const {
    for (const View* view = this; view; view = view->mpSuperview) {
        if (view->mbHidden || view->mAlpha < 0.01 || !view->mbUserInteraction || !view->TakesTouches()) return false;
    }
    return true;
}

Responder* View::NextResponder() const {
    if (mpController) return mpController;
    return mpSuperview;
}

void View::NotifyMovedToWindow() {
    DidMoveToWindow();
    const std::vector<std::shared_ptr<View>> children = mSubviews;
    for (const auto& child : children) child->NotifyMovedToWindow();
}

void View::DescribeProperties(std::string& out) const {
    if (!mOutlet.empty()) out += " outlet=" + mOutlet;
    if (mTag != 0) out += " tag=" + std::to_string(mTag);
    if (mbHidden) out += " hidden";
    if (mAlpha != 1) out += " alpha=" + Number(mAlpha);
    if (!mTransform.IsIdentity()) out += " transformed";
    if (mAutoresizingMask != Autoresizing::kNone) out += " autoresizing=" + std::to_string(mAutoresizingMask);
}

void Label::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " text=" + Quoted(mText) + " font=" + mFont.mFamily + (mFont.mbBold ? "-Bold" : "") + "/" + Number(mFont.mSize);
    if (mLines != 1) out += " lines=" + std::to_string(mLines);
}

// Flags combine, and Button's lookups match the whole combination: values set for selected alone
// are not found for selected and highlighted, which falls back to normal.
uint32_t Control::State() const {
    uint32_t state = ControlState::kNormal;
    if (mbHighlighted) state |= ControlState::kHighlighted;
    if (!mbEnabled) state |= ControlState::kDisabled;
    if (mbSelected) state |= ControlState::kSelected;
    return state;
}

void Control::AddTarget(Owner owner, uint32_t events, Action action) {
    mTargets.push_back({mNextTarget++, owner, events, std::move(action)});
}

void Control::RemoveTargets(Owner owner) {
    std::erase_if(mTargets, [owner](const Target& target) { return target.mOwner == owner; });
}

uint32_t Control::AllControlEvents() const {
    uint32_t events = 0;
    for (const Target& target : mTargets) events |= target.mEvents;
    return events;
}

void Control::SendActions(uint32_t event) {
    // Keep the control alive and look each target up again: an action may remove targets, the
    // control itself, or release its last holder.
    std::shared_ptr<View> keep = weak_from_this().lock();
    // Targets an action adds wait for the next event, as their ids are not in this list.
    std::vector<uint64_t> ids;
    for (const Target& target : mTargets) {
        if (target.mEvents & event) ids.push_back(target.mId);
    }
    for (const uint64_t id : ids) {
        const auto found = std::find_if(mTargets.begin(), mTargets.end(), [id](const Target& t) { return t.mId == id; });
        if (found == mTargets.end()) continue;
        // A copy, because an action that removes its own target would destroy the function while
        // it runs.
        Action action = found->mAction;
        action(*this, event);
    }
}

void Control::TouchesBegan(const Touch&) {
    std::shared_ptr<View> keep = weak_from_this().lock();
    mbTouchInside = true;
    mbHighlighted = true;
    SendActions(ControlEvent::kTouchDown);
}

void Control::TouchesMoved(const Touch& touch) {
    std::shared_ptr<View> keep = weak_from_this().lock();
    const bool inside = PointInside(touch.LocationIn(this));
    const bool crossed = inside != mbTouchInside;
    mbTouchInside = inside;
    mbHighlighted = inside;
    // Leaving sends kTouchDragExit and then kTouchDragOutside in the same move. The first action
    // may release the control, so keep holds it for the second.
    if (crossed) SendActions(inside ? ControlEvent::kTouchDragEnter : ControlEvent::kTouchDragExit);
    SendActions(inside ? ControlEvent::kTouchDragInside : ControlEvent::kTouchDragOutside);
}

void Control::TouchesEnded(const Touch& touch) {
    std::shared_ptr<View> keep = weak_from_this().lock();
    // Where the finger lifts decides, not the last move: sliding out and back in still gives
    // kTouchUpInside.
    const bool inside = PointInside(touch.LocationIn(this));
    mbTouchInside = false;
    mbHighlighted = false;
    SendActions(inside ? ControlEvent::kTouchUpInside : ControlEvent::kTouchUpOutside);
}

void Control::TouchesCancelled(const Touch&) {
    std::shared_ptr<View> keep = weak_from_this().lock();
    mbTouchInside = false;
    mbHighlighted = false;
    SendActions(ControlEvent::kTouchCancel);
}

void Control::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    if (!mbEnabled) out += " disabled";
    if (mbSelected) out += " selected";
}

Button::Button() : mTitleLabel(std::make_shared<Label>()) {
    mTitleLabel->SetAlignment(TextAlignment::kCenter);
    mTitleLabel->SetTextColor(Color::White());
}

Button::Button(const Rect& frame) : Button() { SetFrame(frame); }

// Adds an empty entry when the state has none, unlike Find. Use the reference at once: a later
// addition may move the entries.
Button::StateValues& Button::ValuesFor(uint32_t state) {
    for (StateValues& values : mStates) {
        if (values.mState == state) return values;
    }
    mStates.push_back({state, {}, false, nullptr, nullptr});
    return mStates.back();
}

const Button::StateValues* Button::Find(uint32_t state) const {
    for (const StateValues& values : mStates) {
        if (values.mState == state) return &values;
    }
    return nullptr;
}

void Button::SetTitle(const std::string& title, uint32_t state) {
    StateValues& values = ValuesFor(state);
    values.mTitle = title;
    values.mbHasTitle = true;
    mTitleLabel->SetText(CurrentTitle());
}

std::string Button::TitleForState(uint32_t state) const {
    const StateValues* values = Find(state);
    // The flag tells an empty title from none: an entry made by SetImage alone falls back to the
    // normal title, a title set to empty does not.
    if (values && values->mbHasTitle) return values->mTitle;
    values = Find(ControlState::kNormal);
    return values ? values->mTitle : std::string();
}

void Button::SetImage(std::shared_ptr<Image> image, uint32_t state) { ValuesFor(state).mImage = std::move(image); }

std::shared_ptr<Image> Button::ImageForState(uint32_t state) const {
    const StateValues* values = Find(state);
    // Null stands for not set, so setting a null image brings the normal one back for that state.
    if (values && values->mImage) return values->mImage;
    values = Find(ControlState::kNormal);
    return values ? values->mImage : nullptr;
}

void Button::SetBackgroundImage(std::shared_ptr<Image> image, uint32_t state) {
    ValuesFor(state).mBackground = std::move(image);
}

std::shared_ptr<Image> Button::BackgroundImageForState(uint32_t state) const {
    const StateValues* values = Find(state);
    if (values && values->mBackground) return values->mBackground;
    values = Find(ControlState::kNormal);
    return values ? values->mBackground : nullptr;
}

void Button::DescribeProperties(std::string& out) const {
    Control::DescribeProperties(out);
    out += " title=" + Quoted(CurrentTitle());
}

View* FindByText(View& root, const std::string& text) {
    const std::string_view name = root.ClassName();
    if (root.AsLabel() && root.AsLabel()->Text() == text) return &root;
    // The constructor does not add the title label as a subview, so the walk below need not meet
    // it and the button's title is compared here.
    if (name == "Button" && static_cast<Button&>(root).CurrentTitle() == text) return &root;
    for (const auto& child : root.Subviews()) {
        if (View* found = FindByText(*child, text)) return found;
    }
    return nullptr;
}

View* FindByOutlet(View& root, const std::string& outlet) {
    if (root.OutletName() == outlet) return &root;
    for (const auto& child : root.Subviews()) {
        if (View* found = FindByOutlet(*child, outlet)) return found;
    }
    return nullptr;
}

namespace {

// Each level adds two spaces, so depth 2 starts after four; subviews follow their parent from back
// to front.
void DumpInto(const View& view, int depth, std::string& out) {
    out += std::string(size_t(depth) * 2, ' ') + view.ClassName() + " " + Describe(view.Frame());
    view.DescribeProperties(out);
    out += "\n";
    for (const auto& child : view.Subviews()) DumpInto(*child, depth + 1, out);
}

}  // namespace

std::string DumpTree(const View& root) {
    std::string out;
    DumpInto(root, 0, out);
    return out;
}

}  // namespace QZ::Platform::UI
