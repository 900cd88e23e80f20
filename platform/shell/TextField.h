#pragma once
// A text field and the on-screen keyboard that edits it, as the framework sees them. The field
// asks its delegate before each edit and before a return, tells its observer of each change the
// keyboard made, and shows the keyboard while it is the first responder. Linux has no on-screen
// keyboard: the keyboard's side (inserting, deleting, return) is there for a host that has one.
// Main thread only.

#include <string>

namespace QZ::Platform {

struct Rect {
    float mX = 0;
    float mY = 0;
    float mWidth = 0;
    float mHeight = 0;
};

class TextField;

class ITextFieldDelegate {
public:
    virtual ~ITextFieldDelegate() = default;
    // Whether the `length` units at `location` may become `replacement`.
    virtual bool ShouldChangeCharacters(TextField* field, size_t location, size_t length,
                                        const std::u16string& replacement) = 0;
    // Whether the return key is taken.
    virtual bool ShouldReturn(TextField* field) = 0;
};

// The field's text-changed notification and the keyboard's shown and hidden notifications.
class ITextFieldObserver {
public:
    virtual ~ITextFieldObserver() = default;
    virtual void TextFieldDidChange(TextField* field) = 0;
    virtual void KeyboardDidShow() = 0;
    virtual void KeyboardDidHide() = 0;
};

class TextField {
public:
    explicit TextField(const Rect& frame) : mFrame(frame) {}
    TextField(const TextField&) = delete;
    TextField& operator=(const TextField&) = delete;

    const Rect& GetFrame() const { return mFrame; }
    void SetDelegate(ITextFieldDelegate* delegate) { mpDelegate = delegate; }
    void SetObserver(ITextFieldObserver* observer) { mpObserver = observer; }
    const std::u16string& GetText() const { return mText; }
    // A change made by the program: no notification, as on the platform.
    void SetText(const std::u16string& text) { mText = text; }

    // Becoming the first responder shows the keyboard; resigning hides it.
    bool BecomeFirstResponder();
    bool ResignFirstResponder();
    bool IsFirstResponder() const { return mbFirstResponder; }

    // The keyboard, while the field is the first responder: typing appends, the delete key removes
    // the last unit, each after the delegate agreed; return asks the delegate.
    void InsertText(const std::u16string& text);
    void DeleteBackward();
    void Return();

private:
    void Replace(size_t location, size_t length, const std::u16string& replacement);

    Rect mFrame;
    std::u16string mText;
    ITextFieldDelegate* mpDelegate = nullptr;
    ITextFieldObserver* mpObserver = nullptr;
    bool mbFirstResponder = false;
};

}  // namespace QZ::Platform
