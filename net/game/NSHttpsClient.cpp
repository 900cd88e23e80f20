/*
 * Runs HTTP requests on libcurl's multi interface, so one thread can advance many transfers
 * without waiting for them. The setters only store what SendRequest later turns into curl options,
 * and the libcurl callbacks gather header fields and body in the client. Poll first lets
 * PumpTransfers move bytes and settle ended transfers, then passes the finished clients in the
 * table to the response handler. InitWithUrl does not enter a client in that table: one left out
 * is still advanced, but not handed over. The multi handle, the table and the serial counter are
 * shared without a lock, so calls belong on one thread.
 */
#include "net/game/NSHttpsClient.h"

#include <curl/curl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <utility>
#include <vector>

#include "core/io/PathString.h"
#include "core/io/Volume.h"
#include "core/runtime/Printf.h"

namespace {

HttpsClientResponseFunction gResponseHandler = nullptr;
NSHttpsClient::TextSource gTextSource = nullptr;

// libcurl's multi handle and the client table, torn down at exit (table first).
struct HttpsGlobals {
    // Made by the first call of Multi(); code that reads the member directly must cope with null
    // or run after such a call.
    CURLM* mpMulti = nullptr;
    bool mbCurlReady = false;
    std::unordered_map<int32_t, NSHttpsClient*> mTable;
    uint64_t mLastSerial = 0;  // of the last client made

    ~HttpsGlobals();
    CURLM* Multi() {
        // Both steps are tried again on the next call if they failed, so one failure does not shut
        // the client off for the rest of the run.
        if (!mbCurlReady) mbCurlReady = curl_global_init(CURL_GLOBAL_DEFAULT) == CURLE_OK;
        if (mbCurlReady && !mpMulti) mpMulti = curl_multi_init();
        return mpMulti;
    }
};

HttpsGlobals& Globals() {
    // Built on first use, so the table can be reached during the start-up of other files;
    // destroyed at exit.
    static HttpsGlobals globals;
    return globals;
}

bool HasLineBreak(const char* text) { return strpbrk(text, "\r\n") != nullptr; }

// An error of a failed connection in the platform's URL error codes.
int32_t UrlErrorCode(CURLcode code) {
    switch (code) {
        case CURLE_UNSUPPORTED_PROTOCOL: return -1002;  // unsupported URL
        case CURLE_URL_MALFORMAT: return -1000;         // bad URL
        case CURLE_OPERATION_TIMEDOUT: return -1001;    // timed out
        case CURLE_COULDNT_RESOLVE_HOST: return -1003;  // cannot find host
        case CURLE_COULDNT_CONNECT: return -1004;       // cannot connect to host
        // No answer at all and a break in either direction are one platform error, a lost
        // connection.
        case CURLE_GOT_NOTHING:
        case CURLE_RECV_ERROR:
        case CURLE_SEND_ERROR: return -1005;  // network connection lost
        // Reached when a redirect goes past the CURLOPT_MAXREDIRS limit that SendRequest sets.
        case CURLE_TOO_MANY_REDIRECTS: return -1007;
        case CURLE_PEER_FAILED_VERIFICATION: return -1202;  // server certificate untrusted
        case CURLE_SSL_CONNECT_ERROR: return -1200;         // secure connection failed
        default: return -1;                                 // unknown
    }
}

}  // namespace

// One running request's libcurl state. The client owns it from SendRequest until PumpTransfers
// settles it or the client is deleted, and mpOwner points back without owning.
struct NSHttpsClient::Transfer {
    CURL* mpEasy = nullptr;
    curl_slist* mpHeaders = nullptr;
    NSHttpsClient* mpOwner = nullptr;
    int32_t mRefusedStatus = 0;  // a status of 400 or more ended the transfer

    ~Transfer() {
        if (mpEasy) {
            // The easy handle must leave the multi handle before it is cleaned up. The header list
            // goes last, because libcurl uses the list itself and keeps no copy.
            if (CURLM* multi = Globals().mpMulti) curl_multi_remove_handle(multi, mpEasy);
            curl_easy_cleanup(mpEasy);
        }
        curl_slist_free_all(mpHeaders);
    }

    static size_t OnHeader(char* data, size_t size, size_t count, void* context);
    static size_t OnData(char* data, size_t size, size_t count, void* context);
};

HttpsGlobals::~HttpsGlobals() {
    // Deleting a client with a running transfer reaches ~Transfer, which still needs mpMulti
    // through Globals(). Clients therefore go before the multi handle, and libcurl's global state
    // goes after everything made from it.
    for (auto& [id, client] : mTable) client->ReleaseInternal();
    mTable.clear();
    if (mpMulti) curl_multi_cleanup(mpMulti);
    if (mbCurlReady) curl_global_cleanup();
}

std::unordered_map<int32_t, NSHttpsClient*>& HttpsClientTable() { return Globals().mTable; }

void SetHttpsClientResponseHandler(HttpsClientResponseFunction handler) { gResponseHandler = handler; }

void HttpsClientResponseHandler(int32_t requestId, int32_t status, int32_t messageId, const char* body,
                                size_t length, const NSHttpsClient::HeaderMap& headers) {
    if (gResponseHandler) gResponseHandler(requestId, status, messageId, body, length, headers);
}

NSHttpsClient* NSHttpsClient::InitWithUrl(const char* url, int32_t requestId) {
    // Multi() is called for its effect as well: it starts libcurl, so a returned client can count
    // on a multi handle.
    if (!url || !Globals().Multi()) return nullptr;
    NSHttpsClient* client = new NSHttpsClient();
    client->mUrl = url;
    client->mRequestId = requestId;
    // Serials start at 1 and are not reused, so two clients under the same request id can still be
    // told apart.
    client->mSerial = ++Globals().mLastSerial;
    return client;
}

// Deleting a client in mid-transfer cancels the transfer, so no callback can reach the dead client
// afterwards.
NSHttpsClient::~NSHttpsClient() { delete mpTransfer; }

void NSHttpsClient::SetHeader(const char* value, const char* name) {
    // A line break would end the header line early and start another one, and a colon in the name
    // would move the point where name and value part. An empty value passes; a refused header is
    // dropped silently.
    if (!value || !name || !*name || HasLineBreak(value) || HasLineBreak(name) || strchr(name, ':')) return;
    // Lines are added, not replaced: setting the same name twice sends it twice.
    mHeaderLines.push_back(std::string(name) + ": " + value);
}

void NSHttpsClient::ObjSetHttpBody(const void* data, size_t length) {
    const uint8_t* bytes = static_cast<const uint8_t*>(data);
    mBody.assign(bytes, bytes + (bytes ? length : 0));
    // A non-null pointer with length 0 still counts as a body, an empty one; only null means no
    // body, and it also drops one set earlier.
    mbHasBody = bytes != nullptr;
}

// Takes ASCII letters only, since the text goes into the request line as it stands. A refused
// method leaves the earlier one in place: after "GET x" the default "GET" still holds.
void NSHttpsClient::ObjSetHttpMethod(const char* method) {
    if (!method || !*method) return;
    for (const char* c = method; *c; ++c)
        if (!((*c >= 'A' && *c <= 'Z') || (*c >= 'a' && *c <= 'z'))) return;
    mMethod = method;
}

bool NSHttpsClient::SendRequest() {
    // One transfer at a time: a second call while the first is running changes nothing and returns
    // false.
    if (mpTransfer || !Globals().Multi()) return false;
    mStatus = kStatusSending;
    Transfer* transfer = new Transfer();
    transfer->mpOwner = this;
    CURL* easy = transfer->mpEasy = curl_easy_init();
    if (!easy) {
        delete transfer;
        return false;
    }
    // The client owns the transfer from here on, so later exits must not delete it themselves.
    mpTransfer = transfer;
    curl_easy_setopt(easy, CURLOPT_URL, mUrl.c_str());
    // PumpTransfers gets only the easy handle back from libcurl and finds the transfer, and
    // through it the client, by this pointer.
    curl_easy_setopt(easy, CURLOPT_PRIVATE, transfer);
    // Keeps libcurl from using signals for its time-outs, which would disturb a program with
    // several threads.
    curl_easy_setopt(easy, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(easy, CURLOPT_PROTOCOLS_STR, "http,https");
    // A redirect never leaves TLS: it would carry the request's headers in the clear.
    curl_easy_setopt(easy, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(easy, CURLOPT_FOLLOWLOCATION, 1L);
    curl_easy_setopt(easy, CURLOPT_MAXREDIRS, 16L);
    // Checks the certificate chain; the value 2 on the next option also requires the certificate
    // to match the host name.
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(easy, CURLOPT_SSL_VERIFYHOST, 2L);
    // The bundle's authorities beside the system's.
    QZ::IO::PathString caFile;
    QZ::IO::GetResourcePath(caFile);
    caFile += "MainBundle/cert.pem";
    // Only a regular file: opening a FIFO named like it would wait for a writer for ever.
    struct stat info;
    if (::stat(caFile.c_str(), &info) == 0 && S_ISREG(info.st_mode) && ::access(caFile.c_str(), R_OK) == 0) {
        // libcurl copies string options, so the local path may go out of scope while the transfer
        // runs. Without a usable file both options keep libcurl's defaults.
        curl_easy_setopt(easy, CURLOPT_CAINFO, caFile.c_str());
        curl_easy_setopt(easy, CURLOPT_CAPATH, "/etc/ssl/certs");
    }
    // The time-out is one of inactivity: connecting, or no byte for that long.
    curl_easy_setopt(easy, CURLOPT_CONNECTTIMEOUT, long(kTimeoutSeconds));
    // Under 1 byte per second for 60 seconds ends the transfer with CURLE_OPERATION_TIMEDOUT,
    // reported as -1001. A long download that keeps moving is not cut off.
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_LIMIT, 1L);
    curl_easy_setopt(easy, CURLOPT_LOW_SPEED_TIME, long(kTimeoutSeconds));
    curl_easy_setopt(easy, CURLOPT_HEADERFUNCTION, &Transfer::OnHeader);
    curl_easy_setopt(easy, CURLOPT_HEADERDATA, transfer);
    curl_easy_setopt(easy, CURLOPT_WRITEFUNCTION, &Transfer::OnData);
    curl_easy_setopt(easy, CURLOPT_WRITEDATA, transfer);
    // The list hangs on the transfer rather than on this function, because libcurl reads it while
    // the request is being sent.
    for (const std::string& line : mHeaderLines) transfer->mpHeaders = curl_slist_append(transfer->mpHeaders, line.c_str());
    if (transfer->mpHeaders) curl_easy_setopt(easy, CURLOPT_HTTPHEADER, transfer->mpHeaders);
    if (mMethod == "HEAD") {
        // Tells libcurl to expect no body in the answer; with a mere custom method name it would
        // wait for the bytes that Content-Length announces. A stored request body is not sent with
        // HEAD.
        curl_easy_setopt(easy, CURLOPT_NOBODY, 1L);
    } else if (mbHasBody) {
        // The size must come before COPYPOSTFIELDS, which copies that many bytes at once; without
        // it the body would be measured as a C string and end at its first zero byte.
        curl_easy_setopt(easy, CURLOPT_POSTFIELDSIZE_LARGE, curl_off_t(mBody.size()));
        // An empty vector may give a null pointer, so the empty text stands in and the request
        // still carries a body of length 0.
        curl_easy_setopt(easy, CURLOPT_COPYPOSTFIELDS, mBody.empty() ? "" : reinterpret_cast<const char*>(mBody.data()));
        // Post fields already make the request a POST; another method only replaces the word in
        // the request line. A body with the default method therefore goes out as a GET with a
        // body.
        if (mMethod != "POST") curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, mMethod.c_str());
    } else if (mMethod != "GET") {
        curl_easy_setopt(easy, CURLOPT_CUSTOMREQUEST, mMethod.c_str());
    }
    // Only registers the transfer: the bytes move in curl_multi_perform, called by PumpTransfers.
    if (curl_multi_add_handle(Globals().mpMulti, easy) != CURLM_OK) {
        DidFailWithError(kUrlErrorDomain, -1, "the transfer could not start");
        return false;
    }
    return true;
}

// libcurl calls this once for each complete header line, terminator included, and for the blank
// line that closes a header. The data has no terminating NUL, so only the length bounds it.
size_t NSHttpsClient::Transfer::OnHeader(char* data, size_t size, size_t count, void* context) {
    Transfer* transfer = static_cast<Transfer*>(context);
    NSHttpsClient* client = transfer->mpOwner;
    const size_t length = size * count;
    std::string line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.pop_back();
    if (line.compare(0, 5, "HTTP/") == 0) {  // a new response (after a redirect or a 1xx)
        // Drops the fields of the response before, so that at the end only those of the final one
        // are left.
        client->mPendingHeaders.clear();
    } else if (line.empty()) {  // the end of a response's header
        long code = 0;
        curl_easy_getinfo(transfer->mpEasy, CURLINFO_RESPONSE_CODE, &code);
        if (code >= 400) {
            transfer->mRefusedStatus = int32_t(code);
            // A count other than the one received makes libcurl stop with a write error. The body
            // of a refused answer is thus not gathered, and mRefusedStatus tells PumpTransfers the
            // real cause.
            return 0;  // cancels the transfer
        }
    } else if (const size_t colon = line.find(':'); colon != std::string::npos) {
        // Only the first colon parts name and value: "Date: 10:30" gives "Date" and "10:30".
        std::string name = line.substr(0, colon);
        const size_t start = line.find_first_not_of(" \t", colon + 1);
        std::string value = start == std::string::npos ? std::string() : line.substr(start);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.pop_back();
        // Repeated fields are joined in order of arrival: "a" and then "b" under one name become
        // "a, b". Names keep the case they came in, so "Vary" and "vary" would be two entries.
        std::string& field = client->mPendingHeaders[name];
        field = field.empty() ? value : field + ", " + value;
    }
    return length;
}

size_t NSHttpsClient::Transfer::OnData(char* data, size_t size, size_t count, void* context) {
    Transfer* transfer = static_cast<Transfer*>(context);
    std::vector<uint8_t>& received = transfer->mpOwner->mReceivedData;
    // The body arrives in pieces of any size, which are appended in order. The return value must
    // equal the bytes offered, or libcurl ends the transfer.
    received.insert(received.end(), data, data + size * count);
    return size * count;
}

void NSHttpsClient::DidReceiveResponse(int32_t statusCode) {
    // Called after the transfer has ended, when the pending fields are those of the last response.
    mResponseHeaders = mPendingHeaders;
    mbHasResponse = true;
    if (statusCode > 0) mMessageId = statusCode;
}

void NSHttpsClient::DidFinishLoading() { mStatus = kStatusFinished; }

void NSHttpsClient::DidFailWithError(const char* domain, int32_t code, const std::string& description) {
    // The message id shares one field between HTTP statuses and connection errors, such as 404 and
    // -1003; the error's domain tells which kind it is.
    mMessageId = code;
    mError = Error{domain, code, description};
    mbHasError = true;
}

// Advances all transfers and settles the ended ones. No response handler runs in here, so clients
// cannot vanish during the loop.
void NSHttpsClient::PumpTransfers() {
    CURLM* multi = Globals().mpMulti;
    if (!multi) return;
    int running = 0;
    curl_multi_perform(multi, &running);
    int left = 0;
    while (CURLMsg* message = curl_multi_info_read(multi, &left)) {
        if (message->msg != CURLMSG_DONE) continue;
        Transfer* transfer = nullptr;
        curl_easy_getinfo(message->easy_handle, CURLINFO_PRIVATE, reinterpret_cast<char**>(&transfer));
        if (!transfer) continue;
        NSHttpsClient* client = transfer->mpOwner;
        // Copied now, because the message is no longer valid once the transfer's destructor
        // removes the handle from the multi handle.
        const CURLcode result = message->data.result;
        // Tested before the result: a refused status ended as a write error, which would otherwise
        // be reported as the unknown error -1.
        if (transfer->mRefusedStatus) {
            client->DidReceiveResponse(transfer->mRefusedStatus);
            client->DidFailWithError(kHttpErrorDomain, transfer->mRefusedStatus, ServerErrorText(transfer->mRefusedStatus));
        } else if (result == CURLE_OK) {
            long code = 0;
            curl_easy_getinfo(transfer->mpEasy, CURLINFO_RESPONSE_CODE, &code);
            client->DidReceiveResponse(int32_t(code));
            client->DidFinishLoading();
        } else {
            client->DidFailWithError(kUrlErrorDomain, UrlErrorCode(result), curl_easy_strerror(result));
        }
        // The connection is released; the client keeps its results.
        delete transfer;
        // Keeps the client's destructor from deleting the transfer a second time.
        client->mpTransfer = nullptr;
    }
}

void NSHttpsClient::ReleaseInternal() { delete this; }

void NSHttpsClient::SetTextSource(TextSource source) { gTextSource = source; }

std::string NSHttpsClient::ServerErrorText(int32_t status) {
    const char* localised = gTextSource ? gTextSource(kServerErrorText) : nullptr;
    // The source's text is copied at once, so its pointer need not stay valid after this line.
    std::string text = localised ? localised : kServerErrorText;
    // The text comes from a file: it is never used as a format, only its "%d" is filled in.
    if (const size_t at = text.find("%d"); at != std::string::npos) text.replace(at, 2, std::to_string(status));
    return text;
}

bool NSHttpsClient::IsSecretHeader(const char* name) {
    // Cookies, credentials and anything named like a session, token or key never reach the log.
    static const char* const kExact[] = {"set-cookie", "cookie", "authorization", "proxy-authorization"};
    // Matched anywhere in the lowercased name, so "X-Auth-Token" is hidden, and so is a harmless
    // "X-Monkey" because of "key". The list prefers hiding too much to showing a secret.
    static const char* const kParts[] = {"session", "token", "key", "auth", "secret", "password"};
    std::string lower(name ? name : "");
    for (char& c : lower) c = char((c >= 'A' && c <= 'Z') ? c + 32 : c);
    for (const char* exact : kExact)
        if (lower == exact) return true;
    for (const char* part : kParts)
        if (lower.find(part) != std::string::npos) return true;
    return false;
}

void NSHttpsClient::Poll() {
    PumpTransfers();
    auto& table = Globals().mTable;
    // A response handler may add clients to the table or remove (and release) them, or poll
    // again: the walk goes over the finished clients as they stood, each handed over only while
    // the same client is still in the table. A client added meanwhile waits for the next poll.
    std::vector<std::pair<int32_t, uint64_t>> finished;
    // Only ids and serials are noted, no pointers, since a handler may delete a client that is
    // still waiting its turn.
    for (const auto& [id, client] : table)
        if (client && (client->mStatus == kStatusFinished || client->mStatus == kStatusFailed))
            finished.emplace_back(id, client->mSerial);
    for (const auto& [id, serial] : finished) {
        const auto found = table.find(id);
        // The serial catches an id that was released and reused by an earlier handler in this
        // walk: the id is found, but it belongs to a newer client.
        if (found == table.end() || !found->second || found->second->mSerial != serial) continue;
        NSHttpsClient* client = found->second;
        // Out of the table before the handler runs: the handler cannot release it under the poll,
        // and may reuse its id.
        table.erase(found);
        // Gives the handler an empty map to refer to when no response was received.
        static const HeaderMap kNoHeaders;
        const HeaderMap& headers = client->mbHasResponse ? client->mResponseHeaders : kNoHeaders;
        if (client->mStatus == kStatusFailed) {
            for (const auto& [name, value] : headers)
                QZ::StdC::Printf("keyToInsert: %s\nvalueToInsert: %s\n", name.c_str(),
                                 IsSecretHeader(name.c_str()) ? "(hidden)" : value.c_str());
            const std::string& text = client->mError.mDescription;
            HttpsClientResponseHandler(client->mRequestId, client->mStatus, client->mMessageId, text.c_str(),
                                       text.size(), headers);
        } else {
            HttpsClientResponseHandler(client->mRequestId, client->mStatus, client->mMessageId,
                                       reinterpret_cast<const char*>(client->mReceivedData.data()),
                                       client->mReceivedData.size(), headers);
        }
        // The body and headers passed to the handler point into this client, so it is deleted only
        // now; a handler that wants to keep them must copy them.
        client->ReleaseInternal();
    }
}
