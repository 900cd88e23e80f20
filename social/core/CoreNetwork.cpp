/*
 * Sends web requests for the controller and turns each end it reports into a record handed to
 * AppendResponse. Both NetworkingURL calls lead to Begin, which starts the connection; the
 * connection's callbacks then gather bytes in goReceivedData until didFinishLoading or the error
 * handler builds the record and calls Release. A broken item download may start again from inside
 * the error handler, with the bytes so far kept in the controller's mDownload, so they outlive the
 * connection. The request's ids and state must stay in place until its record is built, since
 * BaseRecord copies them at the end.
 */
#include "social/core/CoreNetwork.h"

#include <utility>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/url/UrlEscape.h"
#include "platform/foundation/value/ValueJson.h"
#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"

namespace QZ::Social {

namespace {

// Narrows a half-open range from both ends, so a body of blanks only gives an empty string, and "
// {}\n" gives "{}".
std::string Trimmed(const Fdn::Bytes& bytes) {
    size_t begin = 0, end = bytes.size();
    const auto blank = [](uint8_t c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\v' || c == '\f'; };
    while (begin < end && blank(bytes[begin])) ++begin;
    while (end > begin && blank(bytes[end - 1])) --end;
    return std::string(bytes.begin() + std::ptrdiff_t(begin), bytes.begin() + std::ptrdiff_t(end));
}

}  // namespace

CoreNetwork::CoreNetwork(CoreController& controller) : mController(controller) {}

CoreNetwork::~CoreNetwork() = default;

void CoreNetwork::Log(const std::string& line) const { mController.Context().CoreMainLog(line); }

bool CoreNetwork::IsDownload() const { return networkState == int32_t(CoreRequestKind::kDownloadItem); }

// The match is exact. Bytes are kept for a resume only under these types, so an error page in text
// or JSON is not joined to an item.
bool CoreNetwork::IsDownloadContentType() const {
    return m_ReturnContentType == "application/zip" || m_ReturnContentType == "application/binary" ||
           m_ReturnContentType == "application/octet-stream";
}

// A method other than exactly "PUT" goes out as "POST", the empty one included.
bool CoreNetwork::NetworkingURLPostRequest(const std::string& url, const Fdn::Bytes& body, const Fdn::Dictionary& headers,
                                           const std::string& method) {
    return Begin(addAppVersionToURL(url), body, headers, method == "PUT" ? "PUT" : "POST");
}

bool CoreNetwork::NetworkingURLRequest(const std::string& url, const Fdn::Dictionary& headers, const std::string& method) {
    const std::string full = addAppVersionToURL(url);
    // Kept with the version pair already in it: a resume hands this straight to Begin, and going
    // through addAppVersionToURL again would add the pair twice.
    m_LastRequestURL = full;
    return Begin(full, std::nullopt, headers, method.empty() ? "GET" : method);
}

// Returns true only when a connection was started. On false no record has been queued, so the
// caller has to deal with the failure itself.
bool CoreNetwork::Begin(const std::string& url, const std::optional<Fdn::Bytes>& body, const Fdn::Dictionary& headers,
                        const std::string& method) {
    SocialContext& context = mController.Context();
    Fdn::UrlRequest request;
    request.mUrl = Fdn::EscapeUrl(url);
    request.mMethod = method;
    request.mTimeoutSeconds = mController.dTransferLimit;
    request.mBody = body;

    Log("*************************Sending Request: Begin********************");
    Log("REQUEST ID: " + std::to_string(requestId));
    // The encrypted-token request carries the uid and device hash as "udid": never logged.
    std::string shown = url;
    // The value runs from just after "&udid=" (six characters) to the next '&', or to the end if
    // none follows. Only the log's copy is masked; the request was built from url itself.
    if (shown.find("/getEncryptedToken?") != std::string::npos)
        if (const size_t at = shown.find("&udid="); at != std::string::npos)
            shown.replace(at + 6, shown.find('&', at + 6) == std::string::npos ? std::string::npos
                                                                             : shown.find('&', at + 6) - at - 6,
                          Fdn::Log::kMask);
    Log("URL: " + shown);
    Log(body ? "TYPE: POST" : "TYPE: " + method);
    Log("HEADERS: ");
    for (const auto& [name, value] : headers.Entries()) {
        Log("KEY: " + name.ToText() + " :: VALUE: " + value.Describe());
        request.mHeaders.emplace_back(name.ToText(), value.Describe());
    }
    if (body) Log("BODY: " + std::string(body->begin(), body->end()));
    Log("*************************Sending Request: End********************");
    // The range counts bytes from zero, so with 1000 bytes already held the first one missing is
    // number 1000, and startingByteIdx is the held size as it stands.
    if (!body && startingByteIdx > 0)
        request.mHeaders.emplace_back("Range",
                                      "bytes=" + std::to_string(startingByteIdx) + "-" + std::to_string(endingByteIdx));

    // Set ahead of the checks below, so a request that goes nowhere changes both fields too.
    mController.requestStartTime = mController.Now();
    mController.bReceivedResponse = false;
    // A base the director has not named yet, or no URL at all, goes nowhere.
    auto* foundation = context.Foundation();
    if (!foundation || url.empty() || url.rfind(kPlaceholderBase, 0) == 0) return false;
    mConnection = foundation->Urls().Start(std::move(request), this);
    if (!mConnection) return false;
    goReceivedData.clear();
    // Left set, this would bar the new request from resuming after a break.
    mbOverLimit = false;
    return true;
}

std::string CoreNetwork::addAppVersionToURL(const std::string& url) const {
    const ServiceBases& bases = mController.mBases;
    bool ours = false;
    // An unset base is skipped because find with an empty string succeeds on every URL, which
    // would make all of them count as ours.
    for (const std::string* base : {&bases.mProduct, &bases.mDrm, &bases.mZ2e, &bases.mTracking, &bases.mUser,
                                    &bases.mTempest, &bases.mDirector})
        ours = ours || (!base->empty() && url.find(*base) != std::string::npos);
    if (!ours) return url;
    const auto& user = mController.Context().GetCoreUserInfo();
    // A missing user or a missing field still yields a parameter, with the escaped text "(null)"
    // as its value.
    const auto text = [](const OptText& value) { return stringURLEncode(value ? *value : std::string("(null)")); };
    const std::string version = user ? text(user->m_AppVersion) : text(std::nullopt);
    const std::string language = user ? text(user->m_LangCode) : text(std::nullopt);
    const std::string pair = "appVer=" + version + "&appLang=" + language;

    const size_t fragment = url.find('#');
    const size_t question = url.find('?');
    // With no '#', fragment is npos, the largest size_t, so the comparison with question still
    // holds. A '?' with nothing behind it does not count as a query.
    const bool hasQuery = question != std::string::npos && question < fragment && question + 1 < url.size() &&
                          url[question + 1] != '#';
    std::string out = url;
    // The pair goes in front of the existing parameters: "h/p?a=1" becomes
    // "h/p?appVer=2&appLang=en&a=1".
    if (hasQuery) return out.insert(question + 1, pair + "&");
    const std::string insert = (question != std::string::npos ? "&" + pair + "&" : "?" + pair);
    // What follows '#' is not sent to a server, so the pair has to stand before it: "h/p#top"
    // becomes "h/p?appVer=2&appLang=en#top".
    return out.insert(fragment == std::string::npos ? out.size() : fragment, insert);
}

// Copies the request's identity into the record as text, so the reader can match the answer to its
// request. Null values are left out rather than stored, so a reader must expect those keys to be
// absent.
Fdn::Dictionary CoreNetwork::BaseRecord(bool withSellId) const {
    Fdn::Dictionary record;
    record.Set("state", std::to_string(networkState));
    record.Set("requestId", std::to_string(requestId));
    record.Set("moduleId", std::to_string(moduleId));
    record.Set("moduleState", std::to_string(moduleState));
    if (withSellId) record.Set("itemSellId", std::to_string(itemSellId));
    if (!uploadRows.IsNull()) record.Set("uploadRows", uploadRows);
    if (!purchase.IsNull()) record.Set("purchase", purchase);
    record.Set("returnState", std::to_string(returnState));
    if (!returnParams.IsNull()) record.Set("returnParams", returnParams);
    return record;
}

// Call it after the record is built, since it drops the bytes the record is made from. It leaves
// the controller's partial download alone, and a null mConnection afterwards marks this object as
// idle for Abort and CancelRequest.
void CoreNetwork::Release() {
    mConnection.reset();
    goReceivedData.clear();
}

void CoreNetwork::didReceiveResponse(Fdn::UrlConnection&, const Fdn::UrlResponse& response) {
    Log("Request ID: " + std::to_string(requestId));
    Log("Response MIME Type: " + response.mMimeType);
    Log("Response Status Code: " + std::to_string(response.mStatusCode));
    statusCode = response.mStatusCode;
    mController.bReceivedResponse = true;
    m_ReturnContentType = response.mMimeType;
    goReceivedData.clear();
}

void CoreNetwork::didReceiveData(Fdn::UrlConnection&, const uint8_t* data, size_t size) {
    goReceivedData.insert(goReceivedData.end(), data, data + size);
    // Counts this connection's bytes only; those saved from earlier attempts are in mBuffer.
    mController.mDownload.mReceivedBytes = goReceivedData.size();
    // An item never grows past its pack size, nor an answer past 16 MiB.
    size_t limit = kMaxAnswerBytes;
    size_t total = goReceivedData.size();
    if (IsDownload() && IsDownloadContentType()) {
        const int32_t packSize = mController.Context().GetItemPackSize(itemSellId);
        // An unknown pack size (zero or less) leaves the general limit in force.
        if (packSize > 0) limit = size_t(packSize);
        // Saved bytes count towards the item: with a pack size of 1000 and 700 saved, the 301st
        // new byte is over the limit.
        if (resumingDownload && mController.mDownload.mBuffer) total += mController.mDownload.mBuffer->size();
    }
    if (total <= limit) return;
    // Must be set before the handler runs, which would otherwise save these bytes and ask for
    // more.
    mbOverLimit = true;
    handleConnectionErrorWithDescription("The answer is longer than allowed", Fdn::UrlError::kDomain, "");
}

// The order of the tests matters: 401, 408 and 429 are taken out before the rest of the 4xx become
// refusals. So 503 and 429 give kNoAnswer, 404 gives kRefused, and a readable 200 is judged by its
// code, where -5 is a refusal and 0 is not.
RequestEnd AnswerEnd(int32_t status, bool readable, int32_t resultCode) {
    if (status > 499 || status == 401 || status == 408 || status == 429) return RequestEnd::kNoAnswer;
    if (status > 399) return RequestEnd::kRefused;
    if (!readable) return RequestEnd::kNoAnswer;
    return resultCode < 0 ? RequestEnd::kRefused : RequestEnd::kNotFailed;
}

void CoreNetwork::didFinishLoading(Fdn::UrlConnection&) {
    // The body is read later, by the kind's answer handling.
    switch (AnswerEnd(statusCode, true, 0)) {
    case RequestEnd::kNoAnswer:
        // Remembered here because the record is built further on, in ReportNoAnswer, which reads
        // and clears it.
        mbUnauthorized = statusCode == 401;
        return handleConnectionErrorWithDescription(std::to_string(statusCode), "", "");
    case RequestEnd::kRefused: return ReportRefusal();
    default: break;
    }
    // A download answered with JSON, or with no type named, is passed on as text like other
    // answers.
    if (IsDownload() && !m_ReturnContentType.empty() && m_ReturnContentType != "application/json") {
        PartialDownload& partial = mController.mDownload;
        Fdn::Bytes item;
        if (resumingDownload && partial.mBuffer) {
            // Saved bytes come first and the new ones follow, as the resumed request asked for the
            // part after them.
            item = std::move(*partial.mBuffer);
            item.insert(item.end(), goReceivedData.begin(), goReceivedData.end());
        } else {
            item = std::move(goReceivedData);
        }
        // Cleared so that the next item does not begin with this one's bytes.
        partial.mBuffer.reset();
        Fdn::Dictionary record = BaseRecord(false);
        record.Set("response", std::move(item));
        record.Set("itemSellId", std::to_string(itemSellId));
        record.Set("download", "1");
        if (itemIdentifier) record.Set("itemIdentifier", *itemIdentifier);
        mController.AppendResponse(std::move(record));
        noofAttempts = 0;
    } else {
        Fdn::Dictionary record = BaseRecord(true);
        record.Set("response", Trimmed(goReceivedData));
        if (itemIdentifier) record.Set("itemIdentifier", *itemIdentifier);
        mController.AppendResponse(std::move(record));
    }
    Release();
}

void CoreNetwork::didFailWithError(Fdn::UrlConnection&, const Fdn::UrlError& error) {
    // A connection that never opened (or whose server could not be trusted before anything was
    // sent) carried no request.
    bool notSent = false;
    // A code has meaning only within its domain, so equal numbers from another domain are not
    // taken as "not sent".
    if (error.mDomain == Fdn::UrlError::kDomain)
        for (const int32_t code : {Fdn::UrlError::kBadUrl, Fdn::UrlError::kUnsupportedUrl, Fdn::UrlError::kCannotFindHost,
                                   Fdn::UrlError::kCannotConnectToHost, Fdn::UrlError::kServerCertificateUntrusted})
            notSent = notSent || error.mCode == code;
    handleConnectionErrorWithDescription(error.mDescription, error.mDomain, error.mFailureReason, notSent);
}

// Either resumes a broken download and queues nothing, or logs the failure and reports it. If the
// resume cannot be started, control falls through to the report.
void CoreNetwork::handleConnectionErrorWithDescription(const std::string& description, const std::string& domain,
                                                       const std::string& failure, bool notSent) {
    PartialDownload& partial = mController.mDownload;
    if (IsDownload() && noofAttempts < kMaxResumes && !goReceivedData.empty() && IsDownloadContentType() && !mbOverLimit) {
        if (!partial.mBuffer) partial.mBuffer.emplace();
        // Each break adds to the same buffer: 700 bytes, then 200 more, make the next request
        // start at byte 900.
        partial.mBuffer->insert(partial.mBuffer->end(), goReceivedData.begin(), goReceivedData.end());
        partial.mReceivedBytes = 0;
        resumingDownload = true;
        ++noofAttempts;
        Log("download Failed: Attempted: " + std::to_string(noofAttempts));
        // Has to follow the copy above, because it empties goReceivedData.
        Release();
        startingByteIdx = int32_t(partial.mBuffer->size());
        m_ReturnContentType.clear();
        // The headers of the first request are not repeated; Begin adds the Range header from
        // startingByteIdx.
        if (Begin(m_LastRequestURL, std::nullopt, Fdn::Dictionary(), "GET")) return;
    }
    Log("WARNING!!!! Connection Error. REQUEST ID: " + std::to_string(requestId) +
        " - Please check network settings and server address.");
    Log("WARNING!!!! Connection Error. Description: " + description + " ");
    Log("WARNING!!!! Connection Error. Domain: " + domain + " ");
    Log("WARNING!!!! Connection Error. Failure: " + failure + " ");
    if (notSent) return ReportNotSent();
    ReportNoAnswer();
}

void CoreNetwork::ReportNoAnswer() {
    noofAttempts = 0;
    // Set although nothing may have arrived, so that a reported end leaves the flag true after
    // Begin cleared it.
    mController.bReceivedResponse = true;
    Fdn::Dictionary record = BaseRecord(true);
    record.Set("error", "1");
    // Read and cleared in one step, so one 401 marks one record.
    if (std::exchange(mbUnauthorized, false)) record.Set("unauthorized", "1");
    if (itemIdentifier) record.Set("itemIdentifier", *itemIdentifier);
    mController.AppendResponse(std::move(record));
    Release();
}

void CoreNetwork::ReportNotSent() {
    ReportNoAnswer();
    // Relies on ReportNoAnswer having just put its record at the back of the queue; nothing may be
    // queued between the two.
    mController.responseQ.back().Set("notSent", "1");
}

// The refusal goes to the kind's answer handling as a refusal by code does: the body's own
// negative "resultCode", else the status as one (-403), and the server's reason ("userMessage",
// "message" or a text "error") under "userMessage" and "message", where the listeners read it.
void CoreNetwork::ReportRefusal() {
    Log("Request refused. REQUEST ID: " + std::to_string(requestId) + " Status: " + std::to_string(statusCode));
    Fdn::Dictionary answer;
    // A body that is not a JSON object leaves answer empty, and the refusal then carries the
    // status alone.
    if (auto parsed = Fdn::ValueFromJson(Trimmed(goReceivedData)); parsed.Ok() && parsed.value.IsDictionary())
        answer = parsed.value.GetDictionary();
    // A missing or non-negative code gives way to the status: 403 with code 0 is reported as -403,
    // while a body's own -7 stays.
    if (const Fdn::Value* code = answer.Find("resultCode"); !code || code->IntValue() >= 0)
        answer.Set("resultCode", int64_t(-statusCode));
    for (const char* key : {"userMessage", "message", "error"}) {
        const Fdn::Value* reason = answer.Find(key);
        if (!reason || !reason->IsString() || reason->String().empty()) continue;
        // Copied first, because reason points into answer, which is changed below.
        const std::string text = reason->String();
        // Only absent keys are filled: {"error": "Sold out"} gains both keys with that text, while
        // an existing "message" keeps its own.
        for (const char* to : {"userMessage", "message"})
            if (!answer.Contains(to)) answer.Set(to, text);
        break;
    }
    noofAttempts = 0;
    mController.bReceivedResponse = true;
    Fdn::Dictionary record = BaseRecord(true);
    const auto json = Fdn::ValueToJson(Fdn::Value(std::move(answer)));
    // The fallback keeps a negative code, so the record still reads as a refusal.
    record.Set("response", json.Ok() ? json.value : std::string("{\"resultCode\": -1}"));
    record.Set("refused", "1");
    if (itemIdentifier) record.Set("itemIdentifier", *itemIdentifier);
    mController.AppendResponse(std::move(record));
    Release();
}

// Unlike CancelRequest, which ends silently, this also queues a no-answer record. Without a
// connection it does nothing, so a request already reported gets no second record.
void CoreNetwork::Abort() {
    if (!mConnection) return;
    CancelRequest();
    ReportNoAnswer();
}

// Download bytes received so far are moved to the controller's buffer before Release discards
// them.
void CoreNetwork::CancelRequest() {
    if (!mConnection) return;
    PartialDownload& partial = mController.mDownload;
    if (IsDownload() && !goReceivedData.empty() && IsDownloadContentType()) {
        if (!partial.mBuffer) partial.mBuffer.emplace();
        partial.mBuffer->insert(partial.mBuffer->end(), goReceivedData.begin(), goReceivedData.end());
    }
    partial.mReceivedBytes = 0;
    mConnection->Cancel();
    Release();
}

}  // namespace QZ::Social
