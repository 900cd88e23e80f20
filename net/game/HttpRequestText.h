#pragma once
// The texts the game's HTTP manager writes for a request: the URL with its request id, and the
// request header completed with the session, the listener's headers, the content type, the
// language and the accepted type. Every write is bounded by its buffer.

#include <cstddef>
#include <cstdint>

#include "net/game/HttpRequest.h"

namespace HttpRequestText {

inline constexpr size_t kUrlSize = 768;
inline constexpr char kAppendPoint[] = "Accept: */*\r\n";

// `server` + `path`, then for each listener header named "ZMVRequestKey": "?requestid=" (or
// "&requestid=" when the URL already holds a '?') and its value. False when the path does not
// begin with '/' (so it cannot name another port or host), or the URL does not fit or holds a
// blank or control byte.
bool BuildUrl(char* url, size_t capacity, const char* server, const char* path, const HttpHeaderList* headers);

// True when a request header formatted by the HTTP client goes over TLS to the host and port of
// `server` (its "Host:" line names them). Session headers go nowhere else: not over plain HTTP, not
// to a host a path or a redirect leads to.
bool IsSessionTarget(const char* server, const char* header);

// What the manager adds to a request header.
struct Additions {
    const char* mpUserId = nullptr;      // with mpSessionKey: the session lines; null for none
    const char* mpSessionKey = nullptr;
    const HttpHeaderList* mpHeaders = nullptr;  // the listener's headers, or null
    bool mbPost = false;
    const char* mpLanguage = "en";
};

inline constexpr int32_t kNoAppendPoint = -1;
inline constexpr int32_t kNoRoom = -2;
inline constexpr int32_t kBadText = -3;

// Replaces the line "Accept: */*" (any case) and what follows it in the NUL-terminated header with
// the session lines, the listener's headers, "Content-Type: application/json" for a POST, the
// "ln" line and "Accept: application/json". Returns the new length; kNoAppendPoint when the line
// is missing; kNoRoom when the result would not fit `room` bytes with its terminator; kBadText when
// an added text holds a line break or NUL byte. The header is unchanged after a failure.
int32_t Complete(char* header, int32_t room, const Additions& additions);

}  // namespace HttpRequestText

// Prints "### HttpMgr_Log: ###" as a line of its own, then the formatted message (at most 4095
// bytes), on standard output.
void HttpMgrLog(const char* format, ...) __attribute__((format(printf, 1, 2)));
