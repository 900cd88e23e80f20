#pragma once
// The headless view layer: views in a hierarchy with frame, bounds, center and transform kept
// consistent, hit testing, windows, controls with target-action callbacks, buttons and labels.
// Views are shared: a parent holds its children, a child knows its parent by address only.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/uikit/Geometry.h"

namespace QZ::Platform::UI {

struct Color {
    double r = 0, g = 0, b = 0, a = 0;
    static Color Clear() { return {}; }
    static Color Black() { return {0, 0, 0, 1}; }
    static Color White() { return {1, 1, 1, 1}; }
    bool operator==(const Color&) const = default;
};

// A font by family and size in points; the families of the platform are drawn with DejaVu.
struct Font {
    std::string mFamily = "Helvetica";
    double mSize = 17;
    bool mbBold = false;

    static Font SystemFont(double size) { return {"Helvetica", size, false}; }
    static Font BoldSystemFont(double size) { return {"Helvetica", size, true}; }
    // "Helvetica-Bold", "Arial-BoldMT"...: a name with "Bold" is the bold face of its family.
    static Font WithName(const std::string& name, double size);
    bool operator==(const Font&) const = default;
};

enum class LineBreakMode { kWordWrap = 0, kCharacterWrap = 1, kClip = 2, kHeadTruncation = 3, kTailTruncation = 4,
                           kMiddleTruncation = 5 };
enum class TextAlignment { kLeft = 0, kCenter = 1, kRight = 2 };

class Window;
class Label;
class View;
class ScrollView;
class Control;
class Keyboard;
class AlertView;
class Application;
struct DrawContext;

enum class TouchPhase { kBegan, kMoved, kEnded, kCancelled };

// The one finger on the screen, from its press to its release or cancel. It stays with the view
// it first touched, wherever it moves.
class Touch {
public:
    TouchPhase Phase() const { return mPhase; }
    // The view hit at the press (kept alive until the touch ends).
    View* GetView() const { return mView.get(); }
    // Where the finger is, and where it was at the event before, in the view's coordinates (null:
    // the coordinates of the tree the touch runs in, a window's).
    Point LocationIn(const View* view) const;
    Point PreviousLocationIn(const View* view) const;
    // Whether the finger has kept within a drag's slop of where it went down: a tap, even where
    // the view moved under it between the press and the release.
    bool IsTap() const { return mbTap; }

private:
    friend class TouchTracker;
    TouchPhase mPhase = TouchPhase::kBegan;
    std::shared_ptr<View> mView;
    const View* mpRoot = nullptr;
    Point mLocation, mPrevious;
    bool mbTap = true;
};

// Takes touches; each one it does not handle goes on to the next responder.
class Responder {
public:
    virtual ~Responder() = default;
    virtual Responder* NextResponder() const { return nullptr; }
    virtual void TouchesBegan(const Touch& touch);
    virtual void TouchesMoved(const Touch& touch);
    virtual void TouchesEnded(const Touch& touch);
    virtual void TouchesCancelled(const Touch& touch);
};

// How a view follows its superview's size (bits, as nibs store them): the flexible parts of an
// axis share a change of the superview's size in proportion to their sizes; with none flexible
// the view keeps its size and its distance to the superview's left and top edges.
namespace Autoresizing {
inline constexpr uint32_t kNone = 0;
inline constexpr uint32_t kFlexibleLeftMargin = 1u << 0;
inline constexpr uint32_t kFlexibleWidth = 1u << 1;
inline constexpr uint32_t kFlexibleRightMargin = 1u << 2;
inline constexpr uint32_t kFlexibleTopMargin = 1u << 3;
inline constexpr uint32_t kFlexibleHeight = 1u << 4;
inline constexpr uint32_t kFlexibleBottomMargin = 1u << 5;
inline constexpr uint32_t kAll = (1u << 6) - 1;
}  // namespace Autoresizing

class View : public Responder, public std::enable_shared_from_this<View> {
public:
    View() = default;
    explicit View(const Rect& frame) { SetFrame(frame); }
    virtual ~View();
    View(const View&) = delete;
    View& operator=(const View&) = delete;

    virtual const char* ClassName() const { return "View"; }

    // Geometry: the frame is the bounding box of the bounds turned by the transform about the
    // center. Setting the frame sets the center and the bounds' size; a change of size moves and
    // sizes the subviews by their autoresizing masks.
    Rect Frame() const;
    void SetFrame(const Rect& frame);
    const Rect& Bounds() const { return mBounds; }
    void SetBounds(const Rect& bounds);
    uint32_t AutoresizingMask() const { return mAutoresizingMask; }
    void SetAutoresizingMask(uint32_t mask) { mAutoresizingMask = mask & Autoresizing::kAll; }
    Point Center() const { return mCenter; }
    void SetCenter(Point center) { mCenter = center; }
    const AffineTransform& Transform() const { return mTransform; }
    void SetTransform(const AffineTransform& transform) { mTransform = transform; }

    bool IsHidden() const { return mbHidden; }
    void SetHidden(bool hidden) { mbHidden = hidden; }
    double Alpha() const { return mAlpha; }
    void SetAlpha(double alpha) { mAlpha = alpha < 0 ? 0 : alpha > 1 ? 1 : alpha; }
    bool IsUserInteractionEnabled() const { return mbUserInteraction; }
    void SetUserInteractionEnabled(bool enabled) { mbUserInteraction = enabled; }
    int Tag() const { return mTag; }
    void SetTag(int tag) { mTag = tag; }
    const Color& BackgroundColor() const { return mBackground; }
    void SetBackgroundColor(const Color& color) { mBackground = color; }
    bool ClipsToBounds() const { return mbClips; }
    void SetClipsToBounds(bool clips) { mbClips = clips; }
    // A modal view (a popup) holds its window's input while it is shown: every press and wheel
    // turn in the window is its own, one outside its box does nothing, and Tab keeps to its
    // fields.
    bool IsModal() const { return mbModal; }
    void SetModal(bool modal) { mbModal = modal; }
    // The name a nib gave the view (its outlet), for finding and dumping.
    const std::string& OutletName() const { return mOutlet; }
    void SetOutletName(std::string name) { mOutlet = std::move(name); }

    // Hierarchy.
    View* Superview() const { return mpSuperview; }
    const std::vector<std::shared_ptr<View>>& Subviews() const { return mSubviews; }
    void AddSubview(const std::shared_ptr<View>& view);
    void InsertSubview(const std::shared_ptr<View>& view, size_t index);
    void BringSubviewToFront(View* view);
    void RemoveFromSuperview();
    bool IsDescendantOf(const View* ancestor) const;
    // The window the view is in, or null.
    Window* GetWindow() const;
    View* ViewWithTag(int tag);

    // Between this view's bounds and its superview's (or another view's) coordinates.
    Point ConvertToSuperview(Point p) const;
    Point ConvertFromSuperview(Point p) const;
    Point ConvertTo(Point p, const View* other) const;  // null: the window's
    virtual bool PointInside(Point p) const { return mBounds.Contains(p); }
    // Whether the view (and so its subviews) can take a touch now, besides being visible and
    // interactive: a disabled control takes none.
    virtual bool TakesTouches() const { return true; }
    // The deepest visible, interactive view under the point (in this view's coordinates) that
    // takes touches.
    virtual View* HitTest(Point p);
    // Is it shown and can it take touches, it and every view above it?
    bool IsReachable() const;

    // The responder chain: the view's controller when it has one, else its superview.
    Responder* NextResponder() const override;
    // Set by the controller whose view this is; null when none.
    void SetViewController(Responder* controller) { mpController = controller; }
    Responder* OwningController() const { return mpController; }
    virtual ScrollView* AsScrollView() { return nullptr; }
    virtual Control* AsControl() { return nullptr; }
    virtual AlertView* AsAlertView() { return nullptr; }

    // Text of the view's own properties for DumpTree, after its class and frame.
    virtual void DescribeProperties(std::string& out) const;
    // A label or a class derived from it, which draws and loads from nibs as a label.
    virtual const Label* AsLabel() const { return nullptr; }

protected:
    virtual void DidMoveToWindow() {}
    // After the bounds' size changed and the subviews followed it.
    virtual void DidChangeSize() {}

private:
    void NotifyMovedToWindow();
    void SizeChanged(Size old);

    Rect mBounds;
    Point mCenter;
    AffineTransform mTransform;
    bool mbHidden = false;
    double mAlpha = 1;
    bool mbUserInteraction = true;
    int mTag = 0;
    Color mBackground;
    bool mbClips = false;
    bool mbModal = false;
    uint32_t mAutoresizingMask = Autoresizing::kNone;
    std::string mOutlet;
    View* mpSuperview = nullptr;
    Responder* mpController = nullptr;
    std::vector<std::shared_ptr<View>> mSubviews;
};

// The path of one finger through a tree of views (a window's, or any root's): the press hits the
// deepest view that takes touches, and every event of that touch goes to it and up its responder
// chain. When the touched view lies in a scroll view that can move, a finger that travels more
// than kDragSlop points drags the content instead: the touched view is cancelled, and the scroll
// view follows the finger until the release. One touch at a time: a press while a touch is on
// cancels the old one first.
class TouchTracker {
public:
    static constexpr double kDragSlop = 10;

    explicit TouchTracker(View& root) : mRoot(root) {}
    TouchTracker(const TouchTracker&) = delete;
    TouchTracker& operator=(const TouchTracker&) = delete;
    ~TouchTracker();

    // The point in the root's coordinates. True when the event was taken: a press that hit a view,
    // or any later event of a touch that is on.
    bool Send(TouchPhase phase, Point point);
    bool IsTracking() const { return mTouch.mView != nullptr; }
    // The view under the touch on, or null.
    View* TouchedView() const { return mTouch.mView.get(); }

private:
    void Deliver(TouchPhase phase);
    void Finish();
    // The finger's travel from its press to `point` (the root's coordinates) in the view's axes.
    Point TravelIn(const View& scroll, Point point) const;

    View& mRoot;
    Touch mTouch;
    Point mStart;
    std::shared_ptr<View> mScroll;  // the scroll view a drag would move
    bool mbDragging = false;
};

class Window : public View {
public:
    Window() : mTouches(*this) {}
    explicit Window(const Rect& frame) : View(frame), mTouches(*this) {}
    const char* ClassName() const override { return "Window"; }

    // The front-most modal view shown in the window (see View::SetModal), or null.
    View* ModalView() const;

    // Windows show in rising level, those of one level in the order they were shown.
    double WindowLevel() const { return mLevel; }
    void SetWindowLevel(double level) { mLevel = level; }

    // While an alert is up, only it is hit, wherever the point lies (see AlertView): the
    // application's latest alert when the window is in one (another window's alert leaves this
    // window nothing to hit), else the window's own topmost one. Else, while a modal view is
    // shown, only it is hit in the window: a point outside it hits a view of no tree that does
    // nothing with the touch.
    View* HitTest(Point p) override;
    // The window's pointer and the tests' taps and drags, in window coordinates: see TouchTracker.
    bool SendTouch(TouchPhase phase, Point point) { return mTouches.Send(phase, point); }
    bool IsTouching() const { return mTouches.IsTracking(); }
    View* TouchedView() const { return mTouches.TouchedView(); }
    // A turn of the mouse wheel over the point: the nearest scroll view under it that can move
    // scrolls by `dy` points (positive shows what lies below). True when one scrolled.
    bool ScrollWheel(Point point, double dy);
    // The keyboard a tapped text field of the window takes: the application's, once it has shown
    // the window; null for none.
    Keyboard* GetKeyboard() const { return mpKeyboard; }
    void SetKeyboard(Keyboard* keyboard) { mpKeyboard = keyboard; }
    // The application that shows the window (and keeps its alerts), set as it shows it; null for
    // none.
    Application* GetApplication() const { return mpApplication; }
    void SetApplication(Application* application) { mpApplication = application; }

private:
    TouchTracker mTouches;
    // Takes the touches a modal view keeps from the views around it.
    std::shared_ptr<View> mpModalSink = std::make_shared<View>();
    double mLevel = 0;
    Keyboard* mpKeyboard = nullptr;
    Application* mpApplication = nullptr;
};

class Label : public View {
public:
    Label() { SetUserInteractionEnabled(false); }
    explicit Label(const Rect& frame) : View(frame) { SetUserInteractionEnabled(false); }
    const char* ClassName() const override { return "Label"; }
    const Label* AsLabel() const override { return this; }
    // What a derived label draws over its text, in its own coordinates.
    virtual void DrawOverText(DrawContext&, const Rect&) const {}

    const std::string& Text() const { return mText; }
    void SetText(std::string text) { mText = std::move(text); }
    const Font& GetFont() const { return mFont; }
    void SetFont(const Font& font) { mFont = font; }
    const Color& TextColor() const { return mTextColor; }
    void SetTextColor(const Color& color) { mTextColor = color; }
    // The colour of the text while the label is highlighted; unset (clear) keeps the text colour.
    const Color& HighlightedTextColor() const { return mHighlightedTextColor; }
    void SetHighlightedTextColor(const Color& color) { mHighlightedTextColor = color; }
    bool IsHighlighted() const { return mbHighlighted; }
    void SetHighlighted(bool highlighted) { mbHighlighted = highlighted; }
    // The colour the text is drawn in now.
    const Color& DrawnTextColor() const {
        return mbHighlighted && mHighlightedTextColor.a > 0 ? mHighlightedTextColor : mTextColor;
    }
    TextAlignment Alignment() const { return mAlignment; }
    void SetAlignment(TextAlignment alignment) { mAlignment = alignment; }
    LineBreakMode GetLineBreakMode() const { return mLineBreak; }
    void SetLineBreakMode(LineBreakMode mode) { mLineBreak = mode; }
    int NumberOfLines() const { return mLines; }
    void SetNumberOfLines(int lines) { mLines = lines < 0 ? 0 : lines; }
    bool AdjustsFontSizeToFitWidth() const { return mbAdjusts; }
    void SetAdjustsFontSizeToFitWidth(bool adjusts) { mbAdjusts = adjusts; }
    double MinimumFontSize() const { return mMinimumFontSize; }
    void SetMinimumFontSize(double size) { mMinimumFontSize = size; }

    void DescribeProperties(std::string& out) const override;

private:
    std::string mText;
    Font mFont = Font::SystemFont(17);
    Color mTextColor = Color::Black();
    Color mHighlightedTextColor;
    bool mbHighlighted = false;
    TextAlignment mAlignment = TextAlignment::kLeft;
    LineBreakMode mLineBreak = LineBreakMode::kTailTruncation;
    int mLines = 1;
    bool mbAdjusts = false;
    double mMinimumFontSize = 0;
};

// Control events (bits) and states.
namespace ControlEvent {
inline constexpr uint32_t kTouchDown = 1u << 0;
inline constexpr uint32_t kTouchDownRepeat = 1u << 1;
inline constexpr uint32_t kTouchDragInside = 1u << 2;
inline constexpr uint32_t kTouchDragOutside = 1u << 3;
inline constexpr uint32_t kTouchDragEnter = 1u << 4;
inline constexpr uint32_t kTouchDragExit = 1u << 5;
inline constexpr uint32_t kTouchUpInside = 1u << 6;
inline constexpr uint32_t kTouchUpOutside = 1u << 7;
inline constexpr uint32_t kTouchCancel = 1u << 8;
inline constexpr uint32_t kValueChanged = 1u << 12;
inline constexpr uint32_t kAllEvents = 0xFFFFFFFFu;
}  // namespace ControlEvent

namespace ControlState {
inline constexpr uint32_t kNormal = 0;
inline constexpr uint32_t kHighlighted = 1u << 0;
inline constexpr uint32_t kDisabled = 1u << 1;
inline constexpr uint32_t kSelected = 1u << 2;
}  // namespace ControlState

// A control tracks its touch: highlighted while the finger is inside, touch-up-inside only when
// released inside, drag exit and enter as the finger crosses its edge, touch-up-outside and
// cancel; the touch goes no further up the chain.
class Control : public View {
public:
    using Owner = const void*;
    using Action = std::function<void(Control& sender, uint32_t event)>;

    using View::View;
    const char* ClassName() const override { return "Control"; }
    Control* AsControl() override { return this; }
    bool TakesTouches() const override { return mbEnabled; }
    void TouchesBegan(const Touch& touch) override;
    void TouchesMoved(const Touch& touch) override;
    void TouchesEnded(const Touch& touch) override;
    void TouchesCancelled(const Touch& touch) override;

    bool IsEnabled() const { return mbEnabled; }
    void SetEnabled(bool enabled) { mbEnabled = enabled; }
    bool IsSelected() const { return mbSelected; }
    void SetSelected(bool selected) { mbSelected = selected; }
    bool IsHighlighted() const { return mbHighlighted; }
    void SetHighlighted(bool highlighted) { mbHighlighted = highlighted; }
    uint32_t State() const;

    void AddTarget(Owner owner, uint32_t events, Action action);
    void RemoveTargets(Owner owner);
    size_t TargetCount() const { return mTargets.size(); }
    // The events some target is registered for, together.
    uint32_t AllControlEvents() const;
    // Calls the actions registered for the event, in order. The control stays alive until they
    // have all run, even when one removes or releases it.
    void SendActions(uint32_t event);

    void DescribeProperties(std::string& out) const override;

private:
    struct Target {
        uint64_t mId;
        Owner mOwner;
        uint32_t mEvents;
        Action mAction;
    };
    bool mbEnabled = true;
    bool mbSelected = false;
    bool mbHighlighted = false;
    bool mbTouchInside = false;
    std::vector<Target> mTargets;
    uint64_t mNextTarget = 1;
};

class Image;

class Button : public Control {
public:
    Button();
    explicit Button(const Rect& frame);
    const char* ClassName() const override { return "Button"; }

    void SetTitle(const std::string& title, uint32_t state = ControlState::kNormal);
    // The title for a state, falling back to the normal one.
    std::string TitleForState(uint32_t state) const;
    std::string CurrentTitle() const { return TitleForState(State()); }
    void SetImage(std::shared_ptr<Image> image, uint32_t state = ControlState::kNormal);
    std::shared_ptr<Image> ImageForState(uint32_t state) const;
    void SetBackgroundImage(std::shared_ptr<Image> image, uint32_t state = ControlState::kNormal);
    std::shared_ptr<Image> BackgroundImageForState(uint32_t state) const;
    Label& TitleLabel() { return *mTitleLabel; }
    // The title is drawn inside the bounds less these insets.
    const EdgeInsets& ContentEdgeInsets() const { return mContentInsets; }
    void SetContentEdgeInsets(const EdgeInsets& insets) { mContentInsets = insets; }

    void DescribeProperties(std::string& out) const override;

private:
    struct StateValues {
        uint32_t mState;
        std::string mTitle;
        bool mbHasTitle = false;
        std::shared_ptr<Image> mImage;
        std::shared_ptr<Image> mBackground;
    };
    StateValues& ValuesFor(uint32_t state);
    const StateValues* Find(uint32_t state) const;
    std::vector<StateValues> mStates;
    std::shared_ptr<Label> mTitleLabel;
    EdgeInsets mContentInsets;
};

// Drivers for tests, through the window's own touch path.
// Presses and releases the point of a window: answers the view the press hit, or null.
View* TouchAt(Window& window, Point point);
// Taps the middle of a view as the user would: nothing happens when the view is hidden, not in a
// window, covered by another view, or a disabled control. True when the tap reached the view.
bool Tap(View& view);
// The top of the view's tree: its window, when it is in one.
View& RootOf(View& view);
// Presses at a point of the view, moves the finger by (dx, dy) in `steps` equal moves and
// releases it, through the touch path of the view's window (or of the top of its tree).
void DragFrom(View& view, Point start, double dx, double dy, int steps = 10);
// The first view (depth first) whose label text or button title equals the text, or whose
// outlet is that name.
View* FindByText(View& root, const std::string& text);
View* FindByOutlet(View& root, const std::string& outlet);
// One line per view, indented by depth: class, frame, then its properties.
std::string DumpTree(const View& root);

}  // namespace QZ::Platform::UI
