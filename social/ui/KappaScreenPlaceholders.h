#pragma once
// The screens the root controller switches between, as far as the root drives them. Each is the
// screen's class with the members the root calls; their own content comes with each screen, which
// then takes its class out of this file.

#include <cstdint>
#include <memory>
#include <string>

#include "social/data/KAPPA_MyProfile.h"
#include "social/data/SocialUser.h"
#include "social/ui/KappaBars.h"

namespace QZ::Social {

class KAPPA_ProfileViewController : public KAPPAUIViewController {
public:
    KAPPA_ProfileViewController(SocialContext& context, UI::Application& application)
        : KAPPAUIViewController(context, application, "") {}
    const char* ClassName() const override { return "KAPPA_ProfileViewController"; }
    std::string getNavTitle() override { return Text(206); }
};

class KAPPA_ProfileFriendViewController : public KAPPA_ProfileViewController {
public:
    using KAPPA_ProfileViewController::KAPPA_ProfileViewController;
    const char* ClassName() const override { return "KAPPA_ProfileFriendViewController"; }
    std::string getNavTitle() override { return Text(100); }
    void setMCurrentUser(std::shared_ptr<SocialUser> user) { mCurrentUser = std::move(user); }

    std::shared_ptr<SocialUser> mCurrentUser;
};

}  // namespace QZ::Social
