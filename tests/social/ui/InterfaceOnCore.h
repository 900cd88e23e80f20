// The social interface's root on the real core against tools/fake_social_server.py, for the demo's
// device (sell id 100, product 42, English), with the data broker and the game's window as the
// program has them.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "social/ui/KAPPAUIMainViewController.h"
#include "social/ui/RegistrationController.h"
#include "tests/social/support/CoreOnServer.h"
#include "tests/support/SocialServer.h"

namespace QZTest {

class InterfaceOnCoreTest : public CoreOnServerTest {
protected:
    // Serves the routes files, starts the core (whose game events go to `heard`, when given) and
    // installs the interface's root over the game's window.
    void StartInterface(const std::vector<std::string>& routes, QZ::Social::SocialListener heard = {}) {
        ASSERT_TRUE(Serve(routes));
        auto device = KnownDevice("DEMO-1");
        device->m_iAppSellId = 100;
        device->m_iAppProdId = 42;
        device->m_LangCode = std::string("en");
        mSocial = &StartCore(device);
        if (heard) mSocial->SetGameEventCallback(std::move(heard));
        mBroker = std::make_unique<QZ::Social::KAPPA_DataManager>(*mSocial, mCore->foundation, mCore->services);
        mSocial->SetDataManager(mBroker.get());
        QZ::Social::InstallKappaUIRoot(*mSocial, *mSocial, *mBroker, mCore->application, mCore->services);
        mCore->application.MakeKeyAndVisible(mGameWindow);
        mSocial->SetNimbusGameWindow(mGameWindow);
    }
    void TearDown() override {
        mBroker.reset();
        mCore.reset();
    }
    QZ::Social::KAPPAUIMainViewController* Root() {
        return static_cast<QZ::Social::KAPPAUIMainViewController*>(mSocial->GetKappaUIMainViewController());
    }
    // The registration flow's screen shown, when it is a `Screen`.
    template <class Screen>
    Screen* Sub() {
        QZ::Social::KAPPAUIMainViewController* root = Root();
        QZ::Social::RegistrationScreen* screen =
            root && root->mRegViewController ? root->mRegViewController->getSubState() : nullptr;
        return screen && std::string(screen->ClassName()) == Screen::kNibName ? static_cast<Screen*>(screen) : nullptr;
    }
    bool RunUntil(const std::function<bool()>& done) { return mLoop.RunUntil(done, 30); }

    QZ::Social::SocialContext* mSocial = nullptr;
    std::shared_ptr<QZ::Platform::UI::Window> mGameWindow =
        std::make_shared<QZ::Platform::UI::Window>(QZ::Platform::UI::Rect::Make(0, 0, 320, 480));
    std::unique_ptr<QZ::Social::KAPPA_DataManager> mBroker;
};

}  // namespace QZTest
