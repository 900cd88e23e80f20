// The social core's response path: the first byte picks the request kind and the record's shape
// (an answer text, item bytes or a failure), the rest is the body, processed as one answer of
// the transport. Events go to a listener that describes them.
#include <string>

#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreController.h"
#include "social/core/SocialContext.h"
#include "tests/fuzz/FuzzTarget.h"
#include "tests/fuzz/support/SocialFuzzContext.h"

namespace Fdn = QZ::Platform::Foundation;

QZ_FUZZ_TARGET(socialanswer) {
    if (size == 0) return 0;
    static QZ::Platform::RunLoop loop;
    static QZ::Social::SocialContext& context = *QZFuzz::NewDescribingSocialContext(loop);
    const int kind = 1 + data[0] % 78;
    const int shape = data[0] / 78;  // 0 text, 1 item bytes, 2 failure
    const std::string body(reinterpret_cast<const char*>(data + 1), size - 1);
    Fdn::Dictionary record;
    record.Set("state", std::to_string(kind));
    record.Set("requestId", std::to_string(kind));
    record.Set("moduleId", "65536");
    record.Set("itemSellId", "5");
    if (shape == 2) {
        record.Set("error", "1");
    } else if (shape == 1) {
        record.Set("download", "1");
        record.Set("response", Fdn::Bytes(body.begin(), body.end()));
    } else {
        record.Set("response", body);
    }
    context.ProcessResponse(record);
    context.GetController().responseQ.clear();
    context.GetController().requestsQ.clear();
    loop.Advance(0.2);
    return 0;
}
