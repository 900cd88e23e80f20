#pragma once
// The one-time guest login of the device at the catalogue service. The service's acceptance is
// kept in the keyed file "loggedIn" in Documents, after which logins do nothing. The guest
// password is a random secret made once per install and kept in the secret store; it travels
// only to an https base and is never logged.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/url/UrlConnection.h"

namespace QZ::Store {

class DMGCatalogue;

class DMGLogin final : public Platform::Foundation::UrlConnectionDelegate {
public:
    static constexpr const char* kFlagFile = "loggedIn";
    static constexpr const char* kSecretKey = "DMGGuestPassword";
    static constexpr size_t kMaxAnswerBytes = 64u << 10;

    explicit DMGLogin(DMGCatalogue& catalogue) : mCatalogue(catalogue) {}

    void sendLoginRequest(int32_t gameId);
    void saveLoginFlag();
    bool loadLoginFlag();
    // The install's guest secret, made and kept on first use; "" when it cannot be kept.
    std::string guestSecret();

    // Platform::Foundation::UrlConnectionDelegate
    void didReceiveResponse(Platform::Foundation::UrlConnection&, const Platform::Foundation::UrlResponse&) override;
    void didReceiveData(Platform::Foundation::UrlConnection&, const uint8_t* data, size_t size) override;
    void didFinishLoading(Platform::Foundation::UrlConnection&) override;
    void didFailWithError(Platform::Foundation::UrlConnection&, const Platform::Foundation::UrlError&) override;

private:
    DMGCatalogue& mCatalogue;
    std::unique_ptr<Platform::Foundation::UrlConnection> mConnection;
    Platform::Foundation::Bytes receivedData;
};

}  // namespace QZ::Store
