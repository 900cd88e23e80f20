/*
 * Steps a wrapping counter to the next unregistered id and registers it.
 */
#include "social/core/RequestIdRegistry.h"

namespace QZ::Social {

int32_t RequestIdRegistry::getNextRequestId() {
    for (int32_t tries = 0; tries <= kMaxRequestId; ++tries) {
        if (++iNextRequestId > kMaxRequestId) iNextRequestId = 0;
        if (!Contains(iNextRequestId)) {
            mLive.insert(iNextRequestId);
            // The id now stands for a new request, so the end kept for its last holder must go.
            mEnds.erase(iNextRequestId);
            return iNextRequestId;
        }
    }
    return kNoRequestId;
}

void RequestIdRegistry::Add(int32_t id) {
    if (id >= 0 && id <= kMaxRequestId) mLive.insert(id);
}

}  // namespace QZ::Social
