/*
 * Sets up a social controller's nib widgets and texts, fits a table to the visible part of its
 * screen and erases secrets held as text. The constructor prepares the registry, so it is ready
 * before a nib is loaded. WipeSecretValue uses WipeSecret for the bytes and then drops the key.
 */
#include "social/ui/KappaViewController.h"

#include <algorithm>
#include <cstring>

#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPAUIViewController.h"

namespace QZ::Social {

KappaViewController::KappaViewController(SocialContext& context, UI::Application& application, std::string nibName)
    : UI::ViewController(application, std::move(nibName)), mContext(context) {
    // Replaces the whole registry, so the badge must be registered after it.
    Registry() = KappaViewRegistry();
    // A badge in a screen's nib is the badge's own nib.
    Registry().Register(KAPPA_CounterView::kClassName,
                        [&context]() -> std::shared_ptr<UI::View> { return KAPPA_CounterView::counterViewFromNib(context); });
}

std::string KappaViewController::Text(int32_t number) {
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    return texts ? texts->getStringWithKey(number) : std::string();
}

void KAPPAUIViewController::FitTableToScreen(UI::View* content, UI::View* table) {
    const std::shared_ptr<UI::View> view = IsViewLoaded() ? GetView() : nullptr;
    if (!view || !table) return;
    double seen = view->Frame().size.height;
    // Frames only shrink. A view 460 high at y 42 in a 480-point holder shows 438 points, so a
    // 400-point table at y 50 becomes 388 high.
    if (const UI::View* holder = view->Superview())
        seen = std::min(seen, holder->Bounds().size.height - view->Frame().origin.y);
    if (content) {
        UI::Rect frame = content->Frame();
        frame.size.height = std::min(frame.size.height, seen - frame.origin.y);
        content->SetFrame(frame);
        // The table's y counts from the content view, so its limit becomes that view's height.
        seen = frame.size.height;
    }
    UI::Rect frame = table->Frame();
    frame.size.height = std::min(frame.size.height, seen - frame.origin.y);
    table->SetFrame(frame);
}

void WipeSecret(std::string& text) {
    // Unlike a plain memset before clear, explicit_bzero isn't optimized away.
    if (!text.empty()) explicit_bzero(text.data(), text.size());
    text.clear();
}

void WipeSecretValue(Fdn::Dictionary& dictionary, const std::string& key) {
    Fdn::Value* value = dictionary.Find(key);
    if (!value) return;
    // The value owns its text; only its bytes are overwritten before it goes.
    if (value->IsString()) WipeSecret(const_cast<std::string&>(value->String()));
    dictionary.Remove(key);
}

}  // namespace QZ::Social
