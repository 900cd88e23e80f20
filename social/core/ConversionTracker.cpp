/*
 * Sends one HTTP request that reports a goal and records success in the user defaults. The start
 * method checks that stored flag first, then the configured host, and keeps the connection in a
 * member until a delegate callback releases it. Only a finished load sets the flag, so after a
 * failure a later call can try again.
 */
#include "social/core/ConversionTracker.h"

#include "platform/foundation/FoundationContext.h"
#include "social/core/CoreText.h"
#include "social/core/SocialContext.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

std::string ConversionTracker::DefaultsKey() const {
    return mContext.Foundation()->MainBundle().ObjectForInfoDictionaryKey("CFBundleDisplayName").Describe() +
           "_QVIRegister";
}

void ConversionTracker::startConversionTrackerWithGoalId(const std::string& goalId) {
    Fdn::FoundationContext* foundation = mContext.Foundation();
    if (!foundation || foundation->Defaults().BoolForKey(DefaultsKey())) return;
    const Fdn::Value& host =
        foundation->MainBundle().ObjectForInfoDictionaryKey("SocialDeployment")["conversionHost"];
    // A deployment without a host, or with one that is not text, turns the report off without an
    // error to the caller.
    if (!host.IsString() || host.String().empty()) {
        mContext.CoreMainLog("No conversion host: the conversion is not reported");
        return;
    }
    Fdn::UrlRequest request;
    // Both values are encoded because a character such as & in them would otherwise split the
    // query.
    request.mUrl = "http://" + host.String() + "/handleConversion?goalid=" + stringURLEncode(goalId) +
                   "&auid=" + stringURLEncode(mContext.GetVeldDeviceId());
    trackingConn = foundation->Urls().Start(std::move(request), this);
    if (!trackingConn) mContext.CoreMainLog("Conversion tracking failed to start");
}

void ConversionTracker::didFinishLoading(Fdn::UrlConnection&) {
    mContext.Foundation()->Defaults().SetObject(DefaultsKey(), Fdn::Value(true));
    trackingConn.reset();
}

void ConversionTracker::didFailWithError(Fdn::UrlConnection&, const Fdn::UrlError& error) {
    mContext.CoreMainLog("Conversion tracking failed: " + error.mDescription);
    trackingConn.reset();
}

}  // namespace QZ::Social
