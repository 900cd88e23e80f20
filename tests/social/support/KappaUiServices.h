#pragma once
// What the social interface's controllers stand on in a test: a run loop, the Foundation
// services over the built bundle and a fresh Documents folder, the social context with the view
// layer's application, the platform services, the scriptable core and the data broker over it.

#include "platform/foundation/FoundationContext.h"
#include "platform/services/Services.h"
#include "social/core/SocialContext.h"
#include "social/data/KAPPA_DataManager.h"
#include "tests/social/support/FakeSocialCore.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

struct KappaUiServices {
    KappaUiServices() { social.SetApplication(&application); }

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
