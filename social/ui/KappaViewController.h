#pragma once
// The base of the social interface's controllers: its view comes from the nib named like the
// class, whose outlets and actions bind by name, and which may hold the social widgets.

#include <memory>
#include <string>

#include "platform/uikit/ViewController.h"
#include "social/core/SocialContext.h"
#include "social/data/KappaWidgets.h"

namespace QZ::Social {

class KappaViewController : public UI::ViewController {
public:
    KappaViewController(SocialContext& context, UI::Application& application, std::string nibName);

    bool SetOutlet(const std::string& name, const std::shared_ptr<UI::View>& view) override {
        return mBindings.SetOutlet(name, view);
    }
    UI::Control::Action ActionNamed(const std::string& name) override { return mBindings.ActionNamed(name); }

protected:
    // Text number n of the user's language ("" without texts).
    std::string Text(int32_t number);

    SocialContext& mContext;
    KappaNibBindings mBindings;
};

// Overwrites the text's bytes, then empties it.
void WipeSecret(std::string& text);
// Overwrites a text value's bytes, then removes the key.
void WipeSecretValue(Fdn::Dictionary& dictionary, const std::string& key);

}  // namespace QZ::Social
