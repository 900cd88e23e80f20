#include "social/ui/KappaViewController.h"

namespace QZ::Social {

KappaViewController::KappaViewController(SocialContext& context, UI::Application& application, std::string nibName)
    : UI::ViewController(application, std::move(nibName)), mContext(context) {
    Registry() = KappaViewRegistry();
    // A badge in a screen's nib is the badge's own nib.
    Registry().Register(KAPPA_CounterView::kClassName,
                        [&context]() -> std::shared_ptr<UI::View> { return KAPPA_CounterView::counterViewFromNib(context); });
}

std::string KappaViewController::Text(int32_t number) {
    KAPPA_StringManager* texts = mContext.sharedStringManager();
    return texts ? texts->getStringWithKey(number) : std::string();
}

}  // namespace QZ::Social
