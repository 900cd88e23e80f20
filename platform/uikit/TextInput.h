#pragma once
// Text entry: the keyboard, which posts its show and hide notifications with its bounds (320x216
// in portrait, 480x162 in landscape), text fields and text views with their delegate steps.
// Typing goes one character at a time through the delegate, as keys do; ranges count UTF-16
// units, as the platform's do.

#include <memory>
#include <string>

#include "platform/foundation/runloop/NotificationCenter.h"
#include "platform/uikit/TableView.h"

namespace QZ::Platform::UI {

class Keyboard {
public:
    static constexpr const char* kWillShow = "UIKeyboardWillShowNotification";
    static constexpr const char* kDidShow = "UIKeyboardDidShowNotification";
    static constexpr const char* kWillHide = "UIKeyboardWillHideNotification";
    static constexpr const char* kDidHide = "UIKeyboardDidHideNotification";
    static constexpr const char* kBoundsKey = "UIKeyboardBoundsUserInfoKey";  // [0, 0, w, h]

    explicit Keyboard(Foundation::NotificationCenter& center) : mCenter(center) {}
    // Interface orientation 1 or 2 portrait, 3 or 4 landscape.
    static Rect BoundsFor(int orientation);
    void SetOrientation(int orientation) { mOrientation = orientation; }
    bool IsVisible() const { return mpResponder != nullptr; }
    const View* Responder() const { return mpResponder; }

private:
    friend class TextField;
    friend class TextView;
    void Show(View* responder);
    void Hide(View* responder);
    void Post(const char* name);

    Foundation::NotificationCenter& mCenter;
    View* mpResponder = nullptr;
    bool mbHandingOver = false;  // one field gives the keyboard to another: it stays up
    int mOrientation = 1;
};

// Ends the text entry of the field or text view under `root` (itself included) that holds the
// keyboard, as the platform's endEditing: does; true when none is left editing there.
bool EndEditing(View& root);

// Length in UTF-16 units.
size_t Utf16Length(const std::string& text);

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

// The keyboard outlives the fields that use it.
class TextField : public Control {
public:
    using Control::Control;
    ~TextField() override;
    const char* ClassName() const override { return "TextField"; }

    const std::string& Text() const { return mText; }
    void SetText(std::string text) { mText = std::move(text); }
    const std::string& Placeholder() const { return mPlaceholder; }
    void SetPlaceholder(std::string text) { mPlaceholder = std::move(text); }
    bool IsSecureTextEntry() const { return mbSecure; }
    void SetSecureTextEntry(bool secure) { mbSecure = secure; }
    const Font& GetFont() const { return mFont; }
    void SetFont(const Font& font) { mFont = font; }
    void SetDelegate(TextFieldDelegate* delegate) { mpDelegate = delegate; }

    bool BecomeFirstResponder(Keyboard& keyboard);
    bool ResignFirstResponder();
    bool IsEditing() const { return mpKeyboard != nullptr; }
    // Keys while editing: each character asks the delegate first.
    void TypeText(const std::string& text);
    void Backspace();
    void ClearButton();
    // Return: the delegate decides; a field that may return ends on exit.
    void PressReturn();
    // Overwrites the text's bytes before dropping them (for passwords once sent).
    void WipeText();

    void DescribeProperties(std::string& out) const override;

private:
    std::string mText, mPlaceholder;
    bool mbSecure = false;
    Font mFont = Font::SystemFont(17);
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

class TextView : public ScrollView {
public:
    using ScrollView::ScrollView;
    ~TextView() override;
    const char* ClassName() const override { return "TextView"; }
    const std::string& Text() const { return mText; }
    void SetText(std::string text) { mText = std::move(text); }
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
    void TypeText(const std::string& text);
    void DescribeProperties(std::string& out) const override;

private:
    std::string mText;
    bool mbEditable = true;
    Font mFont = Font::SystemFont(14);
    Color mTextColor = Color::Black();
    TextViewDelegate* mpDelegate = nullptr;
    Keyboard* mpKeyboard = nullptr;
};

}  // namespace QZ::Platform::UI
