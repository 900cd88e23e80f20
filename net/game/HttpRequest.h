#pragma once
// One request of the game's HTTP manager, the listener that owns it, and the custom header records
// a listener adds to its requests. A request is created by HttpMgr::Get or HttpMgr::Post, owned by
// the manager until it is handed to its listener's OnRequestDone, then by the listener (or whoever
// it passes the request to), which deletes it.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "core/io/QZStreamMemory.h"

class HttpRequest;

namespace QZMCore {
class Properties;
}
struct ConnectionSlot;

// One custom header of a listener: name and value, each cut to 255 bytes.
struct HttpHeader {
    static constexpr int kTextSize = 256;

    void SetName(const char* name);  // null gives an empty text
    void SetValue(const char* value);
    const char* GetName() const { return mName; }
    const char* GetValue() const { return mValue; }

    char mName[kTextSize] = {};
    char mValue[kTextSize] = {};
};

using HttpHeaderList = std::vector<HttpHeader>;

// The owner every request names.
class IHttpRequestListener {
public:
    // Stores the base URL: scheme, host and optional port, no trailing slash.
    virtual void SetServer(const char* base) = 0;
    // The stored base. Requests keep this pointer, so the text must outlive them.
    virtual const char* GetServer() = 0;
    // The listener's custom headers, or null.
    virtual const HttpHeaderList* GetHeaders() = 0;
    // Called once when the request has finished for good; the listener takes ownership.
    virtual void OnRequestDone(HttpRequest* request) = 0;

protected:
    ~IHttpRequestListener() = default;
};

class HttpRequest {
public:
    static constexpr int32_t kKindGet = 1;
    static constexpr int32_t kKindPost = 2;
    static constexpr int kHeaderTextSize = 256;  // response header names and values, terminator included
    // The status of a request that HttpMgr::Reset dropped before it finished.
    static constexpr int32_t kStatusCancelled = -2;

    // Called by the listener from its OnRequestDone; the result is ignored.
    using CompletionCallback = int32_t (*)(HttpRequest* request);

    // A response header as the server sent it, name and value cut to 255 bytes.
    struct ResponseHeader {
        uint32_t mHash = 0;  // QZ::NameHash of the name
        char mName[kHeaderTextSize] = {};
        char mValue[kHeaderTextSize] = {};
    };

    // `body` (POST only) is taken over; it must come from new[]. The path is copied. Attempts are
    // kept within 0..127.
    HttpRequest(int32_t kind, const char* path, char* body, int32_t type, IHttpRequestListener* listener,
                int32_t attempts, bool needsSession, int32_t level, bool bypassSuspend,
                CompletionCallback callback, uintptr_t userData);
    ~HttpRequest();
    HttpRequest(const HttpRequest&) = delete;
    HttpRequest& operator=(const HttpRequest&) = delete;

    // -1 until completion; then the HTTP status code, 0 after a transport failure, or
    // kStatusCancelled.
    int32_t GetStatus() const { return mStatus; }
    int32_t GetType() const { return mType; }
    int32_t GetLevel() const { return mLevel; }
    int32_t GetKind() const { return mKind; }
    bool GetBypassSuspend() const { return mbBypassSuspend; }
    bool GetNeedsSession() const { return mbNeedsSession; }
    int32_t GetAttemptsLeft() const { return mAttemptsLeft; }
    CompletionCallback GetCallback() const { return mpCallback; }
    IHttpRequestListener* GetListener() const { return mpListener; }
    const char* GetServer() const { return mpServer; }
    uintptr_t GetUserData() const { return mUserData; }
    const char* GetPath() const { return mpPath.get(); }
    const char* GetPostBody() const { return mpPostBody.get(); }
    // The answer's body as received; the request keeps its reference.
    QZStreamMemory* GetResponseStream() const { return mpResponse; }
    // The NUL-terminated body copy a listener stored, or null.
    const char* GetBody() const { return mpBody.get(); }
    // The informational header text that came with a non-200 answer, or null (the usual case).
    const char* GetErrorText() const { return mpErrorText.get(); }

    // The largest answer body kept for this request; past it the transfer fails like a dropped
    // connection and nothing of the answer is kept. 0 (the default) takes the manager's limit.
    void SetMaxAnswerBytes(int32_t bytes) { mMaxAnswerBytes = bytes > 0 ? bytes : 0; }
    int32_t GetMaxAnswerBytes() const { return mMaxAnswerBytes; }

    // Replaces the body copy with a copy of `text` (null removes it).
    void SetBody(const char* text);
    // Replaces the body copy with `length` bytes of `data` and a terminating NUL.
    void SetBody(const void* data, size_t length);
    // Adds a header of the answer; a later header of the same name replaces the earlier one.
    void AddResponseHeader(const char* name, const char* value);
    // The value of a header as sent, else of its lower-case form; null when neither was sent.
    const char* GetResponseHeader(const char* name) const;
    const std::vector<ResponseHeader>& GetResponseHeaders() const { return mResponseHeaders; }

private:
    friend class HttpMgr;
    friend struct HttpRequestTestAccess;  // the tests finish requests by hand

    // Back to the state of a request not yet started: body copy, error text and response headers
    // dropped, response stream emptied, status -1.
    void ResetForRetry();
    void SetErrorText(const char* text);

    int32_t mStatus = -1;
    int32_t mType = 0;
    int32_t mLevel = 1;
    bool mbBypassSuspend = false;
    int32_t mKind = kKindGet;
    CompletionCallback mpCallback = nullptr;
    ConnectionSlot* mpSlot = nullptr;
    IHttpRequestListener* mpListener = nullptr;
    const char* mpServer = nullptr;
    QZStreamMemory* mpResponse = nullptr;
    std::unique_ptr<char[]> mpPostBody;
    uintptr_t mUserData = 0;
    bool mbNeedsSession = false;
    int8_t mAttemptsLeft = 0;
    int32_t mMaxAnswerBytes = 0;
    std::vector<ResponseHeader> mResponseHeaders;
    std::unique_ptr<char[]> mpBody;
    std::unique_ptr<char[]> mpPath;
    std::unique_ptr<char[]> mpErrorText;
};

// The setting `key` as a positive decimal byte count that fits 31 bits, else -1.
int32_t HttpParseByteCount(const QZMCore::Properties& settings, const char* key);

// A heap copy of a NUL-terminated text (null for null), for the manager's owned texts.
std::unique_ptr<char[]> HttpCopyText(const char* text);
// Copies `text` into a buffer of `size` (at least 1) bytes, cut to fit; null gives an empty text.
void HttpCopyCut(char* buffer, size_t size, const char* text);
