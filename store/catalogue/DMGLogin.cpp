/*
 * Sends the device's guest login as one form POST and remembers the server's acceptance. A request
 * goes out only when no acceptance is stored, the address is https and a secret is available. The
 * connection's callbacks then record the status, gather the answer for the log and end the
 * attempt. Each way out of an attempt finishes by calling ReleaseDMGLogin on the catalogue, with
 * no member touched afterwards.
 */
#include "store/catalogue/DMGLogin.h"

#include <sys/random.h>

#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/url/UrlEscape.h"
#include "store/catalogue/DMGCatalogue.h"
#include "store/context/StoreContext.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;

namespace {

bool IsHttps(const std::string& url) {
    return url.size() > 8 && (url.compare(0, 8, "https://") == 0 || url.compare(0, 8, "HTTPS://") == 0);
}

}  // namespace

std::string DMGLogin::guestSecret() {
    Fdn::SecretStore& secrets = mCatalogue.Store().Foundation().Secrets();
    // An empty stored value counts as missing and a new secret is made.
    if (std::optional<std::string> kept = secrets.Get(kSecretKey); kept && !kept->empty()) return *kept;
    uint8_t random[16];
    // A failed or short read gives "", which sendLoginRequest takes as a reason not to send.
    if (getrandom(random, sizeof random, 0) != ssize_t(sizeof random)) return "";
    static const char kHex[] = "0123456789abcdef";
    std::string secret;
    // High half first: 0x3f becomes "3f", so 16 bytes give 32 characters.
    for (uint8_t byte : random) secret += {kHex[byte >> 4], kHex[byte & 15]};
    // A secret that cannot be kept would change with every login: none is sent instead.
    return secrets.Set(kSecretKey, secret) ? secret : "";
}

void DMGLogin::sendLoginRequest(int32_t gameId) {
    StoreContext& store = mCatalogue.Store();
    if (loadLoginFlag()) return mCatalogue.ReleaseDMGLogin();
    const std::string url = mCatalogue.serverAddress() + "/vantor-rest/auth/login";
    store.DebugLog("DMGLogin: URL: " + url);
    // The password is a secret: it goes to an https base only.
    const std::string password = IsHttps(url) ? guestSecret() : "";
    if (password.empty()) {
        store.DebugLog("DMGLogin: Connection Fail -- no secure base or no guest secret");
        return mCatalogue.ReleaseDMGLogin();
    }
    // Encoding keeps an "&" or "=" inside a value from splitting the form.
    const std::string body = "socialid=" + Fdn::PercentEncodeValue(store.Core().GetVeldDeviceId()) +
                             "&password=" + Fdn::PercentEncodeValue(password) +
                             "&networkname=apple&screenname=guest&gameid=" + std::to_string(gameId) +
                             "&clienttype=iphone";
    Fdn::UrlRequest request;
    request.mUrl = url;
    request.mMethod = "POST";
    request.mHeaders = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.mBody = Fdn::Bytes(body.begin(), body.end());
    request.mTimeoutSeconds = 120;
    mConnection = store.Foundation().Urls().Start(std::move(request), this);
    if (!mConnection) {
        store.DebugLog("DMGLogin: Connection Fail -- the request could not start");
        return mCatalogue.ReleaseDMGLogin();
    }
    receivedData.clear();
}

void DMGLogin::didReceiveResponse(Fdn::UrlConnection&, const Fdn::UrlResponse& response) {
    mCatalogue.Store().DebugLog("DMGLogin: Http Response Code: " + std::to_string(response.mStatusCode));
    // The status alone decides, before the body arrives: a connection lost after a 200 still
    // leaves the flag saved.
    if (response.mStatusCode == 200) saveLoginFlag();
    receivedData.clear();
}

void DMGLogin::didReceiveData(Fdn::UrlConnection&, const uint8_t* data, size_t size) {
    // Only the log reads the answer: what is past the cap is dropped.
    const size_t room = kMaxAnswerBytes - std::min(kMaxAnswerBytes, receivedData.size());
    // With 65000 bytes held, room is 536, so a 1000-byte chunk adds 536. The inner min keeps the
    // unsigned subtraction from wrapping.
    receivedData.insert(receivedData.end(), data, data + std::min(room, size));
}

void DMGLogin::didFinishLoading(Fdn::UrlConnection&) {
    mCatalogue.Store().DebugLog("DMGLogin: Done Connection: " + std::string(receivedData.begin(), receivedData.end()));
    receivedData.clear();
    mCatalogue.ReleaseDMGLogin();
}

void DMGLogin::didFailWithError(Fdn::UrlConnection&, const Fdn::UrlError& error) {
    mCatalogue.Store().DebugLog("DMGLogin: Connection Fail -- " + error.mDescription);
    receivedData.clear();
    mCatalogue.ReleaseDMGLogin();
}

void DMGLogin::saveLoginFlag() {
    const Fdn::Result<Fdn::Bytes> archive = Fdn::ArchiveRootObject(Fdn::Value(std::to_string(1)));
    if (archive.Ok() && !archive.value.empty()) mCatalogue.Store().Core().SaveDataForKey(archive.value, kFlagFile, false);
}

// Only presence counts; the archived "1" is never decoded.
bool DMGLogin::loadLoginFlag() {
    const std::optional<Fdn::Bytes> flag = mCatalogue.Store().Core().LoadDataForKey(kFlagFile, false);
    return flag && !flag->empty();
}

}  // namespace QZ::Store
