// The account module's replies: the first byte picks the request type (0-49) and whether the
// account is signed in with a stale friend list (so replies are parked and released), the rest
// is the reply text (JSON when it reads as an object, else the raw text an XML reply comes as).
#include <string>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/CoreController.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/support/SocialFuzzContext.h"

namespace Fdn = QZ::Platform::Foundation;

QZ_FUZZ_TARGET(kappareply) {
    if (size == 0) return 0;
    static QZ::Platform::RunLoop loop;
    static QZ::Social::SocialContext& context = *[] {
        QZ::Social::SocialContext* made = QZFuzz::NewDescribingSocialContext(loop);
        made->GetKappaAccount().KappaInit();
        return made;
    }();
    QZ::Social::KappaAccount& account = context.GetKappaAccount();
    const int type = data[0] % 50;
    account.SetSignedIn(data[0] >= 128);
    account.KappaSetAuthToken(std::string("t"));
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    Fdn::Dictionary reply;
    if (auto parsed = Fdn::ValueFromJson(body); parsed.Ok() && parsed.value.IsDictionary()) {
        reply = parsed.value.GetDictionary();
    } else {
        reply.Set("data", body);
        reply.Set("dataSize", int64_t(body.size()));
    }
    account.Module()->HandleResponse(7, type, reply);
    // Whatever was parked comes back as the friend ids arrive.
    Fdn::Dictionary ids;
    ids.Set("users", Fdn::Array{Fdn::Value(Fdn::Dictionary())});
    account.KappaModuleEventHandler(QZ::Social::SocialEvent(274), 8, Fdn::Value(ids), false);
    context.GetController().requestsQ.clear();
    loop.Advance(0.2);
    return 0;
}
