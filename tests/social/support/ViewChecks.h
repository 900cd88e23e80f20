#pragma once
// A drawn screen as a user reads and works it: texts cut by their frames or by the window's edge,
// button faces that show nothing, the contrast of a text against what lies behind it, and controls
// a pointer cannot reach.

#include <algorithm>
#include <cmath>
#include <functional>
#include <limits>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/uikit/AlertView.h"
#include "platform/uikit/Renderer.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextMetrics.h"
#include "platform/uikit/View.h"

namespace QZTest {

namespace ViewCheckDetail {
namespace UI = QZ::Platform::UI;

inline bool Shown(const UI::View& view) {
    for (const UI::View* v = &view; v; v = v->Superview())
        if (v->IsHidden() || v->Alpha() <= 0) return false;
    return true;
}

// The view's frame in the coordinates of its topmost ancestor.
inline UI::Rect InTop(const UI::View& view) {
    const UI::Rect& b = view.Bounds();
    const UI::View* top = &view;
    while (top->Superview()) top = top->Superview();
    UI::Point a = view.ConvertTo(b.origin, top), c = view.ConvertTo({b.MaxX(), b.MaxY()}, top);
    return UI::Rect::Make(std::min(a.x, c.x), std::min(a.y, c.y), std::fabs(c.x - a.x), std::fabs(c.y - a.y));
}

// Whether some of the view lies inside every ancestor that clips (a row scrolled away does not).
inline bool Unclipped(const UI::View& view) {
    const UI::Rect rect = InTop(view);
    for (const UI::View* v = view.Superview(); v; v = v->Superview()) {
        if (!v->ClipsToBounds()) continue;
        const UI::Rect clip = InTop(*v);
        if (rect.MaxX() <= clip.origin.x || clip.MaxX() <= rect.origin.x || rect.MaxY() <= clip.origin.y ||
            clip.MaxY() <= rect.origin.y)
            return false;
    }
    return true;
}

// Whether a scroll view around the view can bring the line (in top coordinates) into sight: some
// offset within its content puts the line inside the part of the scroll view the window shows.
inline bool ScrollableIntoSight(const UI::View& view, const UI::Rect& line, const UI::Rect& window) {
    for (const UI::View* v = view.Superview(); v; v = v->Superview()) {
        const auto* scroll = dynamic_cast<const UI::ScrollView*>(v);
        if (!scroll || !scroll->IsScrollEnabled()) continue;
        const UI::Rect frame = InTop(*scroll);
        const UI::Point offset = scroll->ContentOffset();
        const UI::Size content = scroll->ContentSize();
        // Along one axis: the line at `at` (content coordinates) of length `length`, the frame's
        // shown span [low, high] (frame coordinates), the offsets [0, most].
        const auto reachable = [](double at, double length, double low, double high, double most) {
            const double from = std::max(0.0, at + length - high), to = std::min(std::max(0.0, most), at - low);
            return from <= to + 0.5;
        };
        const double shownLeft = std::max(0.0, window.origin.x - frame.origin.x),
                     shownRight = std::min(frame.size.width, window.MaxX() - frame.origin.x),
                     shownTop = std::max(0.0, window.origin.y - frame.origin.y),
                     shownBottom = std::min(frame.size.height, window.MaxY() - frame.origin.y);
        if (reachable(line.origin.x - frame.origin.x + offset.x, line.size.width, shownLeft, shownRight,
                      content.width - frame.size.width) &&
            reachable(line.origin.y - frame.origin.y + offset.y, line.size.height, shownTop, shownBottom,
                      content.height - frame.size.height))
            return true;
    }
    return false;
}

inline std::string Name(const UI::View& view, const std::string& text) {
    return std::string(view.ClassName()) + (view.OutletName().empty() ? "" : " " + view.OutletName()) + " \"" + text + "\"";
}

// Where the first line of a text of that size is drawn in the view (a label by its alignment,
// a button's title centred), in the coordinates of its topmost ancestor.
inline UI::Rect TextLine(const UI::View& view, const UI::Size& text) {
    const UI::Rect frame = InTop(view);
    const double w = std::min(text.width, frame.size.width), h = std::min(text.height, frame.size.height);
    const UI::TextAlignment alignment = view.AsLabel() ? view.AsLabel()->Alignment() : UI::TextAlignment::kCenter;
    const double x = alignment == UI::TextAlignment::kLeft    ? frame.origin.x
                     : alignment == UI::TextAlignment::kRight ? frame.MaxX() - w
                                                              : frame.MidX() - w / 2;
    return UI::Rect::Make(x, frame.MidY() - h / 2, w, h);
}

inline void Walk(const UI::View& view, const std::function<void(const UI::View&)>& visit) {
    visit(view);
    for (const auto& child : view.Subviews()) Walk(*child, visit);
}
inline void Walk(UI::View& view, const std::function<void(UI::View&)>& visit) {
    visit(view);
    for (const auto& child : view.Subviews()) Walk(*child, visit);
}

// The views in their drawing order, and the shown bars among them with their place in it: the
// views given and every view whose class is a navigation or category bar.
inline std::vector<std::pair<size_t, const UI::View*>> Bars(const UI::View& root, const std::vector<const UI::View*>& given,
                                                            std::vector<const UI::View*>& order) {
    Walk(root, [&](const UI::View& view) { order.push_back(&view); });
    std::vector<std::pair<size_t, const UI::View*>> bars;
    for (size_t i = 0; i < order.size(); ++i) {
        const std::string_view name = order[i]->ClassName();
        const bool given_bar = std::find(given.begin(), given.end(), order[i]) != given.end();
        if ((given_bar || name.ends_with("NavBar") || name.ends_with("CatBar")) && Shown(*order[i])) bars.emplace_back(i, order[i]);
    }
    return bars;
}
}  // namespace ViewCheckDetail

namespace ViewCheckDetail {
// What an alert draws itself and cuts: its title wider than its row, its message (unless a scroll
// view of its own carries it) taller than the room between the title's and the buttons' rows, a
// button's title wider than its face; and the alert itself reaching past the window's edge.
inline void CutAlertTexts(const UI::AlertView& alert, const UI::TextMetrics& metrics, std::vector<std::string>& cut) {
    const double width = alert.Bounds().size.width - 16;
    if (!alert.Title().empty() && metrics.SizeWithFont(alert.Title(), UI::Font::BoldSystemFont(17)).width > width + 0.5)
        cut.push_back("alert title \"" + alert.Title() + "\"");
    const UI::Rect room = alert.MessageRect();
    if (!alert.MessageScrollView() && !alert.Message().empty() &&
        metrics.SizeWithFont(alert.Message(), UI::Font::SystemFont(15), {width, 1e6}, UI::LineBreakMode::kWordWrap).height >
            room.size.height + 1)
        cut.push_back("alert message \"" + alert.Message() + "\" in " + std::to_string(int(room.size.height)));
    for (int i = 0; i < alert.NumberOfButtons(); ++i)
        if (metrics.SizeWithFont(alert.ButtonTitleAtIndex(i), UI::Font::BoldSystemFont(15)).width > alert.ButtonRect(i).size.width - 4 + 0.5)
            cut.push_back("alert button \"" + alert.ButtonTitleAtIndex(i) + "\"");
    const UI::View* top = &alert;
    while (top->Superview()) top = top->Superview();
    const UI::Rect frame = InTop(alert), window = top->Bounds();
    if (frame.origin.y < window.origin.y - 0.5 || frame.MaxY() > window.MaxY() + 0.5 || frame.origin.x < window.origin.x - 0.5 ||
        frame.MaxX() > window.MaxX() + 0.5)
        cut.push_back("alert \"" + alert.Message() + "\" past the window's edge");
}
}  // namespace ViewCheckDetail

// Texts of shown labels, button titles and alerts that do not fit their frame (one line wider
// than the frame, wrapped lines taller than it) or that reach past the window's edge where no
// scroll view around them can bring them into sight; `allowed` names
// outlets whose truncation is wanted.
inline std::vector<std::string> CutTexts(const QZ::Platform::UI::View& root, const QZ::Platform::UI::TextMetrics& metrics,
                                         const std::set<std::string>& allowed = {}) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    std::vector<std::string> cut;
    Walk(root, [&](const UI::View& view) {
        if (!Shown(view) || !Unclipped(view) || allowed.count(view.OutletName())) return;
        if (const auto* alert = dynamic_cast<const UI::AlertView*>(&view)) return CutAlertTexts(*alert, metrics, cut);
        // An alert's scrolling message is the alert's: its scroll view holds every line.
        for (const UI::View* above = view.Superview(); above; above = above->Superview())
            if (dynamic_cast<const UI::AlertView*>(above)) return;
        std::string text;
        UI::Font font;
        int lines = 1;
        if (const UI::Label* label = view.AsLabel()) {
            text = label->Text();
            font = label->GetFont();
            lines = label->NumberOfLines();
            // A label made to shrink its font fits by shrinking.
            if (label->AdjustsFontSizeToFitWidth()) return;
        } else if (std::string_view(view.ClassName()) == "Button") {
            auto& button = const_cast<UI::Button&>(static_cast<const UI::Button&>(view));
            text = button.CurrentTitle();
            font = button.TitleLabel().GetFont();
        }
        if (text.empty()) return;
        const UI::Rect& bounds = view.Bounds();
        const UI::Size one = metrics.SizeWithFont(text, font);
        bool fits = true;
        if (lines == 1) {
            fits = one.width <= bounds.size.width + 0.5;
        } else {
            const UI::Size wrapped = metrics.SizeWithFont(text, font, {bounds.size.width, 1e6}, UI::LineBreakMode::kWordWrap);
            const double allowedHeight = lines > 1 ? std::min(bounds.size.height, one.height * lines) : bounds.size.height;
            fits = wrapped.height <= allowedHeight + 1;
        }
        if (!fits) {
            cut.push_back(Name(view, text) + " in " + std::to_string(int(bounds.size.width)) + "x" +
                          std::to_string(int(bounds.size.height)));
            return;
        }
        // The text's line, centred in the frame and placed by its alignment, must lie inside the
        // window.
        const UI::View* top = &view;
        while (top->Superview()) top = top->Superview();
        const UI::Rect window = top->Bounds(), line = TextLine(view, one);
        if ((line.origin.y < window.origin.y - 0.5 || line.MaxY() > window.MaxY() + 0.5 ||
             line.origin.x < window.origin.x - 0.5 || line.MaxX() > window.MaxX() + 0.5) &&
            !ScrollableIntoSight(view, line, window))
            cut.push_back(Name(view, text) + " past the window's edge");
    });
    return cut;
}

// Shown button faces (a background image or colour) with neither a title nor an image, unless
// they cover a label with text, as a link's button does; `allowed` names outlets whose face is
// a picture (a logo).
inline std::vector<std::string> BlankButtons(const QZ::Platform::UI::View& root, const std::set<std::string>& allowed = {}) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    std::vector<std::string> labels;
    std::vector<UI::Rect> labelRects;
    Walk(root, [&](const UI::View& view) {
        if (view.AsLabel() && Shown(view) && !view.AsLabel()->Text().empty()) labelRects.push_back(InTop(view));
    });
    std::vector<std::string> blank;
    Walk(root, [&](const UI::View& view) {
        if (std::string_view(view.ClassName()) != "Button" || !Shown(view) || !Unclipped(view) || allowed.count(view.OutletName()))
            return;
        const auto& button = static_cast<const UI::Button&>(view);
        const uint32_t state = button.State();
        const bool face = button.BackgroundImageForState(state) || button.BackgroundColor().a > 0;
        if (!face || !button.CurrentTitle().empty() || button.ImageForState(state)) return;
        const UI::Rect rect = InTop(view);
        for (const UI::Rect& label : labelRects)
            if (label.Contains({rect.MidX(), rect.MidY()}) || rect.Contains({label.MidX(), label.MidY()})) return;
        blank.push_back(Name(view, "") + " at " + std::to_string(int(rect.origin.x)) + "," + std::to_string(int(rect.origin.y)));
    });
    return blank;
}

// Shown controls (labels with text, buttons, text fields) that a bar drawn after them covers, or
// that reach above the window's top, where the status bar lies: a title or a Back button the
// user never sees. The bars are the views passed and every view whose class is a navigation or
// category bar; the parts of a control that its clipping holders hide do not count.
inline std::vector<std::string> ControlsUnderBars(const QZ::Platform::UI::View& root,
                                                  const std::vector<const QZ::Platform::UI::View*>& given = {}) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    std::vector<const UI::View*> order;  // the drawing order
    const std::vector<std::pair<size_t, const UI::View*>> bars = Bars(root, given, order);
    const auto intersect = [](const UI::Rect& a, const UI::Rect& b) {
        const double x = std::max(a.origin.x, b.origin.x), y = std::max(a.origin.y, b.origin.y);
        return UI::Rect::Make(x, y, std::min(a.MaxX(), b.MaxX()) - x, std::min(a.MaxY(), b.MaxY()) - y);
    };
    const auto empty = [](const UI::Rect& r) { return r.size.width < 0.5 || r.size.height < 0.5; };
    std::vector<std::string> under;
    for (size_t i = 0; i < order.size(); ++i) {
        const UI::View& view = *order[i];
        const std::string_view name = view.ClassName();
        const bool control = (view.AsLabel() && !view.AsLabel()->Text().empty()) || name == "Button" || name == "TextField" ||
                             name == "TextView";
        if (!control || !Shown(view)) continue;
        UI::Rect seen = InTop(view);
        for (const UI::View* v = view.Superview(); v && !empty(seen); v = v->Superview())
            if (v->ClipsToBounds()) seen = intersect(seen, InTop(*v));
        if (empty(seen)) continue;
        const std::string text = view.AsLabel() ? view.AsLabel()->Text()
                                                : name == "Button" ? const_cast<UI::Button&>(static_cast<const UI::Button&>(view)).CurrentTitle()
                                                                   : std::string();
        if (seen.origin.y < root.Bounds().origin.y - 0.5) under.push_back(Name(view, text) + " above the window's top");
        for (const auto& [at, bar] : bars)
            if (at > i && !view.IsDescendantOf(bar) && !empty(intersect(seen, InTop(*bar))))
                under.push_back(Name(view, text) + " under " + Name(*bar, "") + " at y " + std::to_string(int(seen.origin.y)));
    }
    return under;
}

// Shown scroll views (tables) whose content cannot all be brought into sight: at its last offset
// the content's end (a table's last row, else the lowest shown subview) lies below the part of the
// scroll view the window shows (past a clipping holder, the window's bottom or a bar drawn over
// it), or at the first offset its start lies above that part. The bars are those
// ControlsUnderBars takes.
inline std::vector<std::string> UnreachableContent(const QZ::Platform::UI::View& root,
                                                   const std::vector<const QZ::Platform::UI::View*>& given = {}) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    std::vector<const UI::View*> order;  // the drawing order
    const std::vector<std::pair<size_t, const UI::View*>> bars = Bars(root, given, order);
    std::vector<std::string> unreachable;
    for (size_t i = 0; i < order.size(); ++i) {
        const auto* scroll = dynamic_cast<const UI::ScrollView*>(order[i]);
        if (!scroll || !Shown(*scroll)) continue;
        double content = 0;
        if (dynamic_cast<const UI::TableView*>(scroll)) content = scroll->ContentSize().height;
        else
            for (const auto& item : scroll->Subviews())
                if (!item->IsHidden() && item->Alpha() > 0) content = std::max(content, item->Frame().MaxY());
        if (content <= 0) continue;
        // A scroll view inside another is brought into sight by the outer one.
        bool nested = false;
        for (const UI::View* v = scroll->Superview(); v && !nested; v = v->Superview())
            nested = dynamic_cast<const UI::ScrollView*>(v) != nullptr;
        if (nested) continue;
        const UI::Rect frame = InTop(*scroll);
        double top = std::max(frame.origin.y, root.Bounds().origin.y), bottom = std::min(frame.MaxY(), root.Bounds().MaxY());
        for (const UI::View* v = scroll->Superview(); v; v = v->Superview())
            if (v->ClipsToBounds()) {
                const UI::Rect clip = InTop(*v);
                top = std::max(top, clip.origin.y);
                bottom = std::min(bottom, clip.MaxY());
            }
        for (const auto& [at, bar] : bars) {
            const UI::Rect over = InTop(*bar);
            if (at < i || scroll->IsDescendantOf(bar) || over.MaxX() <= frame.origin.x || frame.MaxX() <= over.origin.x ||
                over.MaxY() <= top || bottom <= over.origin.y)
                continue;
            if (over.origin.y > top) bottom = std::min(bottom, over.origin.y);
            else top = std::max(top, over.MaxY());
        }
        if (bottom - top < 0.5) continue;  // not seen at all
        const double last = scroll->IsScrollEnabled() ? std::max(0.0, scroll->ContentSize().height - frame.size.height) : 0;
        const double end = frame.origin.y + content - last;
        const std::string name = Name(*scroll, "");
        if (end > bottom + 0.5)
            unreachable.push_back(name + " content ends at y " + std::to_string(int(end)) + ", seen to y " + std::to_string(int(bottom)));
        if (frame.origin.y < top - 0.5)
            unreachable.push_back(name + " content starts at y " + std::to_string(int(frame.origin.y)) + ", seen from y " +
                                  std::to_string(int(top)));
    }
    return unreachable;
}

// Shown buttons, labels and links a user leaves the screen by (their title or text is one of
// `words`, the interface's Done, Close, Cancel, Back and OK) whose middle the user cannot see: past
// the window's edge or a clipping holder, where no scroll view around them brings it into sight.
inline std::vector<std::string> WayOutsOutOfSight(const QZ::Platform::UI::View& root, const std::set<std::string>& words) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    const auto intersect = [](const UI::Rect& a, const UI::Rect& b) {
        const double x = std::max(a.origin.x, b.origin.x), y = std::max(a.origin.y, b.origin.y);
        return UI::Rect::Make(x, y, std::max(0.0, std::min(a.MaxX(), b.MaxX()) - x), std::max(0.0, std::min(a.MaxY(), b.MaxY()) - y));
    };
    std::vector<std::string> out;
    Walk(root, [&](const UI::View& view) {
        std::string text;
        if (const UI::Label* label = view.AsLabel()) text = label->Text();
        else if (std::string_view(view.ClassName()) == "Button")
            text = const_cast<UI::Button&>(static_cast<const UI::Button&>(view)).CurrentTitle();
        if (text.empty() || !words.count(text) || !Shown(view)) return;
        const UI::Rect rect = InTop(view);
        UI::Rect seen = intersect(rect, root.Bounds());
        for (const UI::View* v = view.Superview(); v; v = v->Superview())
            if (v->ClipsToBounds()) seen = intersect(seen, InTop(*v));
        const UI::Point middle{rect.MidX(), rect.MidY()};
        if (seen.Contains(middle)) return;
        if (ScrollableIntoSight(view, UI::Rect::Make(middle.x - 0.5, middle.y - 0.5, 1, 1), root.Bounds())) return;
        out.push_back(Name(view, text) + " at " + std::to_string(int(rect.origin.x)) + "," + std::to_string(int(rect.origin.y)) +
                      " out of sight");
    });
    return out;
}

// Pairs of shown button titles drawn over each other, unless the buttons lie exactly on one
// another (one face, one title).
inline std::vector<std::string> OverlappingTitles(const QZ::Platform::UI::View& root, const QZ::Platform::UI::TextMetrics& metrics) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    std::vector<std::pair<const UI::View*, UI::Rect>> titles;
    Walk(root, [&](const UI::View& view) {
        if (std::string_view(view.ClassName()) != "Button" || !Shown(view) || !Unclipped(view)) return;
        auto& button = const_cast<UI::Button&>(static_cast<const UI::Button&>(view));
        if (!button.CurrentTitle().empty())
            titles.emplace_back(&view, TextLine(view, metrics.SizeWithFont(button.CurrentTitle(), button.TitleLabel().GetFont())));
    });
    std::vector<std::string> over;
    for (size_t i = 0; i < titles.size(); ++i)
        for (size_t j = i + 1; j < titles.size(); ++j) {
            const UI::Rect &a = titles[i].second, &b = titles[j].second;
            const UI::Rect fa = InTop(*titles[i].first), fb = InTop(*titles[j].first);
            const bool same = fa.origin.x == fb.origin.x && fa.origin.y == fb.origin.y && fa.size.width == fb.size.width &&
                              fa.size.height == fb.size.height;
            if (!same && a.origin.x < b.MaxX() && b.origin.x < a.MaxX() && a.origin.y < b.MaxY() && b.origin.y < a.MaxY())
                over.push_back(Name(*titles[i].first, "") + " over " + Name(*titles[j].first, ""));
        }
    return over;
}

// Whether a label's drawn line of text (one line, centred vertically, placed by its alignment)
// overlaps another view, both in their window's coordinates.
inline bool TextOverlaps(const QZ::Platform::UI::Label& label, const QZ::Platform::UI::View& other,
                         const QZ::Platform::UI::TextMetrics& metrics) {
    namespace UI = QZ::Platform::UI;
    const UI::Rect line = ViewCheckDetail::TextLine(label, metrics.SizeWithFont(label.Text(), label.GetFont()));
    const UI::Rect rect = ViewCheckDetail::InTop(other);
    return line.origin.x < rect.MaxX() && rect.origin.x < line.MaxX() && line.origin.y < rect.MaxY() &&
           rect.origin.y < line.MaxY();
}

// The contrast ratio of two colours (1 to 21), as accessibility guidelines measure it.
inline double ContrastRatio(const std::vector<double>& a, const std::vector<double>& b) {
    auto luminance = [](const std::vector<double>& c) {
        auto channel = [](double v) { return v <= 0.03928 ? v / 12.92 : std::pow((v + 0.055) / 1.055, 2.4); };
        return 0.2126 * channel(c[0]) + 0.7152 * channel(c[1]) + 0.0722 * channel(c[2]);
    };
    const double la = luminance(a), lb = luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

// A label's text colour against the drawn pixel behind its right end (where short texts leave
// the background bare).
inline double LabelContrast(const QZ::Platform::UI::Label& label, const QZ::Platform::UI::Renderer& renderer) {
    const QZ::Platform::UI::Rect frame = ViewCheckDetail::InTop(label);
    const std::vector<uint8_t> p = renderer.PixelAt(int(frame.MaxX()) - 2, int(frame.MidY()));
    const QZ::Platform::UI::Color& ink = label.DrawnTextColor();
    return ContrastRatio({ink.r, ink.g, ink.b}, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
}

// Shown labels with text whose colour reads below `minimum` against the drawn pixel just past the
// end of their first line (the background the letters stand on): dark names on a dark row.
inline std::vector<std::string> FaintLabels(const QZ::Platform::UI::View& root, const QZ::Platform::UI::Renderer& renderer,
                                            const QZ::Platform::UI::TextMetrics& metrics, double minimum = 4.5) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    std::vector<std::string> faint;
    Walk(root, [&](const UI::View& view) {
        const UI::Label* label = view.AsLabel();
        if (!label || label->Text().empty() || !Shown(view) || !Unclipped(view)) return;
        const UI::Rect line = TextLine(view, metrics.SizeWithFont(label->Text(), label->GetFont()));
        const std::vector<uint8_t> p = renderer.PixelAt(int(line.MaxX()) + 2, int(line.MidY()));
        const UI::Color& ink = label->DrawnTextColor();
        const double ratio = ContrastRatio({ink.r, ink.g, ink.b}, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
        if (ratio < minimum) faint.push_back(Name(view, label->Text()) + " contrast " + std::to_string(ratio));
    });
    return faint;
}

// Shown button titles whose colour hardly differs from the face under them (the pixel just
// inside the button's corner): a white title on a white row reads as an empty button.
inline std::vector<std::string> FaintButtonTitles(const QZ::Platform::UI::View& root, const QZ::Platform::UI::Renderer& renderer,
                                                  double minimum = 3) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    std::vector<std::string> faint;
    Walk(root, [&](const UI::View& view) {
        if (std::string_view(view.ClassName()) != "Button" || !Shown(view) || !Unclipped(view)) return;
        auto& button = const_cast<UI::Button&>(static_cast<const UI::Button&>(view));
        if (button.CurrentTitle().empty()) return;
        const UI::Rect rect = InTop(view);
        const std::vector<uint8_t> p = renderer.PixelAt(int(rect.origin.x) + 1, int(rect.origin.y) + 1);
        const UI::Color& ink = button.TitleLabel().TextColor();
        const double ratio = ContrastRatio({ink.r, ink.g, ink.b}, {p[0] / 255.0, p[1] / 255.0, p[2] / 255.0});
        if (ratio < minimum) faint.push_back(Name(view, button.CurrentTitle()) + " contrast " + std::to_string(ratio));
    });
    return faint;
}

// ---- Pointer reach

namespace ViewCheckDetail {

// The view's class and outlet, and a button's title.
inline std::string Describe(const UI::View& view) {
    if (std::string_view(view.ClassName()) == "Button")
        if (const std::string title = const_cast<UI::Button&>(static_cast<const UI::Button&>(view)).CurrentTitle(); !title.empty())
            return Name(view, title);
    return std::string(view.ClassName()) + (view.OutletName().empty() ? "" : " " + view.OutletName());
}

inline bool InTable(const UI::View& view) {
    for (const UI::View* v = view.Superview(); v; v = v->Superview())
        if (dynamic_cast<const UI::TableView*>(v)) return true;
    return false;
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
    Walk(root, [&](UI::View& view) {
        const size_t at = order.size();
        order[&view] = at;
        if (&view != &root && view.IsReachable() && view.PointInside({view.Bounds().MidX(), view.Bounds().MidY()})) {
            const UI::Point a = view.ConvertTo(view.Bounds().origin, nullptr);
            const UI::Point b = view.ConvertTo({view.Bounds().MaxX(), view.Bounds().MaxY()}, nullptr);
            const UI::Rect window = root.Bounds();
            const bool covers = std::min(a.x, b.x) <= window.origin.x + 0.5 && std::min(a.y, b.y) <= window.origin.y + 0.5 &&
                                std::max(a.x, b.x) >= window.MaxX() - 0.5 && std::max(a.y, b.y) >= window.MaxY() - 0.5;
            // An alert holds the pointer wherever it lies and whatever was drawn after it.
            if (std::string_view(view.ClassName()) == "AlertView") modals.emplace_back(std::numeric_limits<size_t>::max(), &view);
            else if (covers && view.BackgroundColor().a > 0) modals.emplace_back(at, &view);
        }
    });
    return modals;
}

}  // namespace ViewCheckDetail

// One line per shown control, text field, text view or table row of the window that the pointer
// cannot reach. The scroll views are put back where they were.
inline std::vector<std::string> UnreachableByPointer(QZ::Platform::UI::View& root) {
    namespace UI = QZ::Platform::UI;
    using namespace ViewCheckDetail;
    std::vector<std::shared_ptr<UI::View>> views;
    std::vector<std::shared_ptr<UI::TableView>> tables;
    std::map<UI::ScrollView*, UI::Point> offsets;
    Walk(root, [&](UI::View& view) {
        if (UI::ScrollView* scroll = view.AsScrollView()) offsets.emplace(scroll, scroll->ContentOffset());
        // A table's rows and their controls are checked row by row.
        if (!Shown(view) || InTable(view)) return;
        if (auto* table = dynamic_cast<UI::TableView*>(&view))
            tables.push_back(std::static_pointer_cast<UI::TableView>(table->shared_from_this()));
        else if (Workable(view))
            views.push_back(view.shared_from_this());
    });
    const auto restore = [&] {
        for (const auto& [scroll, offset] : offsets) scroll->SetContentOffset(offset);
    };

    std::map<const UI::View*, size_t> order;
    const auto modals = Modals(root, order);
    // Under a popup drawn after it, or under an alert (and not inside them): the user answers
    // that first.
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
        // The screens' tables have at most six sections (sixteen bound the walk); an empty one has
        // no rows to check.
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
                Walk(*cell, [&](UI::View& view) {
                    if (&view != cell && Shown(view) && Workable(view)) inside.push_back(&view);
                });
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
