#include "platform/uikit/TextInput.h"

#include <vector>

namespace QZ::Platform::UI {

namespace {

// The UTF-8 characters of a text (a malformed byte counts as one character).
std::vector<std::string> Characters(const std::string& text) {
    std::vector<std::string> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        size_t length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
        if (i + length > text.size()) length = 1;
        out.push_back(text.substr(i, length));
        i += length;
    }
    return out;
}

// Drops the last character.
void PopCharacter(std::string& text) {
    if (text.empty()) return;
    size_t at = text.size() - 1;
    while (at > 0 && (static_cast<unsigned char>(text[at]) & 0xC0) == 0x80) --at;
    text.erase(at);
}

}  // namespace

size_t Utf16Length(const std::string& text) {
    size_t units = 0;
    for (const std::string& character : Characters(text)) units += character.size() == 4 ? 2 : 1;
    return units;
}

Rect Keyboard::BoundsFor(int orientation) {
    return orientation == 3 || orientation == 4 ? Rect::Make(0, 0, 480, 162) : Rect::Make(0, 0, 320, 216);
}

void Keyboard::Post(const char* name) {
    const Rect bounds = BoundsFor(mOrientation);
    Foundation::Dictionary info;
    info.Set(kBoundsKey, Foundation::Value(Foundation::Array{Foundation::Value(bounds.origin.x), Foundation::Value(bounds.origin.y),
                                                             Foundation::Value(bounds.size.width), Foundation::Value(bounds.size.height)}));
    mCenter.Post(name, this, Foundation::Value(std::move(info)));
}

void Keyboard::Show(View* responder) {
    const bool wasVisible = mpResponder != nullptr || mbHandingOver;
    mpResponder = responder;
    if (wasVisible) return;  // moving between fields keeps the keyboard up
    Post(kWillShow);
    Post(kDidShow);
}

void Keyboard::Hide(View* responder) {
    if (mpResponder != responder) return;
    mpResponder = nullptr;
    if (mbHandingOver) return;
    Post(kWillHide);
    Post(kDidHide);
}

TextField::~TextField() {
    if (mpKeyboard && mpKeyboard->mpResponder == this) mpKeyboard->mpResponder = nullptr;
}

TextView::~TextView() {
    if (mpKeyboard && mpKeyboard->mpResponder == this) mpKeyboard->mpResponder = nullptr;
}

bool TextField::BecomeFirstResponder(Keyboard& keyboard) {
    if (mpKeyboard) return true;
    if (!IsEnabled() || (mpDelegate && !mpDelegate->ShouldBeginEditing(*this))) return false;
    // The field that had the keyboard ends its editing first.
    if (keyboard.mpResponder && keyboard.mpResponder != this) {
        const std::string_view kind = keyboard.mpResponder->ClassName();
        keyboard.mbHandingOver = true;
        bool resigned = true;
        if (kind == "TextField") resigned = static_cast<TextField*>(keyboard.mpResponder)->ResignFirstResponder();
        if (kind == "TextView") resigned = static_cast<TextView*>(keyboard.mpResponder)->ResignFirstResponder();
        keyboard.mbHandingOver = false;
        if (!resigned) return false;
        keyboard.mbHandingOver = true;  // until Show below takes it
    }
    mpKeyboard = &keyboard;
    keyboard.Show(this);
    keyboard.mbHandingOver = false;
    if (mpDelegate) mpDelegate->DidBeginEditing(*this);
    SendActions(ControlEvent::kEditingDidBegin);
    return true;
}

bool TextField::ResignFirstResponder() {
    if (!mpKeyboard) return true;
    if (mpDelegate && !mpDelegate->ShouldEndEditing(*this)) return false;
    Keyboard* keyboard = mpKeyboard;
    mpKeyboard = nullptr;
    keyboard->Hide(this);
    if (mpDelegate) mpDelegate->DidEndEditing(*this);
    SendActions(ControlEvent::kEditingDidEnd);
    return true;
}

void TextField::TypeText(const std::string& text) {
    std::shared_ptr<View> keep = weak_from_this().lock();
    for (const std::string& character : Characters(text)) {
        if (!mpKeyboard) return;
        if (mpDelegate && !mpDelegate->ShouldChangeCharacters(*this, Utf16Length(mText), 0, character)) continue;
        mText += character;
        SendActions(ControlEvent::kEditingChanged);
    }
}

void TextField::Backspace() {
    if (!mpKeyboard || mText.empty()) return;
    std::string last = mText;
    PopCharacter(last);
    const size_t location = Utf16Length(last);
    if (mpDelegate && !mpDelegate->ShouldChangeCharacters(*this, location, Utf16Length(mText) - location, "")) return;
    mText = last;
    SendActions(ControlEvent::kEditingChanged);
}

void TextField::ClearButton() {
    if (mpDelegate && !mpDelegate->ShouldClear(*this)) return;
    mText.clear();
    SendActions(ControlEvent::kEditingChanged);
}

void TextField::PressReturn() {
    if (!mpKeyboard) return;
    if (mpDelegate && !mpDelegate->ShouldReturn(*this)) return;
    SendActions(ControlEvent::kEditingDidEndOnExit);
}

void TextField::WipeText() {
    volatile char* bytes = mText.data();
    for (size_t i = 0; i < mText.size(); ++i) bytes[i] = 0;
    mText.clear();
}

void TextField::DescribeProperties(std::string& out) const {
    Control::DescribeProperties(out);
    // A secure field never shows its text.
    out += " text=\"" + (mbSecure ? std::string(Utf16Length(mText), '*') : mText) + "\"";
    if (!mPlaceholder.empty()) out += " placeholder=\"" + mPlaceholder + "\"";
}

bool TextView::BecomeFirstResponder(Keyboard& keyboard) {
    if (mpKeyboard) return true;
    if (!mbEditable || (mpDelegate && !mpDelegate->ShouldBeginEditing(*this))) return false;
    if (keyboard.mpResponder && keyboard.mpResponder != this) {
        const std::string_view kind = keyboard.mpResponder->ClassName();
        keyboard.mbHandingOver = true;
        bool resigned = true;
        if (kind == "TextField") resigned = static_cast<TextField*>(keyboard.mpResponder)->ResignFirstResponder();
        if (kind == "TextView") resigned = static_cast<TextView*>(keyboard.mpResponder)->ResignFirstResponder();
        keyboard.mbHandingOver = false;
        if (!resigned) return false;
        keyboard.mbHandingOver = true;  // until Show below takes it
    }
    mpKeyboard = &keyboard;
    keyboard.Show(this);
    keyboard.mbHandingOver = false;
    if (mpDelegate) mpDelegate->DidBeginEditing(*this);
    return true;
}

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
    for (const std::string& character : Characters(text)) {
        if (!mpKeyboard) return;
        if (mpDelegate && !mpDelegate->ShouldChangeText(*this, Utf16Length(mText), 0, character)) continue;
        mText += character;
        if (mpDelegate) mpDelegate->DidChange(*this);
    }
}

void TextView::DescribeProperties(std::string& out) const {
    View::DescribeProperties(out);
    out += " text=\"" + mText + "\"";
}

bool EndEditing(View& root) {
    const std::string_view kind = root.ClassName();
    if (kind == "TextField" && static_cast<TextField&>(root).IsEditing()) return static_cast<TextField&>(root).ResignFirstResponder();
    if (kind == "TextView" && static_cast<TextView&>(root).IsEditing()) return static_cast<TextView&>(root).ResignFirstResponder();
    // A resigning field may change the tree: walk a copy.
    const std::vector<std::shared_ptr<View>> children = root.Subviews();
    bool ended = true;
    for (const auto& child : children) ended = EndEditing(*child) && ended;
    return ended;
}

}  // namespace QZ::Platform::UI
