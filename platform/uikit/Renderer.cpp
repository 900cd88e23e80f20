#include "platform/uikit/Renderer.h"

#include <functional>
#include <map>

#include <cairo.h>
#include <pango/pangocairo.h>

#include <algorithm>
#include <cmath>
#include <cstring>

#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Image.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/WebView.h"

namespace QZ::Platform::UI {

namespace {

void SetColor(cairo_t* cr, const Color& color, double alpha = 1) {
    cairo_set_source_rgba(cr, color.r, color.g, color.b, color.a * alpha);
}

// A rectangle with corners of the radius, as the current path.
void RoundedPath(cairo_t* cr, const Rect& r, double radius) {
    constexpr double kQuarter = 3.14159265358979323846 / 2;
    cairo_new_path(cr);
    cairo_arc(cr, r.MaxX() - radius, r.MinY() + radius, radius, -kQuarter, 0);
    cairo_arc(cr, r.MaxX() - radius, r.MaxY() - radius, radius, 0, kQuarter);
    cairo_arc(cr, r.MinX() + radius, r.MaxY() - radius, radius, kQuarter, 2 * kQuarter);
    cairo_arc(cr, r.MinX() + radius, r.MinY() + radius, radius, 2 * kQuarter, 3 * kQuarter);
    cairo_close_path(cr);
}

void FillRect(cairo_t* cr, const Rect& rect, const Color& color, double alpha = 1) {
    if (color.a <= 0) return;
    SetColor(cr, color, alpha);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_fill(cr);
}

// The image as a Cairo surface (premultiplied, native byte order); the caller destroys it.
cairo_surface_t* SurfaceOf(const Image& image) {
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, image.Width(), image.Height());
    if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) return surface;
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    const std::vector<uint8_t>& rgba = image.Pixels();
    for (int y = 0; y < image.Height(); ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < image.Width(); ++x) {
            const uint8_t* p = &rgba[(size_t(y) * size_t(image.Width()) + size_t(x)) * 4];
            const uint32_t a = p[3];
            const uint32_t r = (p[0] * a + 127) / 255, g = (p[1] * a + 127) / 255, b = (p[2] * a + 127) / 255;
            row[x] = (a << 24) | (r << 16) | (g << 8) | b;
        }
    }
    cairo_surface_mark_dirty(surface);
    return surface;
}

void DrawImage(cairo_t* cr, const Image* image, const Rect& into, double alpha = 1) {
    if (!image || into.size.width <= 0 || into.size.height <= 0) return;
    cairo_surface_t* surface = SurfaceOf(*image);
    cairo_save(cr);
    cairo_translate(cr, into.origin.x, into.origin.y);
    cairo_scale(cr, into.size.width / image->Width(), into.size.height / image->Height());
    cairo_set_source_surface(cr, surface, 0, 0);
    cairo_pattern_set_filter(cairo_get_source(cr), CAIRO_FILTER_NEAREST);
    cairo_paint_with_alpha(cr, alpha);
    cairo_restore(cr);
    cairo_surface_destroy(surface);
}

// Text laid out in a rectangle as a label lays it: one line unless told otherwise, truncated
// with an ellipsis, centred vertically. Null without fonts. `top` receives the y of its first line.
PangoLayout* NewLayout(TextMetrics& metrics, const std::string& text, const Font& font, TextAlignment alignment, int lines,
                       LineBreakMode mode, const Rect& rect, double* top) {
    if (!metrics.PangoContext()) return nullptr;
    auto* layout = static_cast<PangoLayout*>(metrics.NewLayout(text, font));
    pango_layout_set_width(layout, int(rect.size.width * PANGO_SCALE));
    pango_layout_set_alignment(layout, alignment == TextAlignment::kCenter  ? PANGO_ALIGN_CENTER
                                       : alignment == TextAlignment::kRight ? PANGO_ALIGN_RIGHT
                                                                            : PANGO_ALIGN_LEFT);
    if (lines == 1) {
        pango_layout_set_single_paragraph_mode(layout, TRUE);
        pango_layout_set_ellipsize(layout, mode == LineBreakMode::kHeadTruncation     ? PANGO_ELLIPSIZE_START
                                           : mode == LineBreakMode::kMiddleTruncation ? PANGO_ELLIPSIZE_MIDDLE
                                           : mode == LineBreakMode::kClip             ? PANGO_ELLIPSIZE_NONE
                                                                                      : PANGO_ELLIPSIZE_END);
    } else {
        pango_layout_set_wrap(layout, mode == LineBreakMode::kCharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
        pango_layout_set_height(layout, int(rect.size.height * PANGO_SCALE));
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_END);
    }
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    *top = rect.origin.y + (rect.size.height - double(logical.height) / PANGO_SCALE) / 2;
    return layout;
}

// Shows a layout at (x, top), clipped to the rectangle.
void ShowLayout(cairo_t* cr, PangoLayout* layout, const Color& color, const Rect& rect, double x, double top, double alpha = 1) {
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x, rect.origin.y, rect.size.width, rect.size.height);
    cairo_clip(cr);
    SetColor(cr, color, alpha);
    cairo_move_to(cr, x, top);
    pango_cairo_show_layout(cr, layout);
    cairo_restore(cr);
}

void DrawText(cairo_t* cr, TextMetrics& metrics, const std::string& text, const Font& font, const Color& color,
              TextAlignment alignment, int lines, LineBreakMode mode, const Rect& rect, double alpha = 1) {
    if (text.empty()) return;
    double top = 0;
    PangoLayout* layout = NewLayout(metrics, text, font, alignment, lines, mode, rect, &top);
    if (!layout) return;
    ShowLayout(cr, layout, color, rect, rect.origin.x, top, alpha);
    g_object_unref(layout);
}

// The caret: a bar two points wide, the height of a line of the font.
void DrawCaretBar(cairo_t* cr, double x, double y, double height) {
    FillRect(cr, Rect::Make(std::round(x) - 1, y, 2, height), Color{0.26, 0.42, 0.95, 1});
}

// Text being edited, with the caret at a byte offset of it. One line scrolls sideways to keep the
// caret in sight rather than being cut short; several wrap as a label's and, once they are more
// than the rectangle holds, scroll up as far as the caret's line needs.
void DrawEditedText(cairo_t* cr, TextMetrics& metrics, const std::string& text, size_t caret, const Font& font,
                    const Color& color, int lines, const Rect& rect) {
    double top = 0;
    PangoLayout* layout = NewLayout(metrics, text.empty() ? std::string(" ") : text, font, TextAlignment::kLeft, lines,
                                    lines == 1 ? LineBreakMode::kClip : LineBreakMode::kWordWrap, rect, &top);
    if (!layout) return;
    // Unbounded: one line at its full length, or every line, none cut short with an ellipsis.
    // The height goes first: Pango keeps to a positive height even without an ellipsis, and lays
    // the text out again for a new height only while it ellipsizes.
    if (lines == 1) {
        pango_layout_set_width(layout, -1);
    } else {
        pango_layout_set_height(layout, -1);
        pango_layout_set_ellipsize(layout, PANGO_ELLIPSIZE_NONE);
    }
    PangoRectangle logical{}, strong{};
    pango_layout_get_extents(layout, nullptr, &logical);
    const double height = double(logical.height) / PANGO_SCALE;
    pango_layout_get_cursor_pos(layout, text.empty() ? 0 : int(std::min(caret, text.size())), &strong, nullptr);
    const double caretX = double(strong.x) / PANGO_SCALE;
    const double caretBottom = double(strong.y + strong.height) / PANGO_SCALE;
    const double shift = lines == 1 ? std::max(0.0, caretX + 2 - rect.size.width) : 0;
    // The centre of what is laid out now (a line wrapped at a blank before the width was lifted
    // measured two lines), or, for more lines than fit, the top moved up to the caret's line.
    top = lines == 1 || height <= rect.size.height ? rect.origin.y + (rect.size.height - height) / 2
                                                   : rect.origin.y - std::max(0.0, caretBottom - rect.size.height);
    if (!text.empty()) ShowLayout(cr, layout, color, rect, rect.origin.x - shift, top);
    cairo_save(cr);
    cairo_rectangle(cr, rect.origin.x - 1, rect.origin.y, rect.size.width + 2, rect.size.height);
    cairo_clip(cr);
    DrawCaretBar(cr, rect.origin.x + caretX - shift + 1, top + double(strong.y) / PANGO_SCALE, double(strong.height) / PANGO_SCALE);
    cairo_restore(cr);
    g_object_unref(layout);
}

// A text view's text from the top of its content, so that its offset scrolls it, with the caret
// while it is edited; only what lies within its bounds shows.
void DrawTextView(cairo_t* cr, TextMetrics& metrics, const TextView& view) {
    const Rect& bounds = view.Bounds();
    const TextViewLayout layout(metrics, view.Text(), view.GetFont(), bounds.size.width);
    if (!layout.IsReady()) return;
    if (!view.Text().empty())
        ShowLayout(cr, static_cast<PangoLayout*>(layout.Pango()), view.TextColor(), bounds, TextViewLayout::Origin().x,
                   TextViewLayout::Origin().y);
    if (!view.IsEditing()) return;
    const Rect caret = layout.CaretRect(view.Caret());
    cairo_save(cr);
    cairo_rectangle(cr, bounds.origin.x - 1, bounds.origin.y, bounds.size.width + 2, bounds.size.height);
    cairo_clip(cr);
    DrawCaretBar(cr, caret.origin.x + 1, caret.origin.y, caret.size.height);
    cairo_restore(cr);
}

// A web view's text as a label's within the body's side margins, its links in their colour and
// underlined; tells the view where they are.
void DrawWebText(cairo_t* cr, TextMetrics& metrics, const WebView& web, const Rect& bounds) {
    const double margin = std::min(WebView::kBodyMargin, bounds.size.width / 4);
    const Rect rect = Rect::Make(bounds.origin.x + margin, bounds.origin.y, bounds.size.width - 2 * margin, bounds.size.height);
    std::vector<WebView::LinkArea> areas;
    double top = 0;
    PangoLayout* layout = web.Text().empty() ? nullptr
                                             : NewLayout(metrics, web.Text(), Font::SystemFont(14), TextAlignment::kLeft, 0,
                                                         LineBreakMode::kWordWrap, rect, &top);
    if (!layout) {
        web.SetLinkAreas({});
        return;
    }
    PangoAttrList* marks = pango_attr_list_new();
    for (const WebView::Link& link : web.Links()) {
        if (link.mEnd <= link.mBegin) continue;
        const Color& ink = web.LinkColor();
        const auto channel = [](double c) { return guint16(std::clamp(c, 0.0, 1.0) * 0xFFFF + 0.5); };
        for (PangoAttribute* mark : {pango_attr_foreground_new(channel(ink.r), channel(ink.g), channel(ink.b)),
                                     pango_attr_underline_new(PANGO_UNDERLINE_SINGLE)}) {
            mark->start_index = guint(link.mBegin);
            mark->end_index = guint(link.mEnd);
            pango_attr_list_insert(marks, mark);
        }
    }
    pango_layout_set_attributes(layout, marks);
    pango_attr_list_unref(marks);
    ShowLayout(cr, layout, web.TextColor(), rect, rect.origin.x, top);
    // Each line's share of each link, as boxes of the line's height.
    PangoLayoutIter* lines = pango_layout_get_iter(layout);
    do {
        PangoLayoutLine* line = pango_layout_iter_get_line_readonly(lines);
        PangoRectangle extent{};
        pango_layout_iter_get_line_extents(lines, nullptr, &extent);
        const double y = top + double(extent.y) / PANGO_SCALE;
        const double height = double(extent.height) / PANGO_SCALE;
        if (y >= rect.MaxY()) break;
        for (size_t i = 0; i < web.Links().size(); ++i) {
            const WebView::Link& link = web.Links()[i];
            const int from = std::max(int(link.mBegin), line->start_index);
            const int to = std::min(int(link.mEnd), line->start_index + line->length);
            if (from >= to) continue;
            int* ranges = nullptr;
            int count = 0;
            pango_layout_line_get_x_ranges(line, from, to, &ranges, &count);
            for (int r = 0; r < count; ++r) {
                // Whole pixels: every pixel the link's words touch answers for it.
                const double left = std::floor(rect.origin.x + double(ranges[2 * r]) / PANGO_SCALE);
                const double right = std::ceil(rect.origin.x + double(ranges[2 * r + 1]) / PANGO_SCALE);
                const Rect box = Rect::Make(left, y, right - left, height);
                // Only what shows inside the view can be tapped.
                const double clippedTop = std::max(box.MinY(), rect.MinY());
                const double clippedBottom = std::min(box.MaxY(), rect.MaxY());
                if (right > left && clippedBottom > clippedTop)
                    areas.push_back({i, Rect::Make(left, clippedTop, right - left, clippedBottom - clippedTop)});
            }
            g_free(ranges);
        }
    } while (pango_layout_iter_next_line(lines));
    pango_layout_iter_free(lines);
    g_object_unref(layout);
    web.SetLinkAreas(std::move(areas));
}

// An activity indicator's wheel, centred in its bounds: twelve spokes fading round the circle
// (37 points across for the large style, 20 for the small ones), white or grey by its style, the
// brightest at `step` (a turning wheel's moves on with time). A stopped indicator that stays on
// screen shows its wheel too, still, as the platform's does.
void DrawActivityWheel(cairo_t* cr, const ActivityIndicatorView& indicator, const Rect& bounds, int step) {
    const bool large = indicator.Style() == ActivityIndicatorStyle::kWhiteLarge;
    const double shade = indicator.Style() == ActivityIndicatorStyle::kGray ? 0.5 : 1.0;
    const double radius = (large ? 37.0 : 20.0) / 2;
    cairo_save(cr);
    cairo_set_line_width(cr, radius * (large ? 0.22 : 0.2));
    cairo_set_line_cap(cr, CAIRO_LINE_CAP_ROUND);
    for (int spoke = 0; spoke < 12; ++spoke) {
        const double angle = spoke * (3.14159265358979323846 / 6);
        // Clockwise: the spokes behind the brightest fade.
        const int behind = ((step - spoke) % 12 + 12) % 12;
        cairo_set_source_rgba(cr, shade, shade, shade, 1.0 - behind * 0.07);
        cairo_move_to(cr, bounds.MidX() + std::sin(angle) * radius * 0.5, bounds.MidY() - std::cos(angle) * radius * 0.5);
        cairo_line_to(cr, bounds.MidX() + std::sin(angle) * radius * 0.9, bounds.MidY() - std::cos(angle) * radius * 0.9);
        cairo_stroke(cr);
    }
    cairo_restore(cr);
}

// Views in `later` are left out, to be drawn over everything else.
using Later = std::vector<const View*>;
// The step each turning wheel on show stands at.
using WheelSteps = std::map<const View*, int>;
void DrawView(cairo_t* cr, TextMetrics& metrics, const View& view, const Later& later = {}, const WheelSteps* steps = nullptr);

void DrawContent(cairo_t* cr, TextMetrics& metrics, const View& view, const WheelSteps* steps) {
    const Rect& bounds = view.Bounds();
    const std::string_view kind = view.ClassName();
    if (const Label* label = view.AsLabel()) {
        DrawText(cr, metrics, label->Text(), label->GetFont(), label->DrawnTextColor(), label->Alignment(), label->NumberOfLines(),
                 label->GetLineBreakMode(), bounds);
        DrawContext context{cr, metrics};
        cairo_save(cr);
        label->DrawOverText(context, bounds);
        cairo_restore(cr);
    } else if (kind == "ImageView") {
        DrawImage(cr, static_cast<const ImageView&>(view).GetImage().get(), bounds);
    } else if (kind == "Button") {
        const auto& button = static_cast<const Button&>(view);
        const double alpha = button.IsEnabled() ? 1 : 0.35;
        const uint32_t state = button.State();
        const std::shared_ptr<Image> face = button.BackgroundImageForState(state);
        // A face without a pressed image of its own darkens while pressed, as the phone's does.
        const bool darkened = (state & ControlState::kHighlighted) && face &&
                              face == button.BackgroundImageForState(ControlState::kNormal);
        if (darkened) cairo_push_group(cr);
        DrawImage(cr, face.get(), bounds, alpha);
        if (darkened) {
            cairo_set_operator(cr, CAIRO_OPERATOR_ATOP);
            cairo_set_source_rgba(cr, 0, 0, 0, 0.35);
            cairo_paint(cr);
            cairo_pop_group_to_source(cr);
            cairo_paint(cr);
        }
        if (const auto image = button.ImageForState(state)) {
            const Rect centred = Rect::Make(bounds.MidX() - image->Width() / 2.0, bounds.MidY() - image->Height() / 2.0,
                                            image->Width(), image->Height());
            DrawImage(cr, image.get(), centred, alpha);
        }
        const Label& title = const_cast<Button&>(button).TitleLabel();
        const EdgeInsets& in = button.ContentEdgeInsets();
        const Rect titleBounds = Rect::Make(bounds.origin.x + in.left, bounds.origin.y + in.top,
                                            bounds.size.width - in.left - in.right, bounds.size.height - in.top - in.bottom);
        DrawText(cr, metrics, button.CurrentTitle(), title.GetFont(), title.TextColor(), TextAlignment::kCenter, 1,
                 LineBreakMode::kTailTruncation, titleBounds, alpha);
    } else if (kind == "TableViewCell") {
        const auto& cell = static_cast<const TableViewCell&>(view);
        if (cell.IsSelected() || cell.IsHighlighted()) FillRect(cr, bounds, Color{0.02, 0.45, 0.9, 1});
    } else if (kind == "TextField") {
        const auto& field = static_cast<const TextField&>(view);
        const TextBorderStyle border = field.BorderStyle();
        const bool rounded = border == TextBorderStyle::kRoundedRect;
        if (border != TextBorderStyle::kNone) {
            const Rect edge = Rect::Make(bounds.origin.x + 0.5, bounds.origin.y + 0.5, bounds.size.width - 1, bounds.size.height - 1);
            if (rounded) {
                RoundedPath(cr, edge, std::min(7.0, edge.size.height / 2));
                SetColor(cr, Color::White());
                cairo_fill_preserve(cr);
            } else {
                cairo_rectangle(cr, edge.origin.x, edge.origin.y, edge.size.width, edge.size.height);
            }
            SetColor(cr, Color{0.6, 0.6, 0.6, 1});
            cairo_set_line_width(cr, 1);
            cairo_stroke(cr);
        }
        const bool empty = field.Text().empty();
        // The text starts clear of a rounded edge's curve and ends before the clear button.
        const double left = rounded ? 8 : 4;
        double right = bounds.MaxX() - 4;
        if (field.IsClearButtonShown()) {
            const Rect button = field.ClearButtonRect();
            right = button.MinX() - 2;
            const double radius = button.size.width / 2 - 1;
            cairo_new_path(cr);
            cairo_arc(cr, button.MidX(), button.MidY(), radius, 0, 2 * 3.14159265358979323846);
            SetColor(cr, Color{0.62, 0.62, 0.65, 1});
            cairo_fill(cr);
            const double arm = radius * 0.42;
            cairo_move_to(cr, button.MidX() - arm, button.MidY() - arm);
            cairo_line_to(cr, button.MidX() + arm, button.MidY() + arm);
            cairo_move_to(cr, button.MidX() + arm, button.MidY() - arm);
            cairo_line_to(cr, button.MidX() - arm, button.MidY() + arm);
            SetColor(cr, Color::White());
            cairo_set_line_width(cr, 1.8);
            cairo_stroke(cr);
        }
        const Rect inset = Rect::Make(bounds.origin.x + left, bounds.origin.y, std::max(0.0, right - bounds.origin.x - left),
                                      bounds.size.height);
        if (empty || !field.IsEditing())
            DrawText(cr, metrics, empty ? field.Placeholder() : field.DisplayedText(), field.GetFont(),
                     empty ? Color{0.7, 0.7, 0.7, 1} : Color::Black(), TextAlignment::kLeft, 1, LineBreakMode::kTailTruncation, inset);
        if (field.IsEditing())
            DrawEditedText(cr, metrics, field.DisplayedText(), field.DisplayedCaret(), field.GetFont(), Color::Black(), 1, inset);
    } else if (kind == "TextView") {
        DrawTextView(cr, metrics, static_cast<const TextView&>(view));
    } else if (kind == "AlertView") {
        const auto& alert = static_cast<const AlertView&>(view);
        FillRect(cr, bounds, Color{0.1, 0.15, 0.35, 1});
        DrawText(cr, metrics, alert.Title(), Font::BoldSystemFont(17), Color::White(), TextAlignment::kCenter, 1,
                 LineBreakMode::kTailTruncation,
                 Rect::Make(bounds.origin.x + 8, bounds.origin.y, bounds.size.width - 16, AlertView::kRowHeight));
        // The message takes what the title leaves above the buttons, every line of it: a message
        // ending in blank lines keeps room under its text for what the alert carries (a spinner,
        // a progress bar). One too long for the screen is drawn by its scroll view.
        if (!alert.MessageScrollView()) {
            const Rect room = alert.MessageRect();
            DrawText(cr, metrics, alert.Message(), Font::SystemFont(15), Color::White(), TextAlignment::kCenter, 0,
                     LineBreakMode::kWordWrap, Rect::Make(room.origin.x + 8, room.origin.y, room.size.width - 16, room.size.height));
        }
        for (int i = 0; i < alert.NumberOfButtons(); ++i) {
            // Each button a face of its own, lit while the finger is down on it.
            const Rect button = alert.ButtonRect(i);
            const Rect face = Rect::Make(button.origin.x + 2, button.origin.y + 4, button.size.width - 4, button.size.height - 8);
            FillRect(cr, face, i == alert.PressedButtonIndex() ? Color{0.55, 0.65, 0.9, 1} : Color{0.25, 0.32, 0.55, 1});
            DrawText(cr, metrics, alert.ButtonTitleAtIndex(i), Font::BoldSystemFont(15), Color::White(), TextAlignment::kCenter, 1,
                     LineBreakMode::kTailTruncation, face);
        }
    } else if (kind == "WebView") {
        DrawWebText(cr, metrics, static_cast<const WebView&>(view), bounds);
    } else if (kind == "ProgressView") {
        FillRect(cr, bounds, Color{0.8, 0.8, 0.8, 1});
        const Rect done = Rect::Make(bounds.origin.x, bounds.origin.y, bounds.size.width * static_cast<const ProgressView&>(view).Progress(),
                                     bounds.size.height);
        FillRect(cr, done, Color{0.02, 0.45, 0.9, 1});
    } else if (kind == "ActivityIndicatorView") {
        const auto& indicator = static_cast<const ActivityIndicatorView&>(view);
        const auto step = steps ? steps->find(&view) : WheelSteps::const_iterator();
        DrawActivityWheel(cr, indicator, bounds, steps && step != steps->end() ? step->second : 0);
    } else if (kind == "CustomView") {
        DrawContext context{cr, metrics};
        cairo_save(cr);
        static_cast<const CustomView&>(view).DrawRect(context, bounds);
        cairo_restore(cr);
    }
}

// From the superview's coordinates to the view's.
void EnterView(cairo_t* cr, const View& view) {
    const Rect& bounds = view.Bounds();
    cairo_translate(cr, view.Center().x, view.Center().y);
    const AffineTransform& t = view.Transform();
    cairo_matrix_t matrix;
    cairo_matrix_init(&matrix, t.a, t.b, t.c, t.d, t.tx, t.ty);
    cairo_transform(cr, &matrix);
    cairo_translate(cr, -bounds.origin.x - bounds.size.width / 2, -bounds.origin.y - bounds.size.height / 2);
}

void DrawView(cairo_t* cr, TextMetrics& metrics, const View& view, const Later& later, const WheelSteps* steps) {
    if (view.IsHidden() || view.Alpha() <= 0) return;
    if (std::find(later.begin(), later.end(), &view) != later.end()) return;
    const Rect& bounds = view.Bounds();
    cairo_save(cr);
    EnterView(cr, view);
    const bool group = view.Alpha() < 1;
    if (group) cairo_push_group(cr);
    FillRect(cr, bounds, view.BackgroundColor());
    DrawContent(cr, metrics, view, steps);
    if (view.ClipsToBounds()) {
        cairo_rectangle(cr, bounds.origin.x, bounds.origin.y, bounds.size.width, bounds.size.height);
        cairo_clip(cr);
    }
    for (const auto& child : view.Subviews()) DrawView(cr, metrics, *child, later, steps);
    if (group) {
        cairo_pop_group_to_source(cr);
        cairo_paint_with_alpha(cr, view.Alpha());
    }
    cairo_restore(cr);
}

// Whether the view shows: neither it nor a view above it hidden or clear.
bool OnShow(const View& view) {
    for (const View* v = &view; v; v = v->Superview())
        if (v->IsHidden() || v->Alpha() <= 0) return false;
    return true;
}

// What the drawing depends on, as text: equal texts draw equal pixels. A turning wheel on show
// adds its step, so the time turns it; nothing else of the time does.
void StateOf(const View& view, std::string& out, WheelSteps& steps, const std::function<int(const View&)>& stepOf) {
    out += DumpTree(view);
    // DumpTree leaves out colours, images, state and custom drawing: add them per view.
    std::vector<const View*> stack{&view};
    while (!stack.empty()) {
        const View* v = stack.back();
        stack.pop_back();
        const Color& c = v->BackgroundColor();
        out += std::to_string(c.r) + "," + std::to_string(c.g) + "," + std::to_string(c.b) + "," + std::to_string(c.a) + ";" +
               std::to_string(v->Bounds().origin.x) + "," + std::to_string(v->Bounds().origin.y) + ";" +
               std::to_string(v->Transform().a) + "," + std::to_string(v->Transform().b) + "," + std::to_string(v->Transform().c) +
               "," + std::to_string(v->Transform().d) + (v->ClipsToBounds() ? "c" : "") + ";";
        const std::string_view kind = v->ClassName();
        if (kind == "Button") {
            const auto& b = static_cast<const Button&>(*v);
            out += std::to_string(b.State()) + ":" + std::to_string(reinterpret_cast<uintptr_t>(b.ImageForState(b.State()).get())) + ":" +
                   std::to_string(reinterpret_cast<uintptr_t>(b.BackgroundImageForState(b.State()).get())) + ";";
        } else if (kind == "ImageView") {
            out += std::to_string(reinterpret_cast<uintptr_t>(static_cast<const ImageView&>(*v).GetImage().get())) + ";";
        } else if (v->AsLabel()) {
            const Color& t = v->AsLabel()->DrawnTextColor();
            out += std::to_string(t.r) + std::to_string(t.g) + std::to_string(t.b) + std::to_string(t.a) + ";";
        } else if (kind == "CustomView") {
            out += 'g';
            out += std::to_string(static_cast<const CustomView&>(*v).DisplayGeneration());
            out += ';';
        } else if (kind == "TextField" || kind == "TextView") {
            const EditableText& text = kind == "TextField" ? static_cast<const EditableText&>(static_cast<const TextField&>(*v))
                                                           : static_cast<const TextView&>(*v);
            const bool editing = kind == "TextField" ? static_cast<const TextField&>(*v).IsEditing()
                                                     : static_cast<const TextView&>(*v).IsEditing();
            out += text.Text();
            if (editing) {
                out += '|';
                out += std::to_string(text.Caret());
            }
            out += ';';
            if (kind == "TextField") {
                const auto& field = static_cast<const TextField&>(*v);
                out += std::to_string(int(field.BorderStyle())) + std::to_string(int(field.ClearButtonMode())) + ";";
            }
        } else if (kind == "ProgressView") {
            out += std::to_string(static_cast<const ProgressView&>(*v).Progress()) + ";";
        } else if (kind == "WebView") {
            out += 'w' + std::to_string(static_cast<const WebView&>(*v).LoadGeneration()) + ";";
        } else if (kind == "TableViewCell" && static_cast<const TableViewCell&>(*v).IsHighlighted()) {
            out += "h;";
        } else if (kind == "ActivityIndicatorView" && static_cast<const ActivityIndicatorView&>(*v).IsAnimating() && OnShow(*v)) {
            const int step = stepOf(*v);
            steps[v] = step;
            out += "s" + std::to_string(step) + ";";
        }
        for (const auto& child : v->Subviews()) stack.push_back(child.get());
    }
}

}  // namespace

bool Renderer::Render(const View& window) {
    const int width = std::max(1, int(std::ceil(window.Bounds().size.width)));
    const int height = std::max(1, int(std::ceil(window.Bounds().size.height)));
    // The window sits at the origin of the image, whatever its own center.
    const Point origin{window.Center().x - window.Bounds().size.width / 2, window.Center().y - window.Bounds().size.height / 2};
    return Draw({&window}, width, height, origin);
}

bool Renderer::RenderWindows(const std::vector<const View*>& windows, int width, int height,
                             const std::vector<const View*>& over) {
    return Draw(windows, std::max(1, width), std::max(1, height), Point{0, 0}, over);
}

bool Renderer::Draw(const std::vector<const View*>& windows, int width, int height, Point origin,
                    const std::vector<const View*>& over) {
    std::string state = std::to_string(width) + "x" + std::to_string(height) + "\n";
    const int64_t now = mpClock->MonotonicNs();
    WheelSteps steps;
    const auto stepOf = [&](const View& wheel) {
        constexpr int64_t kStepNs = 1000000000 / 12;
        const int64_t start = mWheelStarts.emplace(&wheel, now).first->second;
        return int(((now - start) / kStepNs) % 12);
    };
    for (const View* window : windows) StateOf(*window, state, steps, stepOf);
    for (const View* view : over) {
        state += "over\n";
        StateOf(*view, state, steps, stepOf);
    }
    // A wheel gone from view starts at its top spoke when it shows again.
    std::erase_if(mWheelStarts, [&steps](const auto& entry) { return !steps.count(entry.first); });
    if (state == mLastState && !mPixels.empty()) return false;
    mLastState = std::move(state);
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    cairo_t* cr = cairo_create(surface);
    cairo_translate(cr, -origin.x, -origin.y);
    for (const View* window : windows) DrawView(cr, mText, *window, over, &steps);
    for (const View* view : over) {
        // At its place in its window, through the turns and shifts of the views above it.
        std::vector<const View*> above;
        for (const View* up = view->Superview(); up; up = up->Superview()) above.push_back(up);
        cairo_save(cr);
        for (auto it = above.rbegin(); it != above.rend(); ++it) EnterView(cr, **it);
        DrawView(cr, mText, *view, {}, &steps);
        cairo_restore(cr);
    }
    cairo_destroy(cr);
    cairo_surface_flush(surface);
    mWidth = width;
    mHeight = height;
    mPixels.assign(size_t(width) * size_t(height) * 4, 0);
    const unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < height; ++y) {
        const auto* row = reinterpret_cast<const uint32_t*>(data + y * stride);
        for (int x = 0; x < width; ++x) {
            uint8_t* out = &mPixels[(size_t(y) * size_t(width) + size_t(x)) * 4];
            out[0] = uint8_t(row[x] >> 16);
            out[1] = uint8_t(row[x] >> 8);
            out[2] = uint8_t(row[x]);
            out[3] = uint8_t(row[x] >> 24);
        }
    }
    cairo_surface_destroy(surface);
    ++mDraws;
    return true;
}

std::vector<uint8_t> Renderer::PixelAt(int x, int y) const {
    if (x < 0 || y < 0 || x >= mWidth || y >= mHeight) return {0, 0, 0, 0};
    const uint8_t* p = &mPixels[(size_t(y) * size_t(mWidth) + size_t(x)) * 4];
    if (p[3] == 0) return {0, 0, 0, 0};
    auto un = [&](uint8_t v) { return uint8_t(std::min(255, (v * 255 + p[3] / 2) / p[3])); };
    return {un(p[0]), un(p[1]), un(p[2]), p[3]};
}

bool Renderer::WritePng(const std::string& path) const {
    if (mPixels.empty()) return false;
    cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, mWidth, mHeight);
    cairo_surface_flush(surface);
    unsigned char* data = cairo_image_surface_get_data(surface);
    const int stride = cairo_image_surface_get_stride(surface);
    for (int y = 0; y < mHeight; ++y) {
        auto* row = reinterpret_cast<uint32_t*>(data + y * stride);
        for (int x = 0; x < mWidth; ++x) {
            const uint8_t* p = &mPixels[(size_t(y) * size_t(mWidth) + size_t(x)) * 4];
            row[x] = (uint32_t(p[3]) << 24) | (uint32_t(p[0]) << 16) | (uint32_t(p[1]) << 8) | p[2];
        }
    }
    cairo_surface_mark_dirty(surface);
    const bool ok = cairo_surface_write_to_png(surface, path.c_str()) == CAIRO_STATUS_SUCCESS;
    cairo_surface_destroy(surface);
    return ok;
}

}  // namespace QZ::Platform::UI
