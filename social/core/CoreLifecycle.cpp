// The social core's hooks for the application's activation changes: entering the background
// (requests ended as failed once back, the automatic sign-in dropped, telemetry closed, caches
// saved), entering the
// foreground (a new telemetry session, the director asked again when stale, a new automatic
// sign-in, the store's kept callbacks replayed) and becoming active.

#include <algorithm>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

constexpr int32_t kAppStopEvent = 20000;

}  // namespace

void SocialContext::BackgroundCoreMain() {
    const Fdn::Date now = Fdn::Date::Now(mRunLoop.GetClock());
    if (IsNimbusInitialized()) mKappaAccount->LogNewsCountEvent();
    if (mStoreScreenHooks.MTXStoreDidEnterBackground) mStoreScreenHooks.MTXStoreDidEnterBackground();
    const int32_t loginRequestId = mLoginRequestId;
    // A sign-in cut here starts again at the foreground with what is left of its wait: hiding
    // and showing the window does not give it a new limit (the time hidden does not count).
    mSignInWaitLeft.reset();
    if (loginRequestId >= 0)
        mSignInWaitLeft = std::max(0.0, mSignInWaitStart + mController->dSignInLimit - now.mSince1970);
    CancelAllCoreRequests();
    if (mCoreUserInfo && mCoreUserInfo->m_EventsCounter && mCoreUserInfo->m_TrackingData)
        SetTrackingCount(kAppStopEvent, 0);
    LogTrackingEvent(20003, 15, Fdn::Value(std::to_string(mLastTrackedType)), 0, Fdn::Value(), now);
    LogTrackingEvent(kAppStopEvent, 0, Fdn::Value(), 0, Fdn::Value(), now);
    CoreMainLog("Saving Products Data");
    SaveProductsCache();
    if (mCatalogueHooks.FlushDMGCache) mCatalogueHooks.FlushDMGCache();
    if (mKappaData) mKappaData->save();
    if (IKAPPAUIMainViewController* root = GetKappaUIMainViewController(); root && root->isKAPPAUIShowing()) root->pause();
    ResetLoginInProgress();
    mController->mAppInBackground = true;
    // The automatic sign-in starts anew on the way back; every other chain stays, to hear how its
    // request ended and tell its asker.
    if (loginRequestId >= 0 && mChainedRequestManager) mChainedRequestManager->dropChainTree(loginRequestId);
    // The automatic sign-in's id was kept for its chain, which is gone now.
    if (loginRequestId >= 0) ReleaseUnheldRequestId(loginRequestId);
    SetLoginRequestId(-1);
}

void SocialContext::ForegroundCoreMain() {
    if (mpAttribution && !IsUserLoggingDisabled()) mpAttribution->TrackEvent("Resume", Fdn::Value());
    if (mStoreScreenHooks.MTXStoreWillEnterForeground) mStoreScreenHooks.MTXStoreWillEnterForeground();
    CheckMTXController();
    if ((mCoreUserInfo->m_iHWID < 1 || IsDirectorAnswerStale()) && !mController->isHWIDReqInQ())
        mController->addState(CoreRequestKind::kGetDirectionByBundle, getNextRequestId());

    // The stop recorded on entering the background does not end the session that resumes; a
    // fresh session id starts with event 10004.
    if (mCoreUserInfo->m_EventsCounter && mCoreUserInfo->m_TrackingData) {
        mCoreUserInfo->m_TrackingData->Remove(std::to_string(kAppStopEvent) + "-1-" + mTrackingSessionId);
        SetTrackingCount(kAppStopEvent, 0);
    }
    CoreMainLog("Old MTX Session Id: " + mTrackingSessionId);
    NewTrackingSessionId();
    ResetTrackingStep();
    CoreMainLog("New MTX Session Id: " + mTrackingSessionId);
    LogTrackingEvent(10004, 0, Fdn::Value(), 0, Fdn::Value(), Fdn::Date::Now(mRunLoop.GetClock()));

    if (mCatalogueHooks.IsDMGShown && mCatalogueHooks.IsDMGShown() && mCatalogueHooks.ResumeDMG)
        mCatalogueHooks.ResumeDMG(0);
    mController->mFreeSpace = GetDownloadFreeSpace();
    if (IsNimbusInitialized()) {
        CoreMainLog("Entering foreground, AutoLogin Kappa.");
        StartAutoLogin();
    }
    mSignInWaitLeft.reset();
    if (IKAPPAUIMainViewController* root = GetKappaUIMainViewController(); root && root->isKAPPAUIShowing()) root->resume();
    mController->mAppInBackground = false;
    // Purchase callbacks that came while in the background run now, in order.
    if (mStoreObserver) mStoreObserver->resumeAfterBackground();
}

void SocialContext::ResumeCoreMain() {
    if (mpAttribution && !IsUserLoggingDisabled()) mpAttribution->Resume();
    if (mStoreScreenHooks.MTXStoreDidBecomeActive) mStoreScreenHooks.MTXStoreDidBecomeActive();
    ResumeMessages();
    if (mCatalogueHooks.IsDMGShown && mCatalogueHooks.IsDMGShown() && mCatalogueHooks.ActivateDMGWindow)
        mCatalogueHooks.ActivateDMGWindow();
    if (mKappaAccount) mKappaAccount->OnApplicationActive();
}

}  // namespace QZ::Social
