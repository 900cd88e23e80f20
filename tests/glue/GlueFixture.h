#pragma once
// The glue's test runs: a bundle of a version, and one run of the application over shared
// Documents and Caches folders with a real social core, its event store read by Python's sqlite3.

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <fstream>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "game/screens/glue/GlueContext.h"
#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/SocialUser.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

using QZ::Glue::GlueContext;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::FoundationContext;
using QZ::Social::SocialContext;

// A bundle of the given version holding the empty event store tools/tracking_db.py writes.
inline void MakeBundle(const std::string& folder, const std::string& version, const std::string& info = "") {
    mkdir(folder.c_str(), 0700);
    std::ofstream(folder + "/Info.plist")
        << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n<plist version=\"1.0\"><dict>"
           "<key>CFBundleVersion</key><string>" << version << "</string>" << info << "</dict></plist>\n";
    const auto made = RunCommand({Python(), ToolPath("tracking_db.py"), folder + "/trackingdb.sqlite"});
    EXPECT_EQ(made.mExitCode, 0) << made.mOutput;
}

// One run of the application: fresh contexts over the shared Documents and Caches folder.
struct AppRun {
    AppRun(TempDir& dir, const std::string& bundle) {
        loop.UseVirtualClock(1767000000);
        foundation = std::make_unique<FoundationContext>(
            loop, QZ::Platform::Foundation::FoundationPaths{dir / bundle, dir.Path(), dir.Path()});
        foundation->Log().SetSink([](const std::string&) {});
        social = std::make_unique<SocialContext>(*foundation);
        social->CheckMTXController();
        social->GetController().requestsQ.clear();
        social->GetCoreUserInfo()->m_QZUID = "42";
        glue = std::make_unique<GlueContext>(*social, *foundation);
        glue->SetPlatformEventSink([this](PlatformEvent kind, const PlatformEventData& data) {
            platformEvents.push_back(int32_t(kind));
            platformData.push_back(data);
        });
    }
    // `uid` ("" nobody) signed in at the social module, as its account and user record hold a
    // sign-in.
    void SignIn(const std::string& uid, uint64_t keystoneId = 4242) {
        auto& account = social->GetKappaAccount();
        account.SetSignedIn(!uid.empty());
        account.Session().mKeystoneId = uid.empty() ? 0 : keystoneId;
        social->GetCoreUserInfo()->m_QZUID = uid.empty() ? std::optional<std::string>() : uid;
    }
    // The game's login to its server, as the game makes it: the account of whoever is signed in
    // named (the session is that person's), then the answer's resubmission of pending purchases.
    // Returns the uid the session is of ("" when nobody could log in).
    std::string GameLogin() {
        GameAccountInfo info;
        glue->AppGetAccountInfo(&info);
        glue->AppHandleSystemEvent(false, 6, nullptr);
        return info.mpKeystoneId && info.mpSocialUserId ? info.mpSocialUserId : "";
    }
    // The cached events go to the store, as the core's upload pass would move them.
    void Flush() {
        social->MoveTrackingCacheToStore();
        social->SaveProductsCache();
    }

    RunLoop loop;
    std::unique_ptr<FoundationContext> foundation;
    std::unique_ptr<SocialContext> social;
    std::unique_ptr<GlueContext> glue;
    std::vector<int32_t> platformEvents;
    std::vector<PlatformEventData> platformData;
};

// The types of the stored events in the order they were logged, but for the core's own (play time,
// 10005, and the account layer's, 80000 and above).
inline std::string StoredEvents(TempDir& dir) {
    const auto read = RunCommand(
        {Python(), "-c",
         "import sqlite3, sys\n"
         "db = sqlite3.connect(sys.argv[1])\n"
         "rows = db.execute('select eventType from trackingdb where eventType != 10005 and eventType < 80000 order by rowid')\n"
         "print(' '.join(str(r[0]) for r in rows))",
         dir / "trackingdb.sqlite"});
    return read.mOutput.substr(0, read.mOutput.find('\n'));
}

inline std::shared_ptr<QZ::Social::SocialUser> SignedIn(const std::string& keystoneId, const std::string& qzmobileUserId) {
    auto user = std::make_shared<QZ::Social::SocialUser>();
    user->keystoneId = keystoneId;
    user->qzmobileUserId = qzmobileUserId;
    return user;
}

}  // namespace QZTest
