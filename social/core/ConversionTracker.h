#pragma once
// The one-shot conversion ping of an advertising goal: once it went through for this
// application (the user default "<display name>_QVIRegister"), it is never sent again. The host
// is the deployment's "conversionHost"; the endpoint's answer is not read.

#include <memory>
#include <string>

#include "platform/foundation/url/UrlConnection.h"

namespace QZ::Social {

class SocialContext;

class ConversionTracker final : public QZ::Platform::Foundation::UrlConnectionDelegate {
public:
    explicit ConversionTracker(SocialContext& context) : mContext(context) {}
    void startConversionTrackerWithGoalId(const std::string& goalId);

private:
    void didFinishLoading(QZ::Platform::Foundation::UrlConnection&) override;
    void didFailWithError(QZ::Platform::Foundation::UrlConnection&, const QZ::Platform::Foundation::UrlError& error) override;
    std::string DefaultsKey() const;

    SocialContext& mContext;
    std::unique_ptr<QZ::Platform::Foundation::UrlConnection> trackingConn;
};

}  // namespace QZ::Social
