#pragma once
// The keys of a modal popup (see View::SetModal): while one is shown, Return and Escape press the
// buttons it marks for them, as an alert's default and cancel buttons; a popup without a pointer
// is closed as an alert is.

#include <cstdint>

namespace QZ::Platform::UI {

class Button;
class Window;

inline constexpr uint32_t kReturnKey = 1, kEscapeKey = 2;

// The keys (bits of kReturnKey and kEscapeKey) that press the button while it stands in its
// window's front modal view.
void SetKeyEquivalents(Button& button, uint32_t keys);
uint32_t KeyEquivalents(const Button& button);
// Presses the reachable, enabled button of the window's front modal view that answers the key
// (the first in drawing order). False when none does.
bool PressModalKey(Window& window, uint32_t key);

}  // namespace QZ::Platform::UI
