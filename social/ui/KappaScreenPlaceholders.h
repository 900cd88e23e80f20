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

// Friends: my friends (left tab) and the friend finder (right tab).
class KAPPA_FriendsViewController : public KAPPA_TabsAndTableViewController {
public:
    KAPPA_FriendsViewController(SocialContext& context, UI::Application& application)
        : KAPPA_TabsAndTableViewController(context, application, "KAPPA_TabsAndTableViewController") {}
    const char* ClassName() const override { return "KAPPA_FriendsViewController"; }
    std::string getNavTitle() override { return Text(100); }
    void showFriendFinder() { rightTabPressed(); }
    // Clears the typed search text.
    void resetInfoForPrivacy() {}
};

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

class KAPPA_ProfileSettingsViewController : public KAPPAUIViewController {
public:
    KAPPA_ProfileSettingsViewController(SocialContext& context, UI::Application& application)
        : KAPPAUIViewController(context, application, "") {}
    const char* ClassName() const override { return "KAPPA_ProfileSettingsViewController"; }
    std::string getNavTitle() override { return Text(206); }
    void setMMyProfile(std::shared_ptr<KAPPA_MyProfile> profile) { mMyProfile = std::move(profile); }

    std::shared_ptr<KAPPA_MyProfile> mMyProfile;
};

// The Gmail login view the friends screen asks the root to show.
class KAPPA_GmailLoginViewController : public KappaViewController {
public:
    static constexpr double kWidth = 280, kHeight = 200;
    KAPPA_GmailLoginViewController(SocialContext& context, UI::Application& application)
        : KappaViewController(context, application, "") {}
    const char* ClassName() const override { return "KAPPA_GmailLoginViewController"; }
    // Takes the view down from under the keyboard.
    void moveDown() {}

    const void* delegate = nullptr;  // not owned

protected:
    void LoadView() override { SetView(std::make_shared<UI::View>(UI::Rect::Make(0, 0, kWidth, kHeight))); }
};

}  // namespace QZ::Social
