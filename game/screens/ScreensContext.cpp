/*
 * Keeps a pointer to the one installed context and hands out a reference in either case: the
 * installed context, or a static neutral one whose glue is the file's default object.
 */
#include "game/screens/ScreensContext.h"

#include <algorithm>

#include "game/GameSession.h"

namespace {

ScreensContext* gInstalled = nullptr;
IScreenGlue gNeutralGlue;

}  // namespace

ScreensContext::~ScreensContext() {
    if (gInstalled == this) gInstalled = nullptr;
}

ScreensContext& ScreensContext::Current() {
    static ScreensContext sNeutral;
    return gInstalled ? *gInstalled : sNeutral;
}

void ScreensContext::Install(ScreensContext* context) { gInstalled = context; }

IScreenGlue& ScreensContext::Glue() { return mpGlue ? *mpGlue : gNeutralGlue; }

int32_t ScreensContext::GetRatingPromptSlot() const {
    const GameSession* session = GameSession::Peek();
    return session ? session->mRatePromptReason : 0;
}

void ScreensContext::SetRatingPromptSlot(int32_t reason) {
    if (GameSession* session = GameSession::Peek()) session->mRatePromptReason = reason;
}

void ScreensContext::TakePremiumList() {
    IScreenGlue& glue = Glue();
    mPremiumList.mList = glue.AppGetStoreItemList();
    mPremiumList.mCount = glue.AppGetStoreItemCount();
    mPremiumList.mbError = mPremiumList.mList == nullptr;
}

size_t ScreensContext::PremiumCount() const {
    // The test on the count comes before the cast, since -1 as size_t would become a huge number.
    // With a count of 12 and a list of 10 products the result is 10.
    if (!mPremiumList.mList || mPremiumList.mCount <= 0) return 0;
    return std::min(size_t(mPremiumList.mCount), mPremiumList.mList->mProducts.size());
}
