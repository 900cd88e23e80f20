/*
 * Keeps one table for the whole program from buttons to the keys that press them.
 * SetKeyEquivalents fills it, and PressModalKey walks the front modal view's tree, asks the table
 * about each button it meets and sends the first match a touch-up-inside, as a tap would.
 */
#include "platform/uikit/ModalKeys.h"

#include <map>
#include <memory>
#include <string_view>
#include <utility>

#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

namespace {

// The buttons given keys, held weakly: an address another button takes later finds nothing.
std::map<const View*, std::pair<std::weak_ptr<const View>, uint32_t>>& Marked() {
    static std::map<const View*, std::pair<std::weak_ptr<const View>, uint32_t>> marked;
    return marked;
}

// Searches depth first, a view before its children. A button that does not match is still searched
// for buttons inside it.
Button* FindKeyButton(View& view, uint32_t key) {
    if (std::string_view(view.ClassName()) == "Button") {
        auto& button = static_cast<Button&>(view);
        if ((KeyEquivalents(button) & key) && button.IsEnabled() && button.IsReachable()) return &button;
    }
    for (const auto& child : view.Subviews())
        if (Button* found = FindKeyButton(*child, key)) return found;
    return nullptr;
}

}  // namespace

void SetKeyEquivalents(Button& button, uint32_t keys) {
    auto& marked = Marked();
    // Sweeps out buttons that are gone, so the table does not grow as popups come and go.
    std::erase_if(marked, [](const auto& entry) { return entry.second.first.expired(); });
    // Unknown bits are dropped: 5 becomes 1. If nothing is left, the button loses its entry.
    keys &= kReturnKey | kEscapeKey;
    if (!keys) {
        marked.erase(&button);
        return;
    }
    // A button made on the stack (no owner) cannot be held weakly: it keeps no keys.
    const std::weak_ptr<const View> held = button.weak_from_this();
    if (held.expired()) return;
    marked[&button] = {held, keys};
}

uint32_t KeyEquivalents(const Button& button) {
    const auto& marked = Marked();
    const auto found = marked.find(&button);
    if (found == marked.end()) return 0;
    const auto alive = found->second.first.lock();
    return alive.get() == &button ? found->second.second : 0;
}

bool PressModalKey(Window& window, uint32_t key) {
    View* modal = window.ModalView();
    Button* button = modal ? FindKeyButton(*modal, key) : nullptr;
    if (!button) return false;
    button->SendActions(ControlEvent::kTouchUpInside);
    return true;
}

}  // namespace QZ::Platform::UI
