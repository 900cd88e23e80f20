#include "framework/input/VirtualKeyboardIosDelegate.h"

#include "framework/app/EventMessage.h"
#include "framework/app/MessageIds.h"
#include "framework/app/MessageServer.h"
#include "platform/foundation/runloop/RunLoop.h"

using namespace QZMCore;

namespace {

// Off screen, so that it is never seen.
constexpr QZ::Platform::Rect kHiddenFrame{-100, -100, 50, 50};

// Posts message `id` from the keyboard with `value` at payload 0; nothing without a record.
template <typename T>
void PostFromKeyboard(QZ::Messaging::Server* dispatcher, ICoreAllocator* allocator, uint32_t id, T value) {
    if (!dispatcher || !allocator) return;
    EventMessage* message = EventMessage::Create(allocator, nullptr);
    if (!message) return;
    message->SetSourceId(VirtualKeyboardIosDelegate::kSourceId);
    message->SetPayload<T>(0, value);
    dispatcher->MessagePost(id, message, 0, nullptr);
}

}  // namespace

// Linux's application has no shake-to-edit setting to turn off.
VirtualKeyboardIosDelegate::VirtualKeyboardIosDelegate()
    : mTextField(std::make_unique<QZ::Platform::TextField>(kHiddenFrame)) {
    mTextField->SetDelegate(this);
    ClearText();
    mTextField->SetObserver(this);
}

VirtualKeyboardIosDelegate::~VirtualKeyboardIosDelegate() {
    mTextField->SetObserver(nullptr);
    mTextField->SetDelegate(nullptr);
}

void VirtualKeyboardIosDelegate::SetVisible(bool visible) {
    if (!QZ::Platform::RunLoop::IsMainThread()) {
        QZ::Platform::RunLoop::Main().PerformAndWait([this, visible] { SetVisible(visible); });
        return;
    }
    // The field needs no place in a window here: being the first responder brings the keyboard.
    if (visible) {
        mTextField->BecomeFirstResponder();
    } else {
        mTextField->ResignFirstResponder();
    }
}

void VirtualKeyboardIosDelegate::ClearText() {
    mClearingTextField = true;
    mTextField->SetText(std::u16string(1, kPlaceholder));
    mClearingTextField = false;
}

void VirtualKeyboardIosDelegate::PostRawChar(char16_t unit) {
    PostFromKeyboard<uint16_t>(mDispatcher, mAllocator, kMsgCharacterTyped, unit);
}

void VirtualKeyboardIosDelegate::PostKeyboardShown(uint8_t shown) {
    PostFromKeyboard<uint8_t>(mDispatcher, mAllocator, kMsgVirtualKeyboardShown, shown);
}

bool VirtualKeyboardIosDelegate::ShouldChangeCharacters(QZ::Platform::TextField*, size_t, size_t,
                                                        const std::u16string& replacement) {
    for (char16_t unit : replacement) PostRawChar(unit);
    return true;
}

bool VirtualKeyboardIosDelegate::ShouldReturn(QZ::Platform::TextField*) {
    PostRawChar(kReturn);
    return true;
}

void VirtualKeyboardIosDelegate::TextFieldDidChange(QZ::Platform::TextField*) {
    if (mClearingTextField) return;
    // The placeholder deleted: the user pressed the delete key.
    if (mTextField->GetText().empty()) PostRawChar(kBackspace);
    ClearText();
}
