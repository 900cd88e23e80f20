#pragma once
// An application delegate launched off screen, with its folders in a temporary folder and no
// application module: the system is started and active, and its view draws frames on demand.

#include "core/io/Volume.h"
#include "framework/app/AppDelegate.h"
#include "framework/app/AppModules.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

class LaunchedDelegate {
public:
    explicit LaunchedDelegate(uint32_t width = 32, uint32_t height = 48) {
        QZ::IO::SetResourceFolder(mDir.Path().c_str());
        QZ::IO::SetDocumentsFolder((mDir / "Documents").c_str());
        QZ::IO::SetCachesFolder((mDir / "Caches").c_str());
        ZORBMQ::SetAppModuleRegistration(nullptr);
        AppDelegate::LaunchSettings settings;
        settings.mScreenWidth = width;
        settings.mScreenHeight = height;
        mbLaunched = mDelegate.DidFinishLaunching(settings);
    }

    TempDir mDir;
    AppDelegate mDelegate;
    bool mbLaunched = false;
};

}  // namespace QZTest
