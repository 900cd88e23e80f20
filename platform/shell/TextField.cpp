/*
 * Applies keyboard edits to a text: insertion and deletion both pass through Replace, which asks
 * the delegate, changes the text and then tells the observer. Edits and Return count only while
 * the field is first responder.
 */
#include "platform/shell/TextField.h"

namespace QZ::Platform {

bool TextField::BecomeFirstResponder() {
    if (mbFirstResponder) return true;
    // Set before the observer is told, so a nested call from KeyboardDidShow returns early.
    mbFirstResponder = true;
    if (mpObserver) mpObserver->KeyboardDidShow();
    return true;
}

bool TextField::ResignFirstResponder() {
    if (!mbFirstResponder) return true;
    mbFirstResponder = false;
    if (mpObserver) mpObserver->KeyboardDidHide();
    return true;
}

void TextField::Replace(size_t location, size_t length, const std::u16string& replacement) {
    if (!mbFirstResponder) return;
    if (mpDelegate && !mpDelegate->ShouldChangeCharacters(this, location, length, replacement)) return;
    mText.replace(location, length, replacement);
    if (mpObserver) mpObserver->TextFieldDidChange(this);
}

void TextField::InsertText(const std::u16string& text) {
    if (!text.empty()) Replace(mText.size(), 0, text);
}

void TextField::DeleteBackward() {
    if (!mText.empty()) Replace(mText.size() - 1, 1, std::u16string());
}

void TextField::Return() {
    if (mbFirstResponder && mpDelegate) mpDelegate->ShouldReturn(this);
}

}  // namespace QZ::Platform
