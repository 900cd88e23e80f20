/*
 * Edits text in fields and text views, lays it out with Pango, and passes a single keyboard
 * between them. A key enters at Keyboard::Press and goes to the current responder, which asks its
 * delegate, changes the text at the caret and reports the change. The field's pointer to the
 * keyboard and the keyboard's pointer to the field are raw and must be set and cleared together,
 * in the destructors too. Carets are byte offsets, while delegates are given UTF-16 units. Moving
 * between fields runs HandOver, then Show, then clears the hand-over flag, so the keyboard posts
 * no hide and show in between.
 */
#include "platform/uikit/TextInput.h"

#include <X11/keysym.h>
#include <pango/pango.h>

#include <algorithm>
#include <vector>

#include "platform/shell/Screen.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/TextMetrics.h"

namespace QZ::Platform::UI {

namespace {

// The UTF-8 characters of a text (a malformed byte counts as one character).
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        // The lead byte's top bits give the length: 110 means two bytes, 1110 three, 11110 four.
        // For 0xE2 the shift by 4 gives 14, so three. The bytes that follow are not checked.
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        // A sequence cut off by the end of the text is taken byte by byte.
        if (i + length > text.size()) length = 1;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// The byte offsets where a caret may stand: between graphemes (a letter with its combining
// marks, an emoji sequence), 0 and the end included. Text that is not UTF-8 breaks between its
// bytes' characters as `Characters` reads them.
std::vector<size_t> Boundaries(const std::string& text) {
    std::vector<size_t> out{0};
    if (text.empty()) return out;
    if (!g_utf8_validate(text.data(), gssize(text.size()), nullptr)) {
        size_t at = 0;
        for (const std::string& character : Characters(text)) out.push_back(at += character.size());
        return out;
    }
    const glong count = g_utf8_strlen(text.data(), gssize(text.size()));
    // One entry more than there are characters, because Pango also describes the position after
    // the last one.
    std::vector<PangoLogAttr> attributes(size_t(count) + 1);
    pango_get_log_attrs(text.data(), int(text.size()), -1, pango_language_from_string("en"), attributes.data(),
                        int(attributes.size()));
    const char* at = text.data();
    for (glong i = 1; i <= count; ++i) {
        at = g_utf8_next_char(at);
        // Turns Pango's character positions into byte offsets. An "e" followed by a combining
        // accent of two bytes gives {0, 3}: position 1 lies inside the grapheme. The end is added
        // whatever Pango says of it.
        if (attributes[size_t(i)].is_cursor_position || i == count) out.push_back(size_t(at - text.data()));
    }
    return out;
}

// A view counts as shown only if no view above it is hidden or fully transparent.
bool IsShown(const View& view) {
    for (const View* v = &view; v; v = v->Superview())
        if (v->IsHidden() || v->Alpha() <= 0) return false;
    return true;
}

// The text fields and editable text views under `root` that a user can reach, in tree order.
void CollectEditable(View& root, std::vector<View*>& out) {
    // Leaves out the whole subtree, since nothing below a hidden or inert view can be reached.
    if (root.IsHidden() || !root.IsUserInteractionEnabled()) return;
    // The class name stands in for a type check: the casts here and in the keyboard hold only
    // while a view with one of these names really is of that class.
    const std::string_view kind = root.ClassName();
    if (kind == "TextField" && static_cast<TextField&>(root).IsEnabled()) out.push_back(&root);
    if (kind == "TextView" && static_cast<TextView&>(root).IsEditable()) out.push_back(&root);
    for (const auto& child : root.Subviews()) CollectEditable(*child, out);
}

// Where a view stands on the screen (its window turned as it is shown): the box around its
// bounds' corners.
Rect BoxOnScreen(const View& view) {
    const Rect& b = view.Bounds();
    double left = 0, top = 0, right = 0, bottom = 0;
    bool first = true;
    for (const Point corner : {Point{b.MinX(), b.MinY()}, Point{b.MaxX(), b.MinY()}, Point{b.MinX(), b.MaxY()},
                               Point{b.MaxX(), b.MaxY()}}) {
        Point at = corner;
        // Climbs through the window as well, so its turn counts. All four corners are needed
        // because after a rotation any of them may be the leftmost or topmost.
        for (const View* v = &view; v; v = v->Superview()) at = v->ConvertToSuperview(at);
        left = first ? at.x : std::min(left, at.x);
        right = first ? at.x : std::max(right, at.x);
        top = first ? at.y : std::min(top, at.y);
        bottom = first ? at.y : std::max(bottom, at.y);
        first = false;
    }
    return Rect::Make(left, top, right - left, bottom - top);
}

// The fields as they stand on the screen: in rows from the top, each row from the left. A field
// whose middle lies within the height of a row's first (topmost) field stands in that row.
void SortByScreen(std::vector<View*>& fields) {
    std::vector<std::pair<Rect, View*>> boxes;
    for (View* field : fields) boxes.emplace_back(BoxOnScreen(*field), field);
    std::stable_sort(boxes.begin(), boxes.end(), [](const auto& a, const auto& b) { return a.first.MinY() < b.first.MinY(); });
    fields.clear();
    // Sorted by top, the members of a row lie next to each other. With A at x 200 from y 10 to 40
    // and B at x 10 from 14 to 44, B's middle of 29 lies above 40, so the row reads B, A. A field
    // from 50 to 80 starts the next row.
    for (size_t row = 0; row < boxes.size();) {
        const Rect& first = boxes[row].first;
        // The row's end is settled before the sort below, which may put another box where `first`
        // refers.
        size_t end = row + 1;
        while (end < boxes.size() && boxes[end].first.MidY() < first.MaxY()) ++end;
        std::stable_sort(boxes.begin() + long(row), boxes.begin() + long(end),
                         [](const auto& a, const auto& b) { return a.first.MinX() < b.first.MinX(); });
        for (size_t i = row; i < end; ++i) fields.push_back(boxes[i].second);
        row = end;
    }
}

}  // namespace

void EditableText::SetCaret(size_t offset) {
    const std::vector<size_t> boundaries = Boundaries(mText);
    // Takes the last boundary at or before the offset. With {0, 3, 4}, an offset of 2 gives 0 and
    // 9 gives 4. Since 0 is always a boundary, there is always one to step back to.
    mCaret = *(std::upper_bound(boundaries.begin(), boundaries.end(), offset) - 1);
}

void EditableText::Assign(std::string text) {
    mText = std::move(text);
    mCaret = mText.size();
}

// Returns the caret itself at the start of the text, which Backspace reads as nothing to delete.
size_t EditableText::PreviousBoundary() const {
    const std::vector<size_t> boundaries = Boundaries(mText);
    const auto at = std::lower_bound(boundaries.begin(), boundaries.end(), mCaret);
    return at == boundaries.begin() ? mCaret : *(at - 1);
}

size_t EditableText::NextBoundary() const {
    const std::vector<size_t> boundaries = Boundaries(mText);
    const auto at = std::upper_bound(boundaries.begin(), boundaries.end(), mCaret);
    return at == boundaries.end() ? mCaret : *at;
}

// Turns a byte offset into the units delegates count in: after a two-byte letter and a four-byte
// emoji, byte 6 is location 3.
size_t EditableText::Location(size_t offset) const { return Utf16Length(mText.substr(0, std::min(offset, mText.size()))); }

// Takes byte offsets, with `from` not after `to`, and leaves the caret behind the inserted text.
// It asks no delegate; callers have done so.
void EditableText::Replace(size_t from, size_t to, const std::string& with) {
    mText.replace(from, to - from, with);
    mCaret = from + with.size();
}

size_t Utf16Length(const std::string& text) {
    size_t units = 0;
    // Four UTF-8 bytes encode a character beyond U+FFFF, which takes a surrogate pair in UTF-16.
    for (const std::string& character : Characters(text)) units += character.size() == 4 ? 2 : 1;
    return units;
}

TextViewLayout::TextViewLayout(const TextMetrics& metrics, const std::string& text, const Font& font, double width)
    : mText(text) {
    // Without a Pango context there is no layout, and the methods below fall back to zero, an
    // empty box or the offset they were given.
    if (!metrics.PangoContext()) return;
    // Empty text still has a line, for the caret.
    auto* layout = static_cast<PangoLayout*>(metrics.NewLayout(text, font));
    // Kept at 1 or more because Pango reads a negative width as no wrapping at all.
    pango_layout_set_width(layout, int(std::max(width - 2 * kInsetX, 1.0) * PANGO_SCALE));
    // Breaks between words, and inside a word only when it is too long for a line.
    pango_layout_set_wrap(layout, PANGO_WRAP_WORD_CHAR);
    mpLayout = layout;
}

TextViewLayout::~TextViewLayout() {
    if (mpLayout) g_object_unref(static_cast<PangoLayout*>(mpLayout));
}

double TextViewLayout::Height() const {
    if (!mpLayout) return 0;
    PangoRectangle logical{};
    pango_layout_get_extents(static_cast<PangoLayout*>(mpLayout), nullptr, &logical);
    // Includes the inset above and below, so the result can serve directly as the content height.
    return double(logical.y + logical.height) / PANGO_SCALE + 2 * kInsetY;
}

Rect TextViewLayout::CaretRect(size_t offset) const {
    if (!mpLayout) return {};
    PangoRectangle strong{};
    // The box has no width: it gives the caret's place and its line's height, moved from layout to
    // view coordinates by the insets.
    pango_layout_get_cursor_pos(static_cast<PangoLayout*>(mpLayout), int(std::min(offset, mText.size())), &strong, nullptr);
    return Rect::Make(kInsetX + double(strong.x) / PANGO_SCALE, kInsetY + double(strong.y) / PANGO_SCALE, 0,
                      double(strong.height) / PANGO_SCALE);
}

// Pango names the character that was hit and how many characters to step past it. In "aé", index 1
// with a trailing count of 1 gives byte 3, the end. A negative index counts as 0.
size_t TextViewLayout::ByteOffset(int index, int trailing) const {
    size_t at = std::min(size_t(std::max(index, 0)), mText.size());
    // `trailing` counts characters after the one at `index`.
    const char* end = mText.data() + mText.size();
    for (int i = 0; i < trailing && at < mText.size(); ++i) {
        const char* next = g_utf8_find_next_char(mText.data() + at, end);
        at = next ? size_t(next - mText.data()) : mText.size();
    }
    return at;
}

size_t TextViewLayout::OffsetAt(Point point) const {
    if (!mpLayout) return 0;
    int index = 0, trailing = 0;
    pango_layout_xy_to_index(static_cast<PangoLayout*>(mpLayout), int((point.x - kInsetX) * PANGO_SCALE),
                             int((point.y - kInsetY) * PANGO_SCALE), &index, &trailing);
    return ByteOffset(index, trailing);
}

// Moves by whole display lines, wrapped ones included, to the place nearest x. Above the first
// line it gives the start of the text, below the last one the end.
size_t TextViewLayout::OffsetOnLine(size_t offset, int lines, double x) const {
    if (!mpLayout) return offset;
    auto* layout = static_cast<PangoLayout*>(mpLayout);
    int line = 0, ignored = 0;
    pango_layout_index_to_line_x(layout, int(std::min(offset, mText.size())), 0, &line, &ignored);
    const int target = line + lines;
    if (target < 0) return 0;
    if (target >= pango_layout_get_line_count(layout)) return mText.size();
    int index = 0, trailing = 0;
    pango_layout_line_x_to_index(pango_layout_get_line_readonly(layout, target), int((x - kInsetX) * PANGO_SCALE), &index,
                                 &trailing);
    return ByteOffset(index, trailing);
}

Rect Keyboard::BoundsFor(int orientation) {
    return orientation == 3 || orientation == 4 ? Rect::Make(0, 0, 480, 162) : Rect::Make(0, 0, 320, 216);
}

void Keyboard::Post(const char* name) {
    // An orientation of 0 means none was set here, and the status bar's is used.
    const Rect bounds = BoundsFor(mOrientation != 0 ? mOrientation : GetStatusBarOrientation());
    Foundation::Dictionary info;
    // Observers get the bounds as an array in the order x, y, width, height.
    info.Set(kBoundsKey, Foundation::Value(Foundation::Array{Foundation::Value(bounds.origin.x), Foundation::Value(bounds.origin.y),
                                                             Foundation::Value(bounds.size.width), Foundation::Value(bounds.size.height)}));
    mCenter.Post(name, this, Foundation::Value(std::move(info)));
}

void Keyboard::Show(View* responder) {
    // During a hand-over the old field has already cleared the responder, so the flag has to say
    // that the keyboard is still up.
    const bool wasVisible = mpResponder != nullptr || mbHandingOver;
    mpResponder = responder;
    if (wasVisible) return;  // moving between fields keeps the keyboard up
    Post(kWillShow);
    Post(kDidShow);
}

void Keyboard::Hide(View* responder) {
    // A view that no longer holds the keyboard cannot take it down for the one that does.
    if (mpResponder != responder) return;
    mpResponder = nullptr;
    if (mbHandingOver) return;
    Post(kWillHide);
    Post(kDidHide);
}

TextField::~TextField() {
    // The keyboard must not keep a pointer to a destroyed field. Nothing is posted here, unlike in
    // Hide.
    if (mpKeyboard && mpKeyboard->mpResponder == this) mpKeyboard->mpResponder = nullptr;
}

TextView::~TextView() {
    if (mpKeyboard && mpKeyboard->mpResponder == this) mpKeyboard->mpResponder = nullptr;
}

Keyboard::~Keyboard() {
    if (!mpResponder) return;
    // The other direction: the field that is still editing forgets a keyboard that goes away
    // first.
    const std::string_view kind = mpResponder->ClassName();
    if (kind == "TextField") static_cast<TextField*>(mpResponder)->mpKeyboard = nullptr;
    if (kind == "TextView") static_cast<TextView*>(mpResponder)->mpKeyboard = nullptr;
}

// Makes the current holder end its editing before `next` takes over. True also means there was
// nothing to end; on a refusal the keyboard stays with its holder.
bool Keyboard::HandOver(View* next) {
    if (!mpResponder || mpResponder == next) return true;
    const std::string_view kind = mpResponder->ClassName();
    mbHandingOver = true;
    bool resigned = true;
    if (kind == "TextField") resigned = static_cast<TextField*>(mpResponder)->ResignFirstResponder();
    if (kind == "TextView") resigned = static_cast<TextView*>(mpResponder)->ResignFirstResponder();
    // On success it stays set until the next one's Show takes the keyboard.
    mbHandingOver = resigned;
    return resigned;
}

bool Keyboard::Focus(View& view) {
    const std::string_view kind = view.ClassName();
    if (kind == "TextField") return static_cast<TextField&>(view).BecomeFirstResponder(*this);
    if (kind == "TextView") return static_cast<TextView&>(view).BecomeFirstResponder(*this);
    return false;
}

void Keyboard::FocusNext(bool backward) {
    Window* window = mpResponder->GetWindow();
    if (!window) return;
    std::vector<View*> fields;
    // A modal popup keeps Tab among its own fields.
    View* modal = window->ModalView();
    CollectEditable(modal && mpResponder->IsDescendantOf(modal) ? *modal : *window, fields);
    SortByScreen(fields);
    const auto at = std::find(fields.begin(), fields.end(), mpResponder);
    if (at == fields.end()) return;
    const size_t from = size_t(at - fields.begin());
    for (size_t step = 1; step < fields.size(); ++step) {
        // Adding the size keeps the unsigned sum from going below zero and the remainder wraps
        // round: of three fields, going back from 0 gives (0 + 3 - 1) % 3 = 2. The loop stops
        // before it would reach the starting field again.
        View* next = fields[(backward ? from + fields.size() - step : from + step) % fields.size()];
        // A field that is not shown or does not take the keyboard is passed over for the next one.
        if (IsShown(*next) && Focus(*next)) return;
        if (mpResponder != fields[from]) return;  // the field let go but the next declined
    }
}

// True means a text view or field received the key, even if its delegate refused the change.
bool Keyboard::Press(const KeyPress& key) {
    if (!mpResponder || !mpResponder->GetWindow()) return false;
    // A delegate may release the field while it handles the key.
    const std::shared_ptr<View> keep = mpResponder->shared_from_this();
    const bool isField = std::string_view(mpResponder->ClassName()) == "TextField";
    auto* field = isField ? static_cast<TextField*>(mpResponder) : nullptr;
    // Whatever is not a TextField is taken for a TextView, so a third kind of responder would need
    // its own branch here.
    auto* view = isField ? nullptr : static_cast<TextView*>(mpResponder);
    EditableText& text = isField ? static_cast<EditableText&>(*field) : static_cast<EditableText&>(*view);
    switch (key.mKind) {
        case KeyPress::Kind::kText: isField ? field->TypeText(key.mText) : view->TypeText(key.mText); break;
        case KeyPress::Kind::kBackspace: isField ? field->Backspace() : view->Backspace(); break;
        case KeyPress::Kind::kReturn: isField ? field->PressReturn() : view->TypeText("\n"); break;
        case KeyPress::Kind::kTab: FocusNext(false); break;
        case KeyPress::Kind::kBackTab: FocusNext(true); break;
        case KeyPress::Kind::kLeft: text.SetCaret(text.PreviousBoundary()); break;
        case KeyPress::Kind::kRight: text.SetCaret(text.NextBoundary()); break;
        case KeyPress::Kind::kHome: text.SetCaret(0); break;
        case KeyPress::Kind::kEnd: text.SetCaret(text.Text().size()); break;
        // A field has a single line, so Up goes to its start and Down to its end.
        case KeyPress::Kind::kUp: isField ? text.SetCaret(0) : view->MoveCaretByLines(-1); break;
        case KeyPress::Kind::kDown: isField ? text.SetCaret(text.Text().size()) : view->MoveCaretByLines(1); break;
    }
    // A text view keeps its moved caret in sight (typing does so itself).
    const bool moved = key.mKind == KeyPress::Kind::kLeft || key.mKind == KeyPress::Kind::kRight ||
                       key.mKind == KeyPress::Kind::kHome || key.mKind == KeyPress::Kind::kEnd;
    // Up and Down are left out on purpose: MoveCaretByLines has already scrolled, and another
    // CaretMoved would forget the column it keeps.
    if (view && moved && view->mpKeyboard) view->CaretMoved();
    return true;
}

bool Keyboard::PressWindowKey(uint32_t keysym, const std::string& text) {
    using Kind = KeyPress::Kind;
    switch (keysym) {
        case XK_BackSpace: return Press({Kind::kBackspace, {}});
        case XK_Return:
        case XK_KP_Enter: return Press({Kind::kReturn, {}});
        case XK_Tab: return Press({Kind::kTab, {}});
        case XK_ISO_Left_Tab: return Press({Kind::kBackTab, {}});
        case XK_Left:
        case XK_KP_Left: return Press({Kind::kLeft, {}});
        case XK_Right:
        case XK_KP_Right: return Press({Kind::kRight, {}});
        case XK_Home:
        case XK_KP_Home: return Press({Kind::kHome, {}});
        case XK_End:
        case XK_KP_End: return Press({Kind::kEnd, {}});
        case XK_Up:
        case XK_KP_Up: return Press({Kind::kUp, {}});
        case XK_Down:
        case XK_KP_Down: return Press({Kind::kDown, {}});
        // Other keys count only by the text they produce; a key without text, such as a modifier
        // alone, returns false.
        default: return !text.empty() && Press({Kind::kText, text});
    }
}

bool TextField::BecomeFirstResponder(Keyboard& keyboard) {
    if (mpKeyboard) return true;
    // Asked before the hand-over, so a field that declines leaves the other one editing.
    if (!IsEnabled() || (mpDelegate && !mpDelegate->ShouldBeginEditing(*this))) return false;
    // The field that had the keyboard ends its editing first.
    if (!keyboard.HandOver(this)) return false;
    mpKeyboard = &keyboard;
    keyboard.Show(this);
    // Cleared only after Show, which reads it to stay silent. Left set, it would also silence the
    // next Hide.
    keyboard.mbHandingOver = false;
    if (mpDelegate) mpDelegate->DidBeginEditing(*this);
    SendActions(ControlEvent::kEditingDidBegin);
    return true;
}

void TextField::TouchesEnded(const Touch& touch) {
    const std::shared_ptr<View> keep = shared_from_this();
    const Point at = touch.LocationIn(this);
    const bool inside = PointInside(at);
    // Decided before the touch is handled and the field gains the keyboard, because a button shown
    // only while editing would otherwise appear under the finger and count as pressed.
    const bool clear = inside && IsClearButtonShown() && ClearButtonRect().Contains(at);
    Control::TouchesEnded(touch);
    Window* window = GetWindow();
    // A tap edits the field it pressed, even where the field moved between the press and the
    // release (a page placing the rows of a late answer above it): the finger did not move.
    if ((inside || touch.IsTap()) && window && window->GetKeyboard()) BecomeFirstResponder(*window->GetKeyboard());
    if (clear) ClearButton();
}

bool TextField::IsClearButtonShown() const {
    if (mText.empty()) return false;
    switch (mClearMode) {
        case TextFieldViewMode::kNever: return false;
        case TextFieldViewMode::kWhileEditing: return IsEditing();
        case TextFieldViewMode::kUnlessEditing: return !IsEditing();
        case TextFieldViewMode::kAlways: return true;
    }
    return false;
}

Rect TextField::ClearButtonRect() const {
    // The phone's: 19 points square, 4 from the right end, in the middle of the height.
    const Rect& b = Bounds();
    const double side = std::min(19.0, b.size.height);
    // In a field of 200 by 31 the button lies at x 177 and y 6. A field lower than 19 points gets
    // a button as high as itself.
    return Rect::Make(b.MaxX() - 4 - side, b.MidY() - side / 2, side, side);
}

bool TextField::ResignFirstResponder() {
    if (!mpKeyboard) return true;
    if (mpDelegate && !mpDelegate->ShouldEndEditing(*this)) return false;
    Keyboard* keyboard = mpKeyboard;
    // Cleared before the keyboard, the delegate and the actions are called, so a second resign
    // from inside one of them returns at once.
    mpKeyboard = nullptr;
    keyboard->Hide(this);
    if (mpDelegate) mpDelegate->DidEndEditing(*this);
    SendActions(ControlEvent::kEditingDidEnd);
    return true;
}

// Each character is put to the delegate alone: if it refuses digits, typing "a1b" leaves "ab". A
// callback may end the editing, so the keyboard is checked before each one and the rest is
// dropped.
void TextField::TypeText(const std::string& text) {
    std::shared_ptr<View> keep = weak_from_this().lock();
    for (const std::string& character : Characters(text)) {
        if (!mpKeyboard) return;
        if (mpDelegate && !mpDelegate->ShouldChangeCharacters(*this, Location(mCaret), 0, character)) continue;
        Replace(mCaret, mCaret, character);
        SendActions(ControlEvent::kEditingChanged);
    }
}

// Deletes a whole grapheme. For a four-byte emoji at the start of the text the delegate hears
// location 0 and length 2.
void TextField::Backspace() {
    const size_t from = PreviousBoundary();
    if (!mpKeyboard || from == mCaret) return;
    const size_t location = Location(from);
    if (mpDelegate && !mpDelegate->ShouldChangeCharacters(*this, location, Location(mCaret) - location, "")) return;
    Replace(from, mCaret, "");
    SendActions(ControlEvent::kEditingChanged);
}

// Works without the keyboard too, since the button may be shown while the field is not being
// edited.
void TextField::ClearButton() {
    if (mpDelegate && !mpDelegate->ShouldClear(*this)) return;
    Assign("");
    SendActions(ControlEvent::kEditingChanged);
}

void TextField::PressReturn() {
    if (!mpKeyboard) return;
    const std::shared_ptr<View> keep = weak_from_this().lock();
    if (mpDelegate && !mpDelegate->ShouldReturn(*this)) return;
    // As on the phone: a field wired to end on exit gives up the keyboard after its actions; one
    // that is not keeps it.
    if (!(AllControlEvents() & ControlEvent::kEditingDidEndOnExit)) return;
    SendActions(ControlEvent::kEditingDidEndOnExit);
    // The actions may have ended the editing already.
    if (mpKeyboard) ResignFirstResponder();
}

void TextField::WipeText() {
    // Written through volatile so the compiler cannot drop the zeros as dead stores. This has to
    // come before Assign, which replaces the contents.
    volatile char* bytes = mText.data();
    for (size_t i = 0; i < mText.size(); ++i) bytes[i] = 0;
    Assign("");
}

std::string TextField::DisplayedText() const {
    if (!mbSecure) return mText;
    std::string bullets;
    // One bullet for each grapheme, which is one fewer than the boundaries.
    for (size_t i = 1; i < Boundaries(mText).size(); ++i) bullets += "\xe2\x80\xa2";
    return bullets;
}

size_t TextField::DisplayedCaret() const {
    if (!mbSecure) return mCaret;
    const std::vector<size_t> boundaries = Boundaries(mText);
    // Counts graphemes before the caret, to match the bullets: in "aé" with the caret at byte 3,
    // the boundaries {0, 1, 3} give 2, so byte 6 of the bullets.
    const auto before = std::lower_bound(boundaries.begin(), boundaries.end(), mCaret) - boundaries.begin();
    return size_t(before) * 3;  // a bullet is three bytes
}

void TextField::DescribeProperties(std::string& out) const {
    Control::DescribeProperties(out);
    // Both tables are indexed by the enum's value, so their order must follow the enums.
    static constexpr const char* kBorders[] = {"none", "line", "bezel", "roundedRect"};
    static constexpr const char* kModes[] = {"never", "whileEditing", "unlessEditing", "always"};
    if (mBorder != TextBorderStyle::kLine) out += std::string(" border=") + kBorders[int(mBorder)];
    if (mClearMode != TextFieldViewMode::kNever) out += std::string(" clearButton=") + kModes[int(mClearMode)];
    // A secure field never shows its text.
    out += " text=\"" + (mbSecure ? std::string(Utf16Length(mText), '*') : mText) + "\"";
    if (!mPlaceholder.empty()) out += " placeholder=\"" + mPlaceholder + "\"";
}

bool TextView::BecomeFirstResponder(Keyboard& keyboard) {
    if (mpKeyboard) return true;
    if (!mbEditable || (mpDelegate && !mpDelegate->ShouldBeginEditing(*this))) return false;
    if (!keyboard.HandOver(this)) return false;
    mpKeyboard = &keyboard;
    keyboard.Show(this);
    keyboard.mbHandingOver = false;
    if (mpDelegate) mpDelegate->DidBeginEditing(*this);
    // The delegate may have ended the editing in the call before.
    if (mpKeyboard) CaretMoved();
    return true;
}

void TextView::TouchesEnded(const Touch& touch) {
    const std::shared_ptr<View> keep = shared_from_this();
    ScrollView::TouchesEnded(touch);
    Window* window = GetWindow();
    // Bounds are in content coordinates: the offset is in the location. Taken before the keyboard
    // comes up, which may move the view.
    const Point at = touch.LocationIn(this);
    if (!mbEditable || !window || !window->GetKeyboard() || !BecomeFirstResponder(*window->GetKeyboard())) return;
    if (const TextMetrics* metrics = Metrics()) SetCaret(TextViewLayout(*metrics, mText, mFont, Bounds().size.width).OffsetAt(at));
    // Gaining the keyboard scrolled to the old caret; this brings the tapped place into sight.
    CaretMoved();
}

// The caret goes to the end, and the column kept for Up and Down is forgotten. Only an editable
// view has its content size fitted here.
void TextView::SetText(std::string text) {
    Assign(std::move(text));
    mCaretColumn.reset();
    if (mbEditable) FitContent();
}

// Null until the view is in a window of an application whose text measuring is ready; callers then
// leave sizes and scrolling as they are.
const TextMetrics* TextView::Metrics() const {
    const Window* window = GetWindow();
    Application* application = window ? window->GetApplication() : nullptr;
    return application && application->Text().IsReady() ? &application->Text() : nullptr;
}

void TextView::FitContent() {
    const TextMetrics* metrics = Metrics();
    if (!metrics) return;
    const double width = Bounds().size.width;
    SetContentSize({width, TextViewLayout(*metrics, mText, mFont, width).Height()});
    SetContentOffset(ContentOffset());  // the text may have shrunk under it
}

void TextView::CaretMoved() {
    mCaretColumn.reset();
    // First, so that a line just added counts in the content height; otherwise the clamp would
    // stop the scroll short of it.
    FitContent();
    const TextMetrics* metrics = Metrics();
    if (!metrics || !mpKeyboard) return;
    const Rect caret = TextViewLayout(*metrics, mText, mFont, Bounds().size.width).CaretRect(mCaret);
    Point offset = ContentOffset();
    const double height = Bounds().size.height;
    // The caret's line with the inset around it, so the first and last lines show whole.
    const double bottom = caret.MaxY() + TextViewLayout::kInsetY, top = std::max(0.0, caret.MinY() - TextViewLayout::kInsetY);
    // In a view 100 high at offset 0, a caret line whose bottom with inset is at 130 moves the
    // offset to 30. The top is checked last, so it wins where a line is taller than the view.
    if (bottom > offset.y + height) offset.y = bottom - height;
    if (top < offset.y) offset.y = top;
    SetContentOffset(offset);
}

void TextView::MoveCaretByLines(int lines) {
    const TextMetrics* metrics = Metrics();
    if (!mpKeyboard || !metrics) return;
    const TextViewLayout layout(*metrics, mText, mFont, Bounds().size.width);
    // The first move of a run sets the column and later ones reuse it: from x 80 through a line
    // that ends at 30, the caret returns to 80 on the next long line.
    const double x = mCaretColumn.value_or(layout.CaretRect(mCaret).origin.x);
    SetCaret(layout.OffsetOnLine(mCaret, lines, x));
    CaretMoved();  // which starts a new column: the run's goes back
    mCaretColumn = x;
}

// The same order as in TextField, but with no control actions to send.
bool TextView::ResignFirstResponder() {
    if (!mpKeyboard) return true;
    if (mpDelegate && !mpDelegate->ShouldEndEditing(*this)) return false;
    Keyboard* keyboard = mpKeyboard;
    mpKeyboard = nullptr;
    keyboard->Hide(this);
    if (mpDelegate) mpDelegate->DidEndEditing(*this);
    return true;
}

void TextView::TypeText(const std::string& text) {
    std::shared_ptr<View> keep = weak_from_this().lock();
    for (const std::string& character : Characters(text)) {
        if (!mpKeyboard) return;
        if (mpDelegate && !mpDelegate->ShouldChangeText(*this, Location(mCaret), 0, character)) continue;
        Replace(mCaret, mCaret, character);
        if (mpDelegate) mpDelegate->DidChange(*this);
    }
    // Measured and scrolled once for the whole text, and not at all if a callback ended the
    // editing.
    if (mpKeyboard) CaretMoved();
}

void TextView::Backspace() {
    const size_t from = PreviousBoundary();
    if (!mpKeyboard || from == mCaret) return;
    const size_t location = Location(from);
    if (mpDelegate && !mpDelegate->ShouldChangeText(*this, location, Location(mCaret) - location, "")) return;
    Replace(from, mCaret, "");
    if (mpDelegate) mpDelegate->DidChange(*this);
    CaretMoved();
}

void TextView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " text=\"" + mText + "\"";
}

// Ends the editing anywhere below `root`. True if nothing was being edited or the editing ended;
// false if a delegate refused.
bool EndEditing(View& root) {
    const std::string_view kind = root.ClassName();
    if (kind == "TextField" && static_cast<TextField&>(root).IsEditing()) return static_cast<TextField&>(root).ResignFirstResponder();
    if (kind == "TextView" && static_cast<TextView&>(root).IsEditing()) return static_cast<TextView&>(root).ResignFirstResponder();
    // A resigning field may change the tree: walk a copy.
    const std::vector<std::shared_ptr<View>> children = root.Subviews();
    bool ended = true;
    // The call stands before `ended`, so the remaining children are still visited after one has
    // refused.
    for (const auto& child : children) ended = EndEditing(*child) && ended;
    return ended;
}

}  // namespace QZ::Platform::UI
