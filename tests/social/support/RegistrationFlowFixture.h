/*
 * Runs the real registration controller against a fake core and a recording owner, starting it as
 * soon as the fixture is built. A test drives it by touching controls or jumping to a screen, then
 * answers the request this put in the core. The outcome is read from the current sub-screen, the
 * popups' text, the screen parameters, the owner's recorded calls and the core's tracking lines.
 * Requests must be made before they are answered, since an answer is matched to a request already
 * recorded.
 */
#pragma once
// The account flow over the scriptable core, in a window, with an owner that records what the
// flow asks of the root; helpers to answer requests and read the popups and parameters.

#include <set>
#include <string>
#include <vector>

#include "social/data/KAPPA_StringManager.h"
#include "social/data/SocialUser.h"
#include "social/ui/EnterEmailViewController.h"
#include "social/ui/RegistrationController.h"
#include "social/ui/SignInViewController.h"
#include "tests/social/support/KappaUiServices.h"

namespace QZTest {

namespace RegistrationFlowTypes {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using Optional = RegistrationControllerDelegate::Optional;

// The root as the flow sees it: records what the flow asks of it.
struct Owner final : RegistrationControllerDelegate, IKappaPopupHost {
    // Optional members count as implemented unless a test puts them in `missing`, which lets it
    // exercise the flow with a root that lacks them.
    bool respondsTo(Optional member) override { return !missing.count(member); }
    int32_t getKAPPAUIMode() override { return mode; }
    UI::Rect getMainRect() override { return UI::Rect::Make(0, 0, 320, 480); }
    void logKAPPATrackingFunnelEvent(const std::string&, int32_t, const std::string&) override {}
    RegistrationControllerDelegate* getDelegate() override { return this; }
    int32_t resizeView(const UI::Rect&) override { return 0; }
    void exitFromNimbus() override { calls.push_back("exitFromNimbus"); }
    void authenticationDone(bool newAccount) override {
        calls.push_back(std::string("authenticationDone ") + (newAccount ? "YES" : "NO"));
    }
    void showLogoMessageEnterPassword() override { calls.push_back("showLogoMessageEnterPassword"); }
    // The popups' host.
    UI::View& PopupParentView() override { return *window; }
    UI::Rect getLoadingPopupRect(const UI::Rect& frame) override { return frame; }
    void disableButtonsWhileLoading() override {}
    void closePopupMessage() override {}
    void closePopupErrorMessage() override {}
    KAPPA_PopupErrorDelegate* RootPopupDelegate() override { return nullptr; }
    // These screen answers are constants: they do not follow the flow as it moves between screens.
    bool isRegUIShowing() override { return true; }
    int32_t getRegCurrentScreen() override { return 1; }
    int32_t getCurrentScreen() override { return 0; }
    // The two unnamed numbers are dropped from the record, so event 7 with values "a" and "b"
    // reads "track 7 a b" whatever they were.
    void LogTrackingEvent(int32_t event, int32_t, const std::string& value1, int32_t, const std::string& value2) override {
        calls.push_back("track " + std::to_string(event) + " " + value1 + " " + value2);
    }

    std::shared_ptr<UI::Window> window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
    std::set<Optional> missing;
    std::vector<std::string> calls;
    int32_t mode = 0;
};

// Entries are set in list order, and each value is copied because an initializer list's elements
// are const.
inline Fdn::Value Data(std::initializer_list<std::pair<const char*, Fdn::Value>> entries) {
    Fdn::Dictionary data;
    for (const auto& [key, value] : entries) data.Set(key, value);
    return Fdn::Value(std::move(data));
}

// Pass nullopt for `lattice` or `name` to model a record that lacks that field; `keystone` always
// gets a value.
inline std::shared_ptr<SocialUser> Account(std::optional<std::string> lattice, std::optional<std::string> name,
                                    const std::string& keystone = "k77") {
    auto user = std::make_shared<SocialUser>();
    user->qzmobileUserId = std::move(lattice);
    user->username = std::move(name);
    user->keystoneId = keystone;
    return user;
}

// The constructor body runs after the base services and `owner` exist, because the controller is
// built from references to them. The delegate and the window are in place before start(), so
// whatever the flow asks for on its first screen reaches `owner`.
struct Flow : QZTest::KappaUiServices {
    explicit Flow(const std::string& language = "en") : KappaUiServices(language) {
        loop.UseVirtualClock(1.7e9);
        core.mpTexts = social.sharedStringManager();
        owner.window->SetBackgroundColor(UI::Color::White());
        application.MakeKeyAndVisible(owner.window);
        flow = std::make_shared<RegistrationController>(social, core, application, owner);
        flow->SetFrame(UI::Rect::Make(0, 44, 320, 367));
        flow->delegate = &owner;
        owner.window->AddSubview(flow);
        flow->start("Game");
    }
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    // The core's answer to the last request whose line begins so.
    void Answer(int32_t event, const std::string& request, const Fdn::Value& data = Fdn::Value()) {
        // A missing request fails here with its text, but ASSERT returns from this helper alone,
        // so the calling test carries on.
        const int32_t id = core.IdOf(request);
        ASSERT_GE(id, 0) << request;
        core.Answer(SocialEvent(event), id, data);
    }
    // An event for listener 4 that answers no request of the flow.
    void Event(int32_t event, const Fdn::Value& data = Fdn::Value()) {
        const auto listener = core.mListeners.find(4);
        // The id 999 stands for a request the flow did not make. With no listener 4 registered,
        // nothing is sent and no failure is raised.
        if (listener != core.mListeners.end()) listener->second(SocialEvent(event), 999, data);
    }
    template <class Screen>
    Screen* Sub() {
        RegistrationScreen* screen = flow->getSubState();
        // The class name is compared with the screen's nib name before the static_cast, so asking
        // for a screen that is not current gives null rather than a wrongly typed pointer.
        return screen && std::string(screen->ClassName()) == Screen::kNibName ? static_cast<Screen*>(screen) : nullptr;
    }
    std::string Alert() {
        KAPPA_PopupErrorMessageViewController* popup = flow->ErrorPopup();
        // Title and message are joined as "title | message", so one comparison checks both; "none"
        // means no error popup is up.
        return popup ? popup->getPopupTitle() + " | " + popup->mMessageLblView->Text() : "none";
    }
    std::string Loading() {
        KAPPA_PopupResultsLoadingViewController* popup = flow->LoadingPopup();
        return popup ? popup->mTitleLblView->Text() : "none";
    }
    std::string Param(const char* key) {
        const auto& parameters = flow->ScreenParameters();
        // "(none)" covers both a flow without parameters and a missing key.
        if (!parameters || !parameters->Contains(key)) return "(none)";
        return parameters->Get(key).Describe();
    }
    std::vector<std::string> TakeTracking() {
        std::vector<std::string> out;
        // Swapping empties the core's list, so each call returns just the lines tracked since the
        // previous one.
        out.swap(core.mTracking);
        return out;
    }
    // Types an address and continues.
    void EnterEmail(const std::string& email) {
        auto* screen = Sub<EnterEmailViewController>();
        ASSERT_NE(screen, nullptr);
        // The text goes in before the touch, as the button's action runs against what the field
        // holds then.
        screen->m_txfEmail->SetText(email);
        screen->m_btnContinue->SendActions(UI::ControlEvent::kTouchUpInside);
    }
    // From the e-mail screen to sign-in for an account with a full record.
    SignInViewController& OpenSignIn() {
        // Skips the jump when the e-mail screen is already current, so this works from a fresh
        // flow and from a later screen.
        if (!Sub<EnterEmailViewController>()) flow->gotoScreen(kRegEnterEmail, std::nullopt);
        EnterEmail("fan@example.com");
        // The reply holds one account with id "501", name "fan" and the default keystone id "k77".
        // It has to follow EnterEmail, which makes the lookup request being answered.
        Answer(184, "GetRegisteredUsersByEmail",
               Data({{"registeredUsersData", Fdn::Value(Fdn::Array{Fdn::Value(Account("501", "fan"))})}}));
        EXPECT_NE(Sub<SignInViewController>(), nullptr);
        return *Sub<SignInViewController>();
    }

    // Declared before `flow` so that it is built first and destroyed after that pointer is
    // released; the controller keeps being handed this object as its owner and delegate.
    Owner owner;
    std::shared_ptr<RegistrationController> flow;
};

}  // namespace RegistrationFlowTypes

}  // namespace QZTest
