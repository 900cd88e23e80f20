#pragma once
// Text entry: the keyboard, which posts its show and hide notifications with its bounds (320x216
// in portrait, 480x162 in landscape), text fields and text views with their delegate steps.
// Typing goes one character at a time through the delegate, as keys do; ranges count UTF-16
// units, as the platform's do. The window's keys reach the field holding the keyboard through
// `Keyboard::Press`; text goes in at the field's caret, which stays on character boundaries.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/runloop/NotificationCenter.h"
#include "platform/uikit/TableView.h"

namespace QZ::Platform::UI {

// A key from the window: text (UTF-8, as the input method composed it) or an editing key.
struct KeyPress {
    enum class Kind { kText, kBackspace, kReturn, kTab, kBackTab, kLeft, kRight, kHome, kEnd, kUp, kDown };
    Kind mKind = Kind::kText;
    std::string mText;
};

class Keyboard {
public:
    static constexpr const char* kWillShow = "UIKeyboardWillShowNotification";
    static constexpr const char* kDidShow = "UIKeyboardDidShowNotification";
    static constexpr const char* kWillHide = "UIKeyboardWillHideNotification";
    static constexpr const char* kDidHide = "UIKeyboardDidHideNotification";
    static constexpr const char* kBoundsKey = "UIKeyboardBoundsUserInfoKey";  // [0, 0, w, h]

    explicit Keyboard(Foundation::NotificationCenter& center) : mCenter(center) {}
    // The field still holding it forgets it, whichever of the two goes first.
    ~Keyboard();
    Keyboard(const Keyboard&) = delete;
    Keyboard& operator=(const Keyboard&) = delete;
    // Interface orientation 1 or 2 portrait, 3 or 4 landscape.
    static Rect BoundsFor(int orientation);
    // 0 (the default) follows the status bar's orientation.
    void SetOrientation(int orientation) { mOrientation = orientation; }
    bool IsVisible() const { return mpResponder != nullptr; }
    const View* Responder() const { return mpResponder; }
    // Hands a key to the field or text view holding the keyboard: text goes in at its caret,
    // Backspace deletes the character before it, Return asks the delegate (a text view takes a
    // line end), Tab moves to the next field of its window as the fields stand on the screen, in
    // rows from the top, each from the left (Shift-Tab to the one before), Up and Down move a
    // text view's caret a line (a field's to its start and end). False when no one holds it.
    bool Press(const KeyPress& key);
    // A key as the window reports it: its X keysym and the text the input method made of it.
    bool PressWindowKey(uint32_t keysym, const std::string& text);
    // Gives the keyboard to a text field or an editable text view; false for any other view or
    // when the view declines.
    bool Focus(View& view);

private:
    friend class TextField;
    friend class TextView;
    void Show(View* responder);
    void Hide(View* responder);
    void Post(const char* name);
    // The one holding it resigns so that `next` may take it; false when it refuses.
    bool HandOver(View* next);
    void FocusNext(bool backward);

    Foundation::NotificationCenter& mCenter;
    View* mpResponder = nullptr;
    bool mbHandingOver = false;  // one field gives the keyboard to another: it stays up
    int mOrientation = 0;
};

// The caret's text and its moves, shared by fields and text views; the caret is a byte offset
// that always lies on a character (grapheme) boundary.
class EditableText {
public:
    const std::string& Text() const { return mText; }
    size_t Caret() const { return mCaret; }
    // Moves the caret to the nearest boundary at or before `offset`.
    void SetCaret(size_t offset);

protected:
    friend class Keyboard;
    // Replaces the text; the caret goes to its end.
    void Assign(std::string text);
    // The boundary before / after the caret (the caret itself at either end).
    size_t PreviousBoundary() const;
    size_t NextBoundary() const;
    // The UTF-16 location of a byte offset.
    size_t Location(size_t offset) const;
    void Replace(size_t from, size_t to, const std::string& with);

    std::string mText;
    size_t mCaret = 0;
};

// Ends the text entry of the field or text view under `root` (itself included) that holds the
// keyboard, as the platform's endEditing: does; true when none is left editing there.
bool EndEditing(View& root);

// Length in UTF-16 units.
size_t Utf16Length(const std::string& text);

class TextMetrics;

// A text view's text laid out as it is drawn: wrapped at words within the view's width less its
// insets, its first line at the top of the content below the top inset; positions are in content
// coordinates.
class TextViewLayout {
public:
    // The text's distance from the view's sides and from the content's top and bottom, so that it
    // never touches the box it is typed in.
    static constexpr double kInsetX = 5, kInsetY = 4;
    TextViewLayout(const TextMetrics& metrics, const std::string& text, const Font& font, double width);
    ~TextViewLayout();
    TextViewLayout(const TextViewLayout&) = delete;
    TextViewLayout& operator=(const TextViewLayout&) = delete;
    // False without fonts; every position is then 0.
    bool IsReady() const { return mpLayout != nullptr; }
    // Every line's height together, with the top and bottom insets.
    double Height() const;
    // Where the first line's left edge is drawn, in content coordinates.
    static Point Origin() { return {kInsetX, kInsetY}; }
    // The caret at a byte offset: its x, the top of its line and the line's height (width 0).
    Rect CaretRect(size_t offset) const;
    // The byte offset nearest a point (before or after the character under it).
    size_t OffsetAt(Point point) const;
    // The byte offset nearest `x` on the line `lines` lines below (negative: above) the one of
    // `offset`; past the first line the text's start, past the last its end.
    size_t OffsetOnLine(size_t offset, int lines, double x) const;
    // Pango's layout, for the renderer.
    void* Pango() const { return mpLayout; }

private:
    size_t ByteOffset(int index, int trailing) const;

    std::string mText;
    void* mpLayout = nullptr;
};

class TextField;

class TextFieldDelegate {
public:
    virtual ~TextFieldDelegate() = default;
    virtual bool ShouldBeginEditing(TextField&) { return true; }
    virtual void DidBeginEditing(TextField&) {}
    virtual bool ShouldChangeCharacters(TextField&, size_t /*location*/, size_t /*length*/, const std::string&) { return true; }
    virtual bool ShouldClear(TextField&) { return true; }
    virtual bool ShouldReturn(TextField&) { return true; }
    virtual bool ShouldEndEditing(TextField&) { return true; }
    virtual void DidEndEditing(TextField&) {}
};

namespace ControlEvent {
inline constexpr uint32_t kEditingDidBegin = 1u << 16;
inline constexpr uint32_t kEditingChanged = 1u << 17;
inline constexpr uint32_t kEditingDidEnd = 1u << 18;
inline constexpr uint32_t kEditingDidEndOnExit = 1u << 19;
}  // namespace ControlEvent

// The platform's values: how a field's edge is drawn, and when its clear button shows.
enum class TextBorderStyle { kNone = 0, kLine = 1, kBezel = 2, kRoundedRect = 3 };
enum class TextFieldViewMode { kNever = 0, kWhileEditing = 1, kUnlessEditing = 2, kAlways = 3 };

class TextField : public Control, public EditableText {
public:
    using Control::Control;
    ~TextField() override;
    const char* ClassName() const override { return "TextField"; }

    void SetText(std::string text) { Assign(std::move(text)); }
    const std::string& Placeholder() const { return mPlaceholder; }
    void SetPlaceholder(std::string text) { mPlaceholder = std::move(text); }
    bool IsSecureTextEntry() const { return mbSecure; }
    void SetSecureTextEntry(bool secure) { mbSecure = secure; }
    const Font& GetFont() const { return mFont; }
    void SetFont(const Font& font) { mFont = font; }
    void SetDelegate(TextFieldDelegate* delegate) { mpDelegate = delegate; }
    // A field is drawn with a line border unless set otherwise (a bezel is drawn as a line); a
    // rounded-rect one is white inside its grey rounded edge.
    TextBorderStyle BorderStyle() const { return mBorder; }
    void SetBorderStyle(TextBorderStyle style) { mBorder = style; }
    TextFieldViewMode ClearButtonMode() const { return mClearMode; }
    void SetClearButtonMode(TextFieldViewMode mode) { mClearMode = mode; }
    // The clear button shows when the field holds text and its mode says so for the editing or
    // not; it stands at the field's right end (in the bounds) and the text ends before it.
    bool IsClearButtonShown() const;
    Rect ClearButtonRect() const;

    bool BecomeFirstResponder(Keyboard& keyboard);
    bool ResignFirstResponder();
    bool IsEditing() const { return mpKeyboard != nullptr; }
    // A tap that ends inside the field gives it its window's keyboard; one on its clear button
    // clears it too.
    void TouchesEnded(const Touch& touch) override;
    // Keys while editing: each character asks the delegate first, and goes in at the caret.
    void TypeText(const std::string& text);
    // Deletes the character before the caret (a whole letter with its marks).
    void Backspace();
    // The clear button's press: the delegate may refuse; else the text goes.
    void ClearButton();
    // Return: the delegate decides; a field that may return and is wired to end on exit sends
    // that event and gives up the keyboard.
    void PressReturn();
    // Overwrites the text's bytes before dropping them (for passwords once sent).
    void WipeText();
    // What the field draws: the text, or one bullet per character when secure.
    std::string DisplayedText() const;
    // The caret's byte offset in DisplayedText.
    size_t DisplayedCaret() const;

    void DescribeProperties(std::string& out) const override;

private:
    friend class Keyboard;
    std::string mPlaceholder;
    bool mbSecure = false;
    Font mFont = Font::SystemFont(17);
    TextBorderStyle mBorder = TextBorderStyle::kLine;
    TextFieldViewMode mClearMode = TextFieldViewMode::kNever;
    TextFieldDelegate* mpDelegate = nullptr;
    Keyboard* mpKeyboard = nullptr;
};

class TextView;

class TextViewDelegate {
public:
    virtual ~TextViewDelegate() = default;
    virtual bool ShouldBeginEditing(TextView&) { return true; }
    virtual void DidBeginEditing(TextView&) {}
    virtual bool ShouldChangeText(TextView&, size_t /*location*/, size_t /*length*/, const std::string&) { return true; }
    virtual void DidChange(TextView&) {}
    virtual bool ShouldEndEditing(TextView&) { return true; }
    virtual void DidEndEditing(TextView&) {}
};

class TextView : public ScrollView, public EditableText {
public:
    using ScrollView::ScrollView;
    ~TextView() override;
    const char* ClassName() const override { return "TextView"; }
    // An editable view's content follows the text's height.
    void SetText(std::string text);
    bool IsEditable() const { return mbEditable; }
    void SetEditable(bool editable) { mbEditable = editable; }
    const Font& GetFont() const { return mFont; }
    void SetFont(const Font& font) { mFont = font; }
    const Color& TextColor() const { return mTextColor; }
    void SetTextColor(const Color& color) { mTextColor = color; }
    void SetDelegate(TextViewDelegate* delegate) { mpDelegate = delegate; }
    bool BecomeFirstResponder(Keyboard& keyboard);
    bool ResignFirstResponder();
    bool IsEditing() const { return mpKeyboard != nullptr; }
    // A tap (not a drag of its text) gives an editable view its window's keyboard, with the caret
    // where it landed.
    void TouchesEnded(const Touch& touch) override;
    void TypeText(const std::string& text);
    void Backspace();
    // Moves the caret `lines` lines down (negative: up), keeping to the column it had before the
    // first of a run of such moves.
    void MoveCaretByLines(int lines);
    void DescribeProperties(std::string& out) const override;

private:
    friend class Keyboard;
    // The layer's text sizes, through the window's application; null outside one.
    const TextMetrics* Metrics() const;
    // An editable view's content is as tall as its text, so the wheel and a finger scroll it;
    // while edited it scrolls as little as it takes to show the caret's line.
    void FitContent();
    void CaretMoved();

    std::optional<double> mCaretColumn;  // x kept over a run of line moves
    bool mbEditable = true;
    Font mFont = Font::SystemFont(14);
    Color mTextColor = Color::Black();
    TextViewDelegate* mpDelegate = nullptr;
    Keyboard* mpKeyboard = nullptr;
};

}  // namespace QZ::Platform::UI
