#pragma once
// The on-screen keyboard as raw character messages: a hidden text field that always holds one
// placeholder character is made the first responder to show the keyboard; every typed unit, the
// delete key (8), the return key (13) and the keyboard's appearance and disappearance are posted
// to the message server. Nothing in the program creates it; it keeps the framework complete.
// The owner sets the dispatcher and the allocator before showing it. Main thread, except
// SetVisible.
//
// Messages, source id 700: 3 with the 16-bit unit at payload 0; 9 with one byte, 1 shown, 0 hidden.

#include <cstdint>
#include <memory>

#include "platform/shell/TextField.h"

class ICoreAllocator;

namespace QZ::Messaging {
class Server;
}

class VirtualKeyboardIosDelegate : public QZ::Platform::ITextFieldDelegate, public QZ::Platform::ITextFieldObserver {
public:
    static constexpr int32_t kSourceId = 700;
    static constexpr char16_t kPlaceholder = u'a';
    static constexpr char16_t kBackspace = 8;
    static constexpr char16_t kReturn = 13;

    // Creates the hidden field off screen, holding the placeholder, and observes it.
    VirtualKeyboardIosDelegate();
    ~VirtualKeyboardIosDelegate() override;
    VirtualKeyboardIosDelegate(const VirtualKeyboardIosDelegate&) = delete;
    VirtualKeyboardIosDelegate& operator=(const VirtualKeyboardIosDelegate&) = delete;

    QZ::Platform::TextField* GetTextField() const { return mTextField.get(); }
    QZ::Messaging::Server* GetDispatcher() const { return mDispatcher; }
    void SetDispatcher(QZ::Messaging::Server* dispatcher) { mDispatcher = dispatcher; }
    ICoreAllocator* GetAllocator() const { return mAllocator; }
    void SetAllocator(ICoreAllocator* allocator) { mAllocator = allocator; }

    // Shows or hides the keyboard. From another thread it runs on the main thread, and returns
    // once it has (the main run loop must be turning).
    void SetVisible(bool visible);
    // The field back to the placeholder alone.
    void ClearText();
    void PostRawChar(char16_t unit);

    bool ShouldChangeCharacters(QZ::Platform::TextField* field, size_t location, size_t length,
                                const std::u16string& replacement) override;
    bool ShouldReturn(QZ::Platform::TextField* field) override;
    void TextFieldDidChange(QZ::Platform::TextField* field) override;
    void KeyboardDidShow() override { PostKeyboardShown(1); }
    void KeyboardDidHide() override { PostKeyboardShown(0); }

private:
    void PostKeyboardShown(uint8_t shown);

    std::unique_ptr<QZ::Platform::TextField> mTextField;
    QZ::Messaging::Server* mDispatcher = nullptr;
    ICoreAllocator* mAllocator = nullptr;
    bool mClearingTextField = false;
};
