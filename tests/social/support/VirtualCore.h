#pragma once
// A started social context on a virtual clock (2025-12-29) over a bundle that names only its
// version: the start's director request dropped and the tick stopped, so a test queues and
// answers requests itself. ParsedQuery reads a URL's query as the server does (Python's parse_qs).

#include <sys/stat.h>

#include <memory>
#include <string>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/CoreController.h"
#include "social/core/SocialContext.h"
#include "tests/social/support/InfoPlist.h"
#include "tests/support/TestSupport.h"

namespace QZTest {

struct VirtualCore {
    VirtualCore() {
        loop.UseVirtualClock(1767000000);
        mkdir((dir / "bundle").c_str(), 0700);
        WriteInfoPlist(dir / "bundle", R"({"CFBundleVersion": "1.0.0"})");
        foundation = std::make_unique<QZ::Platform::Foundation::FoundationContext>(
            loop, QZ::Platform::Foundation::FoundationPaths{dir / "bundle", dir.Path(), dir.Path()});
        foundation->Log().SetSink([](const std::string&) {});
        context = std::make_unique<QZ::Social::SocialContext>(*foundation);
        context->CheckMTXController();
        controller().requestsQ.clear();
        controller().StopMTXTimer();
    }
    QZ::Social::CoreController& controller() { return context->GetController(); }

    TempDir dir;
    QZ::Platform::RunLoop loop;
    std::unique_ptr<QZ::Platform::Foundation::FoundationContext> foundation;
    std::unique_ptr<QZ::Social::SocialContext> context;
};

// The query's first value of each name.
inline QZ::Platform::Foundation::Dictionary ParsedQuery(const std::string& url) {
    const auto parsed = RunCommand({Python(), "-c",
                                    "import sys, json, urllib.parse as u\n"
                                    "q = u.parse_qs(u.urlsplit(sys.argv[1]).query, keep_blank_values=True)\n"
                                    "sys.stdout.write(json.dumps({k: v[0] for k, v in q.items()}))",
                                    url});
    const auto value = QZ::Platform::Foundation::ValueFromJson(parsed.mOutput);
    return value.Ok() && value.value.IsDictionary() ? value.value.GetDictionary()
                                                    : QZ::Platform::Foundation::Dictionary();
}

}  // namespace QZTest
