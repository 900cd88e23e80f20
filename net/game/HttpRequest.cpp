/*
 * Holds one request's data from its creation until it is deleted, along with the small text
 * helpers the manager shares. The constructor copies the path, takes over the POST body and reads
 * the listener's server pointer once. The answer gathers in the response stream, the header list
 * and the optional body and error texts, which ResetForRetry clears so that the same object can be
 * sent again.
 */
#include "net/game/HttpRequest.h"

#include <algorithm>
#include <cstring>

#include "core/runtime/NameHash.h"
#include "core/settings/Properties.h"

// `size` must be at least 1, since size - 1 would wrap round at 0. A 300-character name copied
// into 256 bytes keeps 255 characters and the NUL.
void HttpCopyCut(char* buffer, size_t size, const char* text) {
    const size_t length = text ? strnlen(text, size - 1) : 0;
    if (length) memcpy(buffer, text, length);
    buffer[length] = '\0';
}

int32_t HttpParseByteCount(const QZMCore::Properties& settings, const char* key) {
    if (!settings.Find(key)) return -1;
    const char* text = settings.GetString(key);
    int64_t value = 0;
    // The first character must be a digit, which rules out an empty text, a sign and leading
    // blanks.
    if (*text < '0' || *text > '9') return -1;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        // Checked after each digit, so the 64-bit value cannot overflow however long the text is:
        // "2147483648" stops here.
        if (value > INT32_MAX) return -1;
    }
    // "16x" fails because the loop stopped at 'x', and "0" because the count must be positive.
    return *text == '\0' && value > 0 ? int32_t(value) : -1;
}

std::unique_ptr<char[]> HttpCopyText(const char* text) {
    if (!text) return nullptr;
    const size_t length = strlen(text);
    std::unique_ptr<char[]> copy(new char[length + 1]);
    memcpy(copy.get(), text, length + 1);
    return copy;
}

void HttpHeader::SetName(const char* name) { HttpCopyCut(mName, sizeof mName, name); }

void HttpHeader::SetValue(const char* value) { HttpCopyCut(mValue, sizeof mValue, value); }

// The attempts are clamped before they are narrowed to int8_t: 200 becomes 127, where a plain cast
// would turn negative.
HttpRequest::HttpRequest(int32_t kind, const char* path, char* body, int32_t type,
                         IHttpRequestListener* listener, int32_t attempts, bool needsSession, int32_t level,
                         bool bypassSuspend, CompletionCallback callback, uintptr_t userData)
    : mType(type),
      mLevel(level),
      mbBypassSuspend(bypassSuspend),
      mKind(kind),
      mpCallback(callback),
      mpListener(listener),
      mpServer(listener ? listener->GetServer() : nullptr),
      mpPostBody(body),
      mUserData(userData),
      mbNeedsSession(needsSession),
      mAttemptsLeft(int8_t(std::clamp(attempts, 0, 127))),
      mpPath(HttpCopyText(path ? path : "")) {
    mpResponse = new QZStreamMemory();
    mpResponse->AddRef();
    mpResponse->SetOption(QZStreamMemory::kOptionResizeEnabled, 1.0f);
}

HttpRequest::~HttpRequest() {
    if (mpResponse) mpResponse->Release();
}

void HttpRequest::SetBody(const char* text) { mpBody = HttpCopyText(text); }

// `data` must not point into the current body copy, which is freed before the bytes are read.
// Bytes after an embedded NUL are kept, but GetBody gives no length to find them by.
void HttpRequest::SetBody(const void* data, size_t length) {
    mpBody.reset(new char[length + 1]);
    if (length) memcpy(mpBody.get(), data, length);
    mpBody[length] = '\0';
}

void HttpRequest::SetErrorText(const char* text) { mpErrorText = HttpCopyText(text); }

// The path, POST body, attempt count and answer limit stay for the next transfer. Pointers got
// earlier from GetBody, GetErrorText or GetResponseHeader become invalid.
void HttpRequest::ResetForRetry() {
    mpBody.reset();
    mpErrorText.reset();
    mResponseHeaders.clear();
    mpResponse->Close();
    mStatus = -1;
}

void HttpRequest::AddResponseHeader(const char* name, const char* value) {
    ResponseHeader header;
    HttpCopyCut(header.mName, sizeof header.mName, name);
    HttpCopyCut(header.mValue, sizeof header.mValue, value);
    header.mHash = QZ::NameHash(header.mName);
    for (ResponseHeader& existing : mResponseHeaders) {
        // The hash only spares string compares; strcmp decides, so "ETag" and "etag" are kept as
        // two entries.
        if (existing.mHash == header.mHash && strcmp(existing.mName, header.mName) == 0) {
            existing = header;
            return;
        }
    }
    mResponseHeaders.push_back(header);
}

// Asking for "ETag" finds "ETag", else "etag"; asking for "etag" does not find "ETag". The result
// points into the header list, so it holds only until a header is added or the list is cleared.
const char* HttpRequest::GetResponseHeader(const char* name) const {
    if (!name) return nullptr;
    const auto find = [this](const char* key) -> const char* {
        const uint32_t hash = QZ::NameHash(key);
        for (const ResponseHeader& header : mResponseHeaders)
            if (header.mHash == hash && strcmp(header.mName, key) == 0) return header.mValue;
        return nullptr;
    };
    if (const char* value = find(name)) return value;
    char lower[kHeaderTextSize];
    HttpCopyCut(lower, sizeof lower, name);
    for (char* c = lower; *c; ++c)
        if (*c >= 'A' && *c <= 'Z') *c = char(*c - 'A' + 'a');
    return find(lower);
}
