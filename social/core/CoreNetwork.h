#pragma once
// One sent request of the social core: a URL connection whose outcome becomes one answer record
// in the controller's responseQ (the answer text, the downloaded item's bytes, or a failure).
// The module's own services get the application's version and language in their query. Item
// downloads cut short resume by byte range from what arrived, up to five times.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/url/UrlConnection.h"
#include "platform/foundation/value/Value.h"
#include "social/core/ISocialCore.h"

namespace QZ::Social {

// One rule for what an HTTP answer says of its request, every kind alike (kNotFailed: an answer to
// read). Only the server's clear no is a refusal: a 4xx other than 401, 408 and 429, or a readable
// answer whose result code is below zero. "Try later" (401, 408, 429), a 5xx and an answer that
// cannot be read (a proxy's HTML page, a body that is not JSON) are no answer: the request may have
// been made, and what it carried (a payment) is kept for another try.
RequestEnd AnswerEnd(int32_t status, bool readable, int32_t resultCode);

class CoreController;
namespace Fdn = QZ::Platform::Foundation;

class CoreNetwork final : public Fdn::UrlConnectionDelegate {
public:
    static constexpr int32_t kMaxResumes = 5;
    // An answer above this fails the transfer.
    static constexpr size_t kMaxAnswerBytes = size_t(16) << 20;

    explicit CoreNetwork(CoreController& controller);
    ~CoreNetwork() override;
    CoreNetwork(const CoreNetwork&) = delete;
    CoreNetwork& operator=(const CoreNetwork&) = delete;

    // Both false when the platform refuses the connection.
    bool NetworkingURLPostRequest(const std::string& url, const Fdn::Bytes& body, const Fdn::Dictionary& headers,
                                  const std::string& method);
    bool NetworkingURLRequest(const std::string& url, const Fdn::Dictionary& headers, const std::string& method);
    // The URL with "appVer=" and "appLang=" in its query when it goes to one of the module's services.
    std::string addAppVersionToURL(const std::string& url) const;
    void CancelRequest();
    // Cuts a running transfer off as failed: its failure record goes to the answers.
    void Abort();
    bool IsRunning() const { return mConnection != nullptr; }

    // The failure record of a transfer that got no answer (a time-out, a cut, a 5xx).
    void ReportNoAnswer();
    // The failure record of a transfer whose connection never opened: the request never left.
    void ReportNotSent();

    int32_t startingByteIdx = 0;
    int32_t endingByteIdx = 0;
    bool resumingDownload = false;
    int32_t noofAttempts = 0;
    int32_t networkState = 0;
    int32_t requestId = 0;
    int32_t itemSellId = 0;
    int32_t moduleId = 0;
    int32_t moduleState = 0;
    std::optional<std::string> itemIdentifier;
    int32_t statusCode = 0;
    // A telemetry upload's store rows, handed on to its answer record.
    Fdn::Value uploadRows;
    // A purchase record's transaction, handed on to its answer record.
    Fdn::Value purchase;
    // What the request that waits for this one (a uid request's asker) does next, handed on to its
    // answer record, so two such waits never take each other's.
    int32_t returnState = 0;
    Fdn::Value returnParams;

private:
    void didReceiveResponse(Fdn::UrlConnection&, const Fdn::UrlResponse& response) override;
    void didReceiveData(Fdn::UrlConnection&, const uint8_t* data, size_t size) override;
    void didFinishLoading(Fdn::UrlConnection&) override;
    void didFailWithError(Fdn::UrlConnection&, const Fdn::UrlError& error) override;
    // The answer record of a 4xx: a refusal, as one by result code.
    void ReportRefusal();
    void handleConnectionErrorWithDescription(const std::string& description, const std::string& domain,
                                              const std::string& failure, bool notSent = false);
    bool Begin(const std::string& url, const std::optional<Fdn::Bytes>& body, const Fdn::Dictionary& headers,
               const std::string& method);
    bool IsDownload() const;
    bool IsDownloadContentType() const;
    Fdn::Dictionary BaseRecord(bool withSellId) const;
    // Ends the running connection (its delegate hears nothing more) and drops the received bytes.
    void Release();
    void Log(const std::string& line) const;

    CoreController& mController;
    std::unique_ptr<Fdn::UrlConnection> mConnection;
    Fdn::Bytes goReceivedData;
    std::string m_ReturnContentType;
    std::string m_LastRequestURL;
    bool mbOverLimit = false;
    // The server answered 401: no answer to the request, but a sign-in may make the next one good.
    bool mbUnauthorized = false;
};

}  // namespace QZ::Social
