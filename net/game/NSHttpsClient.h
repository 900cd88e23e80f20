#pragma once
// A small HTTPS client over libcurl, driven from the frame thread: a client is created for a URL
// and an id, given headers, a body and a method, and sent; NSHttpsClient::Poll advances every
// transfer without blocking and hands the finished clients of the process-wide table to the
// game's response handler. Server certificates and host names are checked against the system's
// authorities and the bundle's "MainBundle/cert.pem".
//
// Nothing in the program creates a client yet, so the game session's poll of every frame finds
// the table empty.

#include <cstddef>
#include <cstdint>
#include <map>
#include <string>
#include <unordered_map>
#include <vector>

class NSHttpsClient {
public:
    static constexpr int32_t kStatusSending = 0;
    static constexpr int32_t kStatusFinished = 1;
    static constexpr int32_t kStatusFailed = 2;  // handed over like a finished client; nothing sets it
    static constexpr int32_t kStatusCreated = 3;

    static constexpr int32_t kTimeoutSeconds = 60;
    static constexpr const char* kHttpErrorDomain = "HTTP";
    static constexpr const char* kUrlErrorDomain = "NSURLErrorDomain";
    static constexpr const char* kServerErrorText = "Server returned error :d";

    struct Error {
        std::string mDomain;
        int32_t mCode = 0;
        std::string mDescription;
    };
    using HeaderMap = std::map<std::string, std::string>;

    // A client for the URL: empty data, status created, message id 0, no error. Null when libcurl
    // cannot make a transfer.
    static NSHttpsClient* InitWithUrl(const char* url, int32_t requestId);

    // Adds a request header line "name: value"; texts with line breaks are refused.
    void SetHeader(const char* value, const char* name);
    void ObjSetHttpBody(const void* data, size_t length);
    void ObjSetHttpMethod(const char* method);
    // Status sending; the transfer starts and advances in Poll. False when it cannot start.
    bool SendRequest();
    // Ends the transfer and deletes the client.
    void ReleaseInternal();

    int32_t GetStatus() const { return mStatus; }
    int32_t GetRequestID() const { return mRequestId; }
    // The HTTP status code, or the error code of a failed connection.
    int32_t GetMessageID() const { return mMessageId; }
    const std::vector<uint8_t>& GetReceivedData() const { return mReceivedData; }
    // Header fields of the final response (null before one was received).
    const HeaderMap* GetResponseHeaders() const { return mbHasResponse ? &mResponseHeaders : nullptr; }
    // The failure of the connection, or null.
    const Error* GetResponseError() const { return mbHasError ? &mError : nullptr; }

    // Advances every transfer, then takes each finished client out of the table, hands it to the
    // response handler and releases it. Clients the handler adds are served by the next poll; one
    // it removes is not handed over after that.
    static void Poll();
    // True for response headers whose values must not be logged (cookies, credentials, keys).
    static bool IsSecretHeader(const char* name);
    // The bundle's localised text of a key, or null without one; the game session installs its
    // localisation. Null removes the source.
    using TextSource = const char* (*)(const char* key);
    static void SetTextSource(TextSource source);
    // The description of a refused status: the localised text of kServerErrorText (the key itself
    // without one) with its first "%d" replaced by the status.
    static std::string ServerErrorText(int32_t status);

    NSHttpsClient(const NSHttpsClient&) = delete;
    NSHttpsClient& operator=(const NSHttpsClient&) = delete;

private:
    struct Transfer;
    friend struct Transfer;

    NSHttpsClient() = default;
    ~NSHttpsClient();

    static void PumpTransfers();
    // Connection delegate steps.
    void DidReceiveResponse(int32_t statusCode);
    void DidFinishLoading();
    void DidFailWithError(const char* domain, int32_t code, const std::string& description);

    std::vector<uint8_t> mReceivedData;
    HeaderMap mResponseHeaders;
    bool mbHasResponse = false;
    Error mError;
    bool mbHasError = false;
    int32_t mRequestId = 0;
    int32_t mStatus = kStatusCreated;
    int32_t mMessageId = 0;
    // Tells a client from a later one under the same id (the poll's walk outlives handlers).
    uint64_t mSerial = 0;

    std::string mUrl;
    std::string mMethod = "GET";
    std::vector<uint8_t> mBody;
    bool mbHasBody = false;
    std::vector<std::string> mHeaderLines;
    HeaderMap mPendingHeaders;  // of the response being received
    Transfer* mpTransfer = nullptr;
};

// The process-wide table of clients by request id that NSHttpsClient::Poll serves; empty at start,
// emptied at exit.
std::unordered_map<int32_t, NSHttpsClient*>& HttpsClientTable();

// Receives each client the poll hands over: request id, status, message id, body (for status 2
// the error's description), body length and the response's header fields. Does nothing unless a
// handler is installed.
using HttpsClientResponseFunction = void (*)(int32_t requestId, int32_t status, int32_t messageId,
                                             const char* body, size_t length,
                                             const NSHttpsClient::HeaderMap& headers);
void HttpsClientResponseHandler(int32_t requestId, int32_t status, int32_t messageId, const char* body,
                                size_t length, const NSHttpsClient::HeaderMap& headers);
void SetHttpsClientResponseHandler(HttpsClientResponseFunction handler);
