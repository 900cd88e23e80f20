#pragma once
// What the social interface's controllers stand on in a test: a run loop, the Foundation
// services over the built bundle and a fresh Documents folder, the social context with the view
// layer's application, the platform services, the scriptable core and the data broker over it.

#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

struct KappaUiServices {
    // `language` is the user's language code, as the core's user record gives it.
    explicit KappaUiServices(const std::string& language = "en") {
        social.SetApplication(&application);
        core.mLanguageCode = language;
        if (language == "en") return;
        auto user = std::make_shared<QZ::Social::CoreUserInfo>();
        user->m_LangCode = language;
        social.SetCoreUserInfo(std::move(user));
    }

    QZ::Platform::RunLoop loop;
    TempDir docs;
    QZ::Platform::Foundation::FoundationContext foundation{loop, {QZ_SOCIAL_BUNDLE_DIR, docs.Path(), docs.Path()}};
    QZ::Social::SocialContext social{foundation};
    QZ::Platform::UI::Application application{foundation};
    QZ::Platform::Services::PlatformServices services{foundation};
    FakeSocialCore core;
    QZ::Social::KAPPA_DataManager broker{core, foundation, services};
};

}  // namespace QZTest
