/*
 * Runs HTTP requests as a polled state machine over one TlsChannel. Format writes a request into
 * the client's single buffer, Start picks the kept connection or a new one, and each Update moves
 * the state on from connecting through sending, first bytes and header to body and done. The same
 * buffer then holds the response, with mReadPos and mFill marking its unread part, so request and
 * response bytes must not overlap in time. Recv takes body bytes out of it and itself calls
 * Update, while Send adds body data once the request header is out. Redirects, one repeat on a
 * stale connection and pipelined responses go through the same states again.
 */
#include "net/lib/ProtoHttp.h"

#include <cctype>
#include <cstring>
#include <new>

#include "net/lib/NetCode.h"
#include "net/lib/NetMem.h"
#include "net/lib/NetPlatform.h"
#include "net/lib/NetText.h"
#include "net/lib/NetTime.h"
#include "net/lib/TlsChannel.h"

namespace {

constexpr int32_t kTag = NetCode("phtp");
constexpr int32_t kFirstBytes = 64;  // read one by one before the header is looked for
// A chunk needs at most eight hex digits and two CR LF pairs, 12 bytes, so 15 is enough.
constexpr int32_t kChunkFrame = 15;  // room kept for a chunk's size line and closing CR LF

// Indexed by the request type in Format, so the order must match the type constants. Resend and
// Redirect also count on HEAD and GET being the types up to kGet.
const char* const kMethods[] = {"HEAD", "GET", "POST", "PUT", "DELETE", "OPTIONS"};

bool Blank(char c) { return c == ' ' || c == '\t'; }

// The signed difference stays right when the tick counter wraps: at tick 0xFFFFFFF0 a deadline of
// 10 gives -26, which is not yet expired.
bool Expired(uint32_t now, uint32_t deadline) { return int32_t(now - deadline) >= 0; }

// The status code of a response's first line ("HTTP/1.1 200 OK"), or -1.
int32_t ParseStatus(const char* text, int32_t length) {
    // Skips the first word whatever it is, then blanks, then reads three digits. Fewer than three
    // give -1, which ParseHeader takes as a failed response.
    int32_t i = 0;
    while (i < length && !Blank(text[i]) && text[i] != '\r' && text[i] != '\n') ++i;
    while (i < length && Blank(text[i])) ++i;
    int32_t code = 0;
    int32_t digits = 0;
    for (; i < length && digits < 3 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits) code = code * 10 + (text[i] - '0');
    return digits == 3 ? code : -1;
}

// Finds header `name` ("\nname:" without case) in the NUL-terminated header text and copies its
// value, continuation lines joined by a blank, into `value`. The value's length, or -1.
int32_t FindHeader(const char* header, const char* name, char* value, int32_t size) {
    char pattern[64];
    // The leading line feed ties the match to the start of a line, so a name inside another
    // header's value is not found. The status line has none before it and is passed over.
    NetText::Printf(pattern, sizeof pattern, "\n%s:", name);
    const char* at = NetText::FindNoCase(header, pattern);
    if (!at) return -1;
    at += std::strlen(pattern);
    int32_t length = 0;
    for (;;) {
        while (Blank(*at)) ++at;
        while (*at && *at != '\r' && *at != '\n') {
            // Characters that do not fit are dropped while reading goes on, so the result is at
            // most size-1. A caller that gets exactly size-1 must expect a cut value, as Redirect
            // does.
            if (length < size - 1) value[length++] = *at;
            ++at;
        }
        // A line that starts with a blank continues the value. The tests run in order and stop at
        // the terminator, so nothing behind the text is read.
        if (at[0] == '\r' && at[1] == '\n' && Blank(at[2])) {
            at += 2;
        } else if (at[0] == '\n' && Blank(at[1])) {
            at += 1;
        } else {
            break;
        }
        if (length > 0 && length < size - 1) value[length++] = ' ';
    }
    while (length > 0 && Blank(value[length - 1])) --length;
    if (size > 0) value[length < size ? length : size - 1] = '\0';
    return length;
}

// A decimal count that fits 31 bits, or -1.
int32_t ParseCount(const char* text) {
    // Demands a digit first, so an empty value, a sign or a leading blank is refused.
    if (*text < '0' || *text > '9') return -1;
    int64_t value = 0;
    for (; *text >= '0' && *text <= '9'; ++text) {
        value = value * 10 + (*text - '0');
        if (value > INT32_MAX) return -1;
    }
    // Anything after the digits makes the count invalid, so "12, 12" gives -1 rather than 12.
    return *text == '\0' ? int32_t(value) : -1;
}

// Header text handed to the server must consist of whole lines: no NUL, and CR and LF only as
// the CR LF pair that ends a line.
bool WellFormedLines(const char* text, int32_t length) {
    for (int32_t i = 0; i < length; ++i) {
        const char c = text[i];
        if (c == '\0') return false;
        if (c == '\r' && (i + 1 >= length || text[i + 1] != '\n')) return false;
        if (c == '\n' && (i == 0 || text[i - 1] != '\r')) return false;
    }
    // Text that is not empty must end its last line, or whatever Format writes next would join it.
    // "A: b" with CR LF passes; without it, it fails.
    return length == 0 || (length >= 2 && text[length - 2] == '\r' && text[length - 1] == '\n');
}

// Format uses this on the URL, where a line break would end the request line and turn the rest
// into headers.
bool HasLineBreak(const char* text) {
    for (; *text; ++text) {
        if (*text == '\r' || *text == '\n') return true;
    }
    return false;
}

}  // namespace

// The steps of the state machine. They change the client's fields directly and report failure
// through mState, so a caller must look at the state again after calling one that can fail.
struct ProtoHttpOps {
    static void Close(ProtoHttp* c) {
        // The flag keeps Disconnect from being called twice for one connection. The state is left
        // alone, so a finished response can still be read after the close.
        if (!c->mbDisconnected) TlsChannel::Disconnect(c->mpChannel);
        c->mbDisconnected = true;
        c->mbConnected = false;
    }

    static void Fail(ProtoHttp* c) {
        c->mState = ProtoHttp::kFailed;
        Close(c);
    }

    // Clears what belongs to one request. Host, port, settings, keep count, redirect count and the
    // number of pipelined responses survive, since they belong to the connection or to a whole
    // chain of requests.
    static void Reset(ProtoHttp* c) {
        c->mRecvHeader[0] = '\0';
        c->mRequestHeader[0] = '\0';
        c->mState = ProtoHttp::kIdle;
        c->mTlsFailure = 0;
        c->mCode = -1;
        c->mModified = 0;
        c->mPostLength = 0;
        c->mHeaderLength = 0;
        c->mBodyLength = 0;
        c->mBodyTaken = 0;
        c->mRecvAllCount = 0;
        c->mReadPos = 0;
        c->mFill = 0;
        c->mBodyCount = 0;
        c->mOverflow = 0;
        c->mChunkLeft = 0;
        c->mbChunkCrlf = false;
        c->mResendEnd = 0;
        c->mFirstBytes = c->mLineStart = 0;
        c->mbTimedOut = false;
        c->mbChunked = false;
        c->mbHead = false;
        c->mbDisconnected = false;
        c->mbPeerClosed = false;
        c->mbPipeNext = false;
        c->mbPipeLost = false;
        c->mbHttp10 = false;
        c->mbRefill = false;
    }

    // Update reads the result as connected above 0, failed below 0 and still under way at 0.
    static int32_t ChannelState(ProtoHttp* c) { return TlsChannel::Status(c->mpChannel, NetCode("stat"), nullptr, 0); }

    // Moves the unread bytes to the buffer's start.
    static void Compact(ProtoHttp* c) {
        if (c->mReadPos == 0) return;
        // The two ranges can overlap, which memmove allows and memcpy does not.
        std::memmove(c->mpBuffer, c->mpBuffer + c->mReadPos, size_t(c->mFill - c->mReadPos));
        c->mFill -= c->mReadPos;
        c->mReadPos = 0;
    }

    // Sends what is pending in the buffer; false on a send error.
    static bool Flush(ProtoHttp* c) {
        while (c->mReadPos < c->mFill) {
            const int32_t sent = TlsChannel::Send(c->mpChannel, c->mpBuffer + c->mReadPos, c->mFill - c->mReadPos);
            if (sent < 0) return false;
            // The channel takes no more for now; the rest stays between mReadPos and mFill for the
            // next call.
            if (sent == 0) break;
            c->mReadPos += sent;
            c->mDeadline = NetPlatform::GetTickMs() + uint32_t(c->mTimeout);
        }
        // Only a complete send empties the indices, and Update reads mFill == 0 as the request
        // being out. The bytes themselves stay in the buffer, which Resend depends on.
        if (c->mReadPos == c->mFill) c->mReadPos = c->mFill = 0;
        return true;
    }

    // Formats one request behind the buffer's fill level: 0, or a negative error. `taken` gets the
    // body bytes that went into the buffer (the length passed, for requests without body data).
    // `redirect` marks a request the client makes by itself, which carries the caller's headers
    // only to the caller's own origin.
    static int32_t Format(ProtoHttp* c, const char* url, const char* data, int32_t length, int32_t type,
                          bool redirect, int32_t* taken = nullptr) {
        c->mType = type;
        // Kept because Reset overwrites the state, and the connection decision below needs to know
        // how the last request ended.
        const int32_t previous = c->mState;
        if (c->mState != ProtoHttp::kIdle) Reset(c);
        // With requests already queued in the buffer, an earlier decision to open a new connection
        // must stand for the whole batch.
        if (c->mFill == 0) c->mbNewConnection = false;
        // Responses of pipelined requests still owed on the connection would be read as this
        // request's: it goes out on a new connection.
        if (c->mFill == 0 && c->mPipelined > 0) {
            c->mbNewConnection = true;
            c->mPipelined = 0;
        }

        char scheme[16];
        char host[ProtoHttp::kHostSize];
        int32_t port = 0;
        int32_t secure = 0;
        if (!url || HasLineBreak(url)) return -1;
        const char* path = ProtoHttp::ParseUrl(url, scheme, sizeof scheme, host, sizeof host, &port, &secure);
        // A URL without scheme goes out in plain HTTP; one that names the TLS port asked for a
        // secure request, which must not silently go out in the clear.
        if (scheme[0] == '\0' && port == 80 && memmem(url, size_t(path - url), ":443", 4) != nullptr) return -1;
        if (host[0] == '\0') return -1;

        if (secure != c->mSecure || port != c->mPort || NetText::CompareNoCase(host, c->mHost) != 0) {
            NetText::CopyZ(c->mHost, host, sizeof c->mHost);
            c->mPort = port;
            c->mSecure = secure;
            c->mbNewConnection = true;
        } else if (ChannelState(c) < 0) {
            c->mbNewConnection = true;
        }
        // The last request stopped midway, so parts of its response may still arrive and would be
        // taken for this one's.
        if (previous != ProtoHttp::kIdle && previous != ProtoHttp::kDone) c->mbNewConnection = true;
        // Set before the header is written, because a count of 0 decides about the "Connection:
        // Close" line below. Start applies the same value when it connects.
        if (c->mbNewConnection && c->mFill == 0) c->mKeepCount = c->mKeepSetting;

        // A request by the caller defines the origin. Later redirects are compared with it, not
        // with the hop before, and once one has led elsewhere the target stays foreign even if a
        // further hop leads back.
        if (!redirect) {
            NetText::CopyZ(c->mOriginHost, host, sizeof c->mOriginHost);
            c->mOriginPort = port;
            c->mOriginSecure = secure;
            c->mbForeignTarget = false;
            c->mbResent = false;
        } else if (c->mbForeignTarget || (c->mOriginSecure && !secure) || port != c->mOriginPort ||
                   NetText::CompareNoCase(host, c->mOriginHost) != 0) {
            c->mbForeignTarget = true;
        }

        const int32_t start = c->mFill;
        char* header = c->mpBuffer + start;
        const int32_t room = c->mBufferSize - start;
        // Printf returns the full length even when the text is cut, so n can pass `room`. It then
        // tells how much space the request would need.
        int32_t n = NetText::Printf(header, room, "%s %s HTTP/1.1\r\n", kMethods[type], *path ? path : "/");
        // The port is named only when it is not the scheme's default.
        if ((port == 80 && !secure) || (port == 443 && secure)) {
            n += NetText::Printf(header + (n < room ? n : room), room - n, "Host: %s\r\n", c->mHost);
        } else {
            n += NetText::Printf(header + (n < room ? n : room), room - n, "Host: %s:%d\r\n", c->mHost, port);
        }
        auto more = [&](const char* format, auto... args) {
            // Once the room is used up the size passed is 0, so the text is only counted.
            n += NetText::Printf(header + (n < room ? n : room), n < room ? room - n : 0, format, args...);
        };
        // A length of -1 announces a body of unknown size that the caller delivers through Send. A
        // positive length without data announces a body that Send delivers later.
        if (length == -1) {
            more("Transfer-Encoding: chunked\r\n");
        } else {
            more("Content-Length: %d\r\n", data || length > 0 ? length : 0);
        }
        if (c->mKeepCount == 0) more("Connection: Close\r\n");
        const char* appended = !c->mbForeignTarget && c->mpAppend && c->mpAppend[0] ? c->mpAppend : nullptr;
        // The built-in line is left out when the appended text brings its own, so the header is
        // not sent twice.
        if (!appended || !NetText::FindNoCase(appended, "User-Agent:")) {
            more("User-Agent: ProtoHttp %d.%d/KN %d.%d.%d.%d (AppleIOS)\r\n", 1, 3, 8, 16, 0, 0);
        }
        if (appended) {
            more("%s", appended);
        } else {
            more("Accept: */*\r\n");
        }
        if (c->mpCustomHeader && !c->mbForeignTarget && n < room) {
            // The callback may rewrite the whole header in place. A negative result cancels the
            // request, a positive one is the new length, and 0 makes the text be measured again.
            const int32_t result = c->mpCustomHeader(c, header, room, data, length, c->mpUserData);
            if (result < 0) return result;
            n = result > 0 ? result : int32_t(strnlen(header, size_t(room)));
        }
        // The blank line and a terminator need three more bytes. In an empty 4096-byte buffer, n =
        // 4094 fails and mOverflow becomes 4097, the size that would have been enough.
        if (n + 2 >= room) {
            c->mOverflow = start + n + 3;
            if (c->mOverflow <= c->mBufferSize) c->mOverflow = c->mBufferSize + 1;
            return -6;
        }
        // Checked after the callback, so its changes are covered along with the appended text.
        // mFill has not moved yet, so a refused request leaves nothing queued.
        if (!WellFormedLines(header, n)) return -1;
        // Copies the terminator too, but n grows by 2 only, so it is not sent.
        std::memcpy(header + n, "\r\n", 3);
        n += 2;

        // Counts the requests behind the first in the buffer, which is the number of further
        // responses owed on the connection.
        if (start > 0) ++c->mPipelined;
        NetText::CopyN(c->mRequestHeader, sizeof c->mRequestHeader, header, n);
        c->mFill = c->mResendEnd = start + n;
        c->mPostLength = length;
        int32_t copied = length;
        // Only as much of the body goes in as fits; `taken` tells the caller where to go on with
        // Send.
        if (data && length > 0) {
            const int32_t free = c->mBufferSize - c->mFill;
            copied = length < free ? length : free;
            std::memcpy(c->mpBuffer + c->mFill, data, size_t(copied));
            c->mFill += copied;
        }
        if (taken) *taken = copied;
        c->mbHead = type == ProtoHttp::kHead;
        return 0;
    }

    static void Start(ProtoHttp* c, bool update = true) {
        if (!c->mbNewConnection) {
            char byte;
            // An idle kept connection should have nothing to read. A negative result means it is
            // gone, and a byte would belong to no known response, so both lead to a new
            // connection.
            if (TlsChannel::Recv(c->mpChannel, &byte, 1) != 0) c->mbNewConnection = true;
        }
        c->mDeadline = NetPlatform::GetTickMs() + uint32_t(c->mTimeout);
        if (c->mbNewConnection) {
            Close(c);
            c->mbDisconnected = false;
            c->mKeepCount = c->mKeepSetting;
            if (TlsChannel::Connect(c->mpChannel, c->mSecure != 0, c->mHost, 0, c->mPort) != 0) {
                Fail(c);
                return;
            }
            c->mState = ProtoHttp::kConnecting;
        } else {
            c->mState = ProtoHttp::kSending;
        }
        // A count of 0 means the request carried "Connection: Close", so the connection ends with
        // its response. The count then goes up for the next request.
        c->mbCloseAfter = c->mKeepCount == 0;
        ++c->mKeepCount;
        if (update) ProtoHttp::Update(c);
    }

    // Reads the response's first bytes one at a time, so that a kept connection the server has
    // closed is found before anything of the answer is lost.
    static void ReadFirstBytes(ProtoHttp* c) {
        while (c->mFirstBytes < kFirstBytes) {
            char byte;
            const int32_t got = TlsChannel::Recv(c->mpChannel, &byte, 1);
            // mFirstBytes and mLineStart keep their values, so the next poll continues in the
            // middle of a line.
            if (got == 0) return;
            if (got < 0) {
                Resend(c);
                return;
            }
            c->mDeadline = NetPlatform::GetTickMs() + uint32_t(c->mTimeout);
            // Collected in mRecvHeader and not in the buffer, because the request must stay intact
            // there in case Resend needs it.
            c->mRecvHeader[c->mFirstBytes++] = byte;
            const int32_t n = c->mFirstBytes;
            if (n >= 2 && c->mRecvHeader[n - 2] == '\r' && byte == '\n') {
                const char* line = c->mRecvHeader + c->mLineStart;
                // A status line other than 100 is the final answer, even when a chunked body is
                // still going out. Setting the length from -1 to 0 ends the upload and lets the
                // loop stop at the blank line.
                if (n - c->mLineStart > 4 && std::strncmp(line, "HTTP", 4) == 0 &&
                    ParseStatus(line, n - c->mLineStart) != 100) {
                    c->mPostLength = c->mPostLength == -1 ? 0 : c->mPostLength;
                }
                c->mLineStart = n;
                // A short answer needs no more bytes than its header; while a chunked body is
                // still going out the request must stay in this state so that Send works.
                if (n >= 4 && std::memcmp(c->mRecvHeader + n - 4, "\r\n\r\n", 4) == 0 && c->mPostLength != -1) break;
            }
        }
        // From here on the request in the buffer is overwritten and can no longer be repeated.
        std::memcpy(c->mpBuffer, c->mRecvHeader, size_t(c->mFirstBytes));
        c->mReadPos = 0;
        c->mFill = c->mFirstBytes;
        c->mRecvHeader[0] = '\0';
        c->mState = ProtoHttp::kHeader;
    }

    // A GET or HEAD on a kept connection that the server had closed goes out once more on a new one.
    static void Resend(ProtoHttp* c) {
        // Repeats only HEAD and GET, since a server might carry out a POST twice. It must also
        // have been a reused connection, as a failure on a fresh one is no sign of a stale one,
        // and mbResent limits it to one try.
        if (c->mbNewConnection || c->mType > ProtoHttp::kGet || c->mbResent) {
            Fail(c);
            return;
        }
        c->mbResent = true;
        Close(c);
        c->mbDisconnected = false;
        c->mReadPos = 0;
        // The sent bytes are still in the buffer, so moving the indices back queues the whole
        // request again without a new Format.
        c->mFill = c->mResendEnd;
        c->mFirstBytes = c->mLineStart = 0;
        c->mKeepCount = 1;
        c->mbNewConnection = true;
        c->mDeadline = NetPlatform::GetTickMs() + uint32_t(c->mTimeout);
        if (TlsChannel::Connect(c->mpChannel, c->mSecure != 0, c->mHost, 0, c->mPort) != 0) {
            Fail(c);
            return;
        }
        c->mState = ProtoHttp::kConnecting;
    }

    static void ReadHeader(ProtoHttp* c) {
        if (c->mFill < c->mBufferSize) {
            const int32_t got = TlsChannel::Recv(c->mpChannel, c->mpBuffer + c->mFill, c->mBufferSize - c->mFill);
            // Remembered for the search below: without a complete header, a closed connection is a
            // failure but an empty read only means waiting.
            c->mLastRecv = got;
            if (got > 0) {
                c->mFill += got;
                c->mDeadline = NetPlatform::GetTickMs() + uint32_t(c->mTimeout);
            } else if (got < 0 && !(got == -1 && c->mFill > 4)) {
                Fail(c);
                return;
            }
        }
        // An informational answer leaves the state as it is, with the next header maybe buffered.
        while (c->mState == ProtoHttp::kHeader && c->mFill >= 5) {
            char* end = static_cast<char*>(memmem(c->mpBuffer, size_t(c->mFill), "\r\n\r\n", 4));
            if (!end) {
                // With the connection ended, the missing rest of the header cannot come any more.
                if (c->mLastRecv < 0) {
                    Fail(c);
                } else if (c->mFill == c->mBufferSize) {
                    // The state stays kHeader, so Recv reports -6 until Control "ires" provides a
                    // larger buffer and clears the mark. Reading then continues with what is
                    // already there.
                    c->mOverflow = c->mBufferSize + 1;
                }
                return;
            }
            c->mHeaderLength = int32_t(end - c->mpBuffer) + 4;
            // Overwrites the CR of the blank line, so the string searches in ParseHeader stop at
            // the header's end and do not run into the body.
            end[2] = '\0';  // the text keeps the CR LF of its last line
            if (!ParseHeader(c, c->mpBuffer)) return;
        }
    }

    // True when an informational header was taken off the buffer and another may follow.
    static bool ParseHeader(ProtoHttp* c, const char* text) {
        if (c->mbRequireHttp && std::strncmp(text, "HTTP", 4) != 0) {
            Fail(c);
            return false;
        }
        c->mbHttp10 = std::strncmp(text, "HTTP/1.0", 8) == 0;
        const int32_t textLength = c->mHeaderLength - 2;
        c->mCode = ParseStatus(text, textLength);
        if (c->mCode < 0) {
            Fail(c);
            return false;
        }
        char value[256];
        // -1 stands for a length not known, which for a body without chunks means that it lasts
        // until the connection closes.
        c->mBodyLength = -1;
        if (FindHeader(text, "content-length", value, sizeof value) >= 0) {
            c->mBodyLength = ParseCount(value);
            if (c->mBodyLength < 0) {
                // A length that cannot be read leaves no way to tell where the body ends, so the
                // request fails instead of falling back to -1.
                Fail(c);
                return false;
            }
            c->mbChunked = false;
        }
        c->mModified = FindHeader(text, "last-modified", value, sizeof value) >= 0 ? NetTime::ParseHttpDate(value) : 0;
        if (FindHeader(text, "transfer-encoding", value, sizeof value) >= 0 &&
            NetText::CompareNoCase(value, "chunked") == 0) {
            // Chunked wins over a Content-Length in the same header; the length is set only after
            // the last chunk.
            c->mbChunked = true;
            c->mBodyLength = -1;
        }
        if (!c->mbCloseAfter && FindHeader(text, "connection", value, sizeof value) >= 0 &&
            NetText::CompareNoCase(value, "close") == 0) {
            c->mbCloseAfter = true;
            // The server closes after this response, so those still owed will not come. Status
            // "plst" tells the caller that they must be requested again.
            if (c->mPipelined > 0) c->mbPipeLost = true;
            c->mPipelined = 0;
        }
        const bool info = c->mCode >= 100 && c->mCode < 200;
        NetText::CopyN(c->mRecvHeader, sizeof c->mRecvHeader, text, textLength);
        if (info) {
            c->mbInfo = true;
            c->mInfoCode = c->mCode;
            NetText::CopyN(c->mInfoHeader, sizeof c->mInfoHeader, text, textLength);
        }
        if (c->mpReceiveHeader) c->mpReceiveHeader(c, c->mRecvHeader, int32_t(std::strlen(c->mRecvHeader)), c->mpUserData);
        if (c->mState != ProtoHttp::kHeader) return false;  // the callback ended the request

        c->mReadPos = c->mHeaderLength;
        // Part of the body often arrives with the header; counting it here lets a short response
        // be complete without another read.
        c->mBodyCount = c->mFill - c->mReadPos;
        // An HTTP/1.0 response that states length 0 but has bytes behind its header is read until
        // the connection closes.
        if (c->mbHttp10 && c->mBodyLength == 0 && c->mBodyCount > 0) c->mBodyLength = -1;
        if (info) {
            // Bytes behind the informational header belong to the next answer.
            std::memmove(c->mpBuffer, c->mpBuffer + c->mHeaderLength, size_t(c->mFill - c->mHeaderLength));
            c->mFill -= c->mHeaderLength;
            c->mReadPos = 0;
            c->mHeaderLength = c->mBodyCount = 0;
            return true;
        }
        const bool noBody = c->mbHead || c->mCode == 204 || c->mCode == 304;
        // Such a response has no body whatever its Content-Length says, and waiting for one would
        // run into the timeout.
        if (noBody) c->mBodyLength = 0;
        c->mState = noBody || (c->mBodyLength >= 0 && c->mBodyCount >= c->mBodyLength) ? ProtoHttp::kDone
                                                                                        : ProtoHttp::kBody;
        // The state is set first because Redirect may return without following, and then this
        // response is the caller's result.
        if (c->mCode >= 300 && c->mCode < 400 && c->mCode != 300 && c->mCode != 304) Redirect(c, text);
        return false;
    }

    static void Redirect(ProtoHttp* c, const char* text) {
        int32_t type = c->mType;
        // HEAD and GET keep their type. Other methods follow only 302 and 303, and as a GET
        // without body; for the remaining codes the caller gets the redirect response itself.
        if (type > ProtoHttp::kGet) {
            if (c->mCode != 302 && c->mCode != 303) return;
            type = ProtoHttp::kGet;
        }
        if (++c->mRedirects > c->mMaxRedirects) {
            Fail(c);
            return;
        }
        // A copy is needed because `text` lies in the client's buffer, which Format fills with the
        // new request.
        char location[2048];
        const int32_t length = FindHeader(text, "location", location, sizeof location);
        // A full array may hold a cut address, and following that would ask for the wrong
        // resource.
        if (length <= 0 || length >= int32_t(sizeof location) - 1) {
            Fail(c);
            return;
        }
        char target[2048 + ProtoHttp::kHostSize + 32];
        int32_t n;
        if (NetText::CompareNoCaseN(location, "http://", 7) == 0 || NetText::CompareNoCaseN(location, "https://", 8) == 0) {
            n = NetText::Printf(target, sizeof target, "%s", location);
        } else {
            // A location without scheme is completed with the current scheme, host and port. One
            // without a leading '/' gets it here, so "next" becomes "/next" at the root.
            n = NetText::Printf(target, sizeof target, "%s://%s:%d%s%s", c->mSecure ? "https" : "http", c->mHost,
                                c->mPort, location[0] == '/' ? "" : "/", location);
        }
        if (n >= int32_t(sizeof target)) {
            Fail(c);
            return;
        }
        if (c->mbCloseAfter) Close(c);
        c->mPipelined = 0;
        c->mbPipeLost = false;
        // The state is kDone or kBody at this point. After kDone the connection can serve the next
        // hop; after kBody the rest of this body is still on it, and Format asks for a new one.
        const int32_t result = Format(c, target, nullptr, 0, type, true);
        if (result < 0) {
            c->mState = ProtoHttp::kFailed;
            Close(c);
            return;
        }
        Start(c, false);  // the caller's next poll goes on, so redirects never nest
    }

    static void ReadBody(ProtoHttp* c) {
        if (c->mReadPos == c->mFill) c->mReadPos = c->mFill = 0;
        // A full buffer stops reading until Recv has taken something, so a slow reader holds back
        // the server and no bytes are lost.
        if (c->mFill >= c->mBufferSize || c->mbPeerClosed) return;
        const int32_t got = TlsChannel::Recv(c->mpChannel, c->mpBuffer + c->mFill, c->mBufferSize - c->mFill);
        c->mLastRecv = got;
        if (got < 0) {
            // -1 is the end of the connection, and whether that ends the body depends on how its
            // length is known. Other negative results are errors and fail the request.
            if (got == -1 && c->mbChunked) {
                // A chunked body ends with its last chunk, never with the connection; that chunk
                // may already be buffered, so the reader decides once it has parsed what is left.
                c->mbPeerClosed = true;
                c->mbCloseAfter = true;
            } else if (got == -1 && c->mBodyLength < 0 && Truncated(c)) {
                Fail(c);  // the close ends this body, and a cut TLS stream is no end
            } else if (got == -1 && (c->mBodyLength < 0 || c->mBodyCount >= c->mBodyLength)) {
                // The close marks the end of a body of unknown length, so the bytes counted so far
                // become its length.
                if (c->mBodyLength < 0) c->mBodyLength = c->mBodyCount;
                c->mbCloseAfter = true;
                c->mState = ProtoHttp::kDone;
            } else {
                // Also reached when the connection ends before Content-Length is met: a short body
                // is reported as a failure, not as complete.
                Fail(c);
            }
            return;
        }
        if (got > 0) {
            c->mFill += got;
            c->mBodyCount += got;
            c->mDeadline = NetPlatform::GetTickMs() + uint32_t(c->mTimeout);
            if (c->mBodyLength >= 0 && c->mBodyCount >= c->mBodyLength) c->mState = ProtoHttp::kDone;
        }
    }

    // Bytes of the buffered body that Recv may hand out now; -1 once a chunked body has ended.
    static int32_t Available(ProtoHttp* c, int32_t size) {
        int32_t buffered = c->mFill - c->mReadPos;
        if (c->mbChunked && c->mBodyLength >= 0) return -1;  // the last chunk was read
        if (!c->mbChunked) {
            int32_t take = size < buffered ? size : buffered;
            // The buffer can already hold the start of the next pipelined response, which must not
            // be handed out as body.
            if (c->mBodyLength >= 0 && take > c->mBodyLength - c->mBodyTaken) take = c->mBodyLength - c->mBodyTaken;
            return take;
        }
        if (c->mChunkLeft == 0) {
            if (c->mbChunkCrlf) {
                // The CR LF behind the previous chunk's data has not fully arrived. The flag stays
                // set, so the next call starts here again.
                if (buffered < 2) return Refill(c);
                c->mReadPos += 2;
                buffered -= 2;
                c->mbChunkCrlf = false;
            }
            const char* line = c->mpBuffer + c->mReadPos;
            const char* end = static_cast<const char*>(memmem(line, size_t(buffered), "\r\n", 2));
            if (!end) {
                // A size line has no reason to be this long, and without a limit bad data would
                // fill the buffer before it is noticed.
                if (buffered > 128) return Malformed(c);
                return Refill(c);
            }
            uint32_t chunk = 0;
            int32_t digits = 0;
            // Stops at the first character that is no hex digit, so an extension behind the size
            // is ignored: "1a;x" gives 26, and the line takes 6 bytes with its CR LF.
            for (const char* p = line; p < end && std::isxdigit(uint8_t(*p)); ++p, ++digits) {
                chunk = chunk * 16 + uint32_t(std::isdigit(uint8_t(*p)) ? *p - '0' : (std::tolower(*p) - 'a' + 10));
                if (chunk > 0x7fffffffu) return Malformed(c);
            }
            if (digits == 0) return Malformed(c);
            const int32_t lineLength = int32_t(end - line) + 2;
            if (chunk == 0) {
                // Nothing is consumed until the line and the two bytes behind it are there, so a
                // later call can parse the same line from its start.
                if (buffered < lineLength + 2) return Refill(c);
                c->mReadPos += lineLength + 2;
                // A length of 0 or more on a chunked body marks it as ended, and the check at the
                // top then returns -1 on further calls.
                c->mBodyLength = c->mBodyTaken;
                c->mState = ProtoHttp::kDone;
                return -1;
            }
            c->mReadPos += lineLength;
            buffered -= lineLength;
            c->mChunkLeft = int32_t(chunk);
        }
        int32_t take = size < buffered ? size : buffered;
        if (take > c->mChunkLeft) take = c->mChunkLeft;
        // The chunk promised more data than came before the connection ended.
        if (take == 0 && c->mbPeerClosed) return Malformed(c);
        return take;
    }

    static int32_t Refill(ProtoHttp* c) {
        if (c->mbPeerClosed) return Malformed(c);  // the rest of the body can no longer come
        // Asks the next Recv to move the unread bytes to the front and read again. Otherwise a
        // size line cut at the buffer's end could never be completed.
        if (c->mReadPos > 0 || c->mFill == c->mBufferSize) c->mbRefill = true;
        return 0;
    }

    // True when the secure stream ended without the server's close_notify.
    static bool Truncated(ProtoHttp* c) { return TlsChannel::Status(c->mpChannel, NetCode("trnc"), nullptr, 0) == 1; }

    // Returns -2, which is also what Recv gives for a failed request, so callers handle both
    // alike.
    static int32_t Malformed(ProtoHttp* c) {
        Fail(c);
        return -2;
    }
};

ProtoHttp* ProtoHttp::Create(int32_t bufferSize) {
    int32_t groupId = 0;
    void* groupData = nullptr;
    // The group is stored in the client, because Destroy and the later allocations must use the
    // same one even if the current group has changed by then.
    NetPlatform::GetMemGroup(&groupId, &groupData);
    void* block = NetMemAlloc(int32_t(sizeof(ProtoHttp)), kTag, groupData);
    if (!block) return nullptr;
    auto* c = new (block) ProtoHttp;
    c->mGroupId = groupId;
    c->mpGroupData = groupData;
    // Smaller requests are raised to 4096 bytes, as the request header and the response header
    // must each fit as a whole.
    c->mBufferSize = bufferSize > 4096 ? bufferSize : 4096;
    c->mpBuffer = static_cast<char*>(NetMemAlloc(c->mBufferSize, kTag, groupData));
    c->mpChannel = TlsChannel::Create();
    if (!c->mpBuffer || !c->mpChannel) {
        Destroy(c);
        return nullptr;
    }
    // There is no connection yet, so the Close in the first Start has nothing to disconnect.
    c->mbDisconnected = true;
    return c;
}

void ProtoHttp::Destroy(ProtoHttp* c) {
    if (!c) return;
    // Read out first, because it is needed to free the block after the client itself has been
    // destroyed.
    void* groupData = c->mpGroupData;
    TlsChannel::Destroy(c->mpChannel);
    NetMemFree(c->mpBuffer, kTag, groupData);
    NetMemFree(c->mpAppend, kTag, groupData);
    c->~ProtoHttp();
    NetMemFree(c, kTag, groupData);
}

void ProtoHttp::SetCallbacks(ProtoHttp* c, CustomHeaderCallback custom, ReceiveHeaderCallback receive, void* userData) {
    c->mpCustomHeader = custom;
    c->mpReceiveHeader = receive;
    c->mpUserData = userData;
}

int32_t ProtoHttp::Get(ProtoHttp* c, const char* url, bool headOnly) {
    if (url) {
        c->mRedirects = 0;
        const int32_t result = ProtoHttpOps::Format(c, url, nullptr, 0, headOnly ? kHead : kGet, false);
        if (result < 0) return result;
        // With pipelining on, requests only collect in the buffer. A call with a null URL then
        // sends them all, and fails with -1 when none is queued.
        if (c->mbPipelining) return 0;
    } else if (c->mFill == 0) {
        return -1;
    }
    ProtoHttpOps::Start(c);
    return 0;
}

int32_t ProtoHttp::Post(ProtoHttp* c, const char* url, const char* data, int32_t length, bool put) {
    // Data without a length is taken as a terminated string. A chunked body therefore starts with
    // null data and length -1, or the -1 would be replaced here.
    if (data && length < 1) length = int32_t(std::strlen(data));
    int32_t taken = 0;
    const int32_t result = ProtoHttpOps::Format(c, url, data, length, put ? kPut : kPost, false, &taken);
    if (result < 0) return result;
    ProtoHttpOps::Start(c);
    return taken;
}

int32_t ProtoHttp::Delete(ProtoHttp* c, const char* url) {
    c->mRedirects = 0;
    const int32_t result = ProtoHttpOps::Format(c, url, nullptr, 0, kDelete, false);
    if (result >= 0) ProtoHttpOps::Start(c);
    // A failed connection attempt is not in the result; it shows as -1 from Status "done".
    return result < 0 ? result : 0;
}

int32_t ProtoHttp::Options(ProtoHttp* c, const char* url) {
    c->mRedirects = 0;
    const int32_t result = ProtoHttpOps::Format(c, url, nullptr, 0, kOptions, false);
    if (result >= 0) ProtoHttpOps::Start(c);
    return result < 0 ? result : 0;
}

int32_t ProtoHttp::RequestByType(ProtoHttp* c, const char* url, const char* data, int32_t length, int32_t type) {
    switch (type) {
    case kHead:
    case kGet:
        return Get(c, url, type == kHead);
    case kPost:
    case kPut:
        return Post(c, url, data, length, type == kPut);
    case kDelete:
        return Delete(c, url);
    case kOptions:
        return Options(c, url);
    default:
        return -1;
    }
}

int32_t ProtoHttp::Send(ProtoHttp* c, const char* data, int32_t length) {
    // 0 asks the caller to try again later, as the header is not out yet. Past kSent the response
    // has begun and no more body is accepted.
    if (c->mState < kSent) return 0;
    if (c->mState > kSent) return -1;
    if (length > c->mBufferSize) length = c->mBufferSize;
    // A body with a known length goes straight to the channel. The state became kSent only after
    // the buffer had been sent, so the order is kept. Fewer bytes than asked may be taken.
    if (c->mPostLength != -1) {
        if (length <= 0) return 0;
        const int32_t sent = TlsChannel::Send(c->mpChannel, data, length);
        if (sent > 0) c->mDeadline = NetPlatform::GetTickMs() + uint32_t(c->mTimeout);
        return sent;
    }
    // An empty call ends a chunked body with the zero chunk. Clearing mPostLength lets
    // ReadFirstBytes finish at the end of a short response.
    if (length <= 0) {
        if (c->mBufferSize - c->mFill < 5) ProtoHttpOps::Compact(c);
        if (c->mBufferSize - c->mFill < 5) return 0;
        std::memcpy(c->mpBuffer + c->mFill, "0\r\n\r\n", 5);
        c->mFill += 5;
        c->mPostLength = 0;
        return ProtoHttpOps::Flush(c) ? 0 : -1;
    }
    int32_t room = c->mBufferSize - c->mFill - kChunkFrame;
    if (room <= 0) {
        ProtoHttpOps::Compact(c);
        room = c->mBufferSize - c->mFill - kChunkFrame;
        if (room <= 0) return 0;
    }
    // The chunk is made as large as fits, and the caller sends the rest with another call. 26
    // bytes go out as "1a" and CR LF, the data, and CR LF: 32 bytes in all.
    const int32_t take = length < room ? length : room;
    c->mFill += NetText::Printf(c->mpBuffer + c->mFill, c->mBufferSize - c->mFill, "%x\r\n", take);
    std::memcpy(c->mpBuffer + c->mFill, data, size_t(take));
    c->mFill += take;
    std::memcpy(c->mpBuffer + c->mFill, "\r\n", 2);
    c->mFill += 2;
    // Reports the whole chunk as taken even if part of it is still in the buffer; Update sends
    // that part later.
    return ProtoHttpOps::Flush(c) ? take : -1;
}

void ProtoHttp::Update(ProtoHttp* c) {
    // The tests below follow the order of the states and are not exclusive, so one call can pass
    // through several of them when the data is there.
    TlsChannel::Update(c->mpChannel);
    const uint32_t now = NetPlatform::GetTickMs();
    // The deadline moves on with each piece of progress, so mTimeout limits the time without any,
    // not the length of the whole request.
    if (c->mState != kIdle && c->mState != kDone && c->mState != kFailed && Expired(now, c->mDeadline)) {
        c->mState = kFailed;
        c->mbTimedOut = true;
    }
    if (c->mState == kConnecting) {
        const int32_t stat = ProtoHttpOps::ChannelState(c);
        if (stat > 0) {
            c->mDeadline = now + uint32_t(c->mTimeout);
            c->mbConnected = true;
            c->mState = kSending;
        } else if (stat < 0) {
            // Read now, because the failed state closes the channel at the end of this call.
            c->mTlsFailure = TlsChannel::Status(c->mpChannel, NetCode("fail"), nullptr, 0);
            c->mState = kFailed;
        }
    }
    if (c->mState == kSending) {
        if (!ProtoHttpOps::Flush(c)) {
            c->mState = kFailed;
        } else if (c->mFill == 0) {
            c->mState = kSent;
        }
    }
    if (c->mState == kSent && c->mReadPos < c->mFill && !ProtoHttpOps::Flush(c)) c->mState = kFailed;
    // Waits until pending chunks are out, since ReadFirstBytes ends by copying the response over
    // the start of the buffer.
    if (c->mState == kSent && c->mReadPos == c->mFill) ProtoHttpOps::ReadFirstBytes(c);
    if (c->mState == kHeader) ProtoHttpOps::ReadHeader(c);
    if (c->mState == kBody) ProtoHttpOps::ReadBody(c);
    if (c->mState == kFailed) ProtoHttpOps::Close(c);
    if (c->mState == kDone) {
        if (c->mbPipelining && c->mPipelined > 0) {
            // The next pipelined response starts only when the caller has asked for it with "pnxt"
            // and has taken the whole current body, because its header replaces the current one.
            if (c->mbPipeNext && c->mBodyTaken >= c->mBodyLength) {
                // ReadHeader looks for a header at the buffer's start, so the bytes already
                // received for the next response are moved there.
                ProtoHttpOps::Compact(c);
                c->mState = kHeader;
                c->mHeaderLength = c->mBodyLength = c->mBodyCount = c->mBodyTaken = 0;
                c->mChunkLeft = 0;
                c->mbChunkCrlf = false;
                c->mCode = -1;
                --c->mPipelined;
                c->mbPipeNext = false;
                c->mDeadline = now + uint32_t(c->mTimeout);
                ProtoHttpOps::ReadHeader(c);
            }
        } else if (c->mbCloseAfter) {
            // Closing leaves the buffer alone, so Recv can still hand out the rest of the body.
            ProtoHttpOps::Close(c);
        }
    }
}

int32_t ProtoHttp::Recv(ProtoHttp* c, char* buffer, int32_t minimum, int32_t size) {
    if (c->mState > kIdle && c->mState < kDone) Update(c);
    if (c->mState == kFailed) return -2;
    // The header did not fit; Status "iovr" gives a size above the current one for use with
    // "ires".
    if (c->mOverflow > 0 && c->mState == kHeader) return -6;
    if (c->mState != kBody && c->mState != kDone) return -3;
    if (c->mbHead) return -4;
    if (size <= 0) return 0;
    minimum = minimum < 1 ? 1 : minimum > c->mBufferSize ? c->mBufferSize : minimum;
    // The size is raised to the minimum when it is smaller, so the caller's buffer must hold at
    // least `minimum` bytes.
    size = size < minimum ? minimum : size > c->mBufferSize ? c->mBufferSize : size;
    // The space behind mReadPos is too small ever to hold the minimum: at position 4000 of 4096, a
    // minimum of 200 could not be met without moving the data.
    if (c->mBufferSize - c->mReadPos < minimum || c->mbRefill) {
        c->mbRefill = false;
        ProtoHttpOps::Compact(c);
        Update(c);
        if (c->mState == kFailed) return -2;
    }
    const int32_t take = ProtoHttpOps::Available(c, size);
    if (take < 0) return take;
    // -1 marks the end of a complete body, 0 only that nothing is ready. A chunked body reports
    // its end through Available instead.
    if (take == 0) return c->mState == kDone && !c->mbChunked ? -1 : 0;
    // A piece that ends the chunk or the body goes out even when it is below the minimum.
    const bool ends = c->mbChunked ? take == c->mChunkLeft
                                   : c->mState == kDone || (c->mBodyLength >= 0 && take == c->mBodyLength - c->mBodyTaken);
    if (take < minimum && !ends) return 0;
    // A null buffer discards the bytes but counts them as taken.
    if (buffer) std::memcpy(buffer, c->mpBuffer + c->mReadPos, size_t(take));
    c->mReadPos += take;
    c->mBodyTaken += take;
    if (c->mbChunked) {
        c->mChunkLeft -= take;
        if (c->mChunkLeft == 0) {
            // The CR LF behind a finished chunk is dropped at once if it is here; if not,
            // Available does it on a later call.
            if (c->mFill - c->mReadPos >= 2) {
                c->mReadPos += 2;
            } else {
                c->mbChunkCrlf = true;
            }
        }
    }
    return take;
}

int32_t ProtoHttp::RecvAll(ProtoHttp* c, char* buffer, int32_t size) {
    for (;;) {
        // The count lives in the client, so repeated calls continue where the last one stopped and
        // must pass the same buffer. One byte is held back for the terminator.
        const int32_t room = size - 1 - c->mRecvAllCount;
        if (room <= 0) return -5;
        const int32_t got = Recv(c, buffer + c->mRecvAllCount, 1, room);
        if (got > 0) {
            c->mRecvAllCount += got;
            continue;
        }
        if (got == -1) {
            buffer[c->mRecvAllCount] = '\0';
            return c->mRecvAllCount;
        }
        if (got < 0) return got;
        // The body is not complete yet; the caller polls again, as with the -3 from Recv.
        return -3;
    }
}

int32_t ProtoHttp::Control(ProtoHttp* c, int32_t selector, int32_t value, int32_t value2, void* pointer) {
    (void)value2;
    switch (selector) {
    case NetCode("apnd"): {
        const char* text = static_cast<const char*>(pointer);
        if (!text || !*text) {
            // Clears the text but keeps its memory for a later one.
            if (c->mpAppend) c->mpAppend[0] = '\0';
            return 0;
        }
        const int32_t length = int32_t(std::strlen(text));
        if (!WellFormedLines(text, length)) return -1;
        if (length + 1 > c->mAppendCapacity) {
            // The new block is obtained before the old one is freed, so a failed allocation leaves
            // the previous text in use.
            char* grown = static_cast<char*>(NetMemAlloc(length + 1, kTag, c->mpGroupData));
            if (!grown) return -1;
            NetMemFree(c->mpAppend, kTag, c->mpGroupData);
            c->mpAppend = grown;
            c->mAppendCapacity = length + 1;
        }
        std::memcpy(c->mpAppend, text, size_t(length) + 1);
        return 0;
    }
    case NetCode("disc"):
        ProtoHttpOps::Close(c);
        return 0;
    case NetCode("hver"):
        c->mbRequireHttp = value != 0;
        TlsChannel::Control(c->mpChannel, selector, value);
        return 0;
    case NetCode("ires"): {
        if (value < 1) return -1;
        char* grown = static_cast<char*>(NetMemAlloc(value, kTag, c->mpGroupData));
        if (!grown) return -1;
        // Only the unread bytes move over, and a new size below their number cuts them.
        int32_t keep = c->mFill - c->mReadPos;
        if (keep > value) keep = value;
        std::memcpy(grown, c->mpBuffer + c->mReadPos, size_t(keep));
        NetMemFree(c->mpBuffer, kTag, c->mpGroupData);
        c->mpBuffer = grown;
        c->mBufferSize = value;
        c->mResendEnd -= c->mReadPos;
        if (c->mResendEnd < 0 || c->mResendEnd > keep) c->mResendEnd = keep;
        c->mReadPos = 0;
        c->mFill = keep;
        // Lets a response that stopped with -6 go on: Recv no longer reports the overflow, and
        // ReadHeader has room again.
        c->mOverflow = 0;
        return 0;
    }
    case NetCode("keep"):
        // Sets the running count as well as the start value for new connections. With 0, requests
        // go out with "Connection: Close"; any other value keeps the connection open.
        c->mKeepCount = c->mKeepSetting = value;
        return 0;
    case NetCode("pipe"):
        c->mbPipelining = value != 0;
        return 0;
    case NetCode("pnxt"):
        c->mbPipeNext = true;
        return 0;
    case NetCode("rmax"):
        c->mMaxRedirects = value;
        return 0;
    case NetCode("spam"):
        c->mSpam = value;
        return 0;
    case NetCode("time"):
        c->mTimeout = value;
        return 0;
    default:
        // Selectors not handled here belong to the channel, whose result is passed on.
        return TlsChannel::Control(c->mpChannel, selector, value);
    }
}

int32_t ProtoHttp::Status(ProtoHttp* c, int32_t selector, void* buffer, int32_t size) {
    char* text = static_cast<char*>(buffer);
    auto copy = [&](const char* from) {
        // Without a usable buffer nothing is copied, and the result is still 0.
        if (text && size > 0) NetText::CopyZ(text, from, size);
        return 0;
    };
    switch (selector) {
    case NetCode("addr"):
    case NetCode("cert"):
        return TlsChannel::Status(c->mpChannel, selector, buffer, size);
    case NetCode("time"):
        return c->mbTimedOut ? 1 : 0;
    case NetCode("data"):
        return c->mState == kFailed ? -1 : c->mState == kBody || c->mState == kDone ? c->mFill : 0;
    case NetCode("done"):
        return c->mState == kFailed ? -1 : c->mState == kDone ? 1 : 0;
    case NetCode("essl"):
        return c->mTlsFailure;
    case NetCode("host"):
        return copy(c->mHost);
    case NetCode("imax"):
        return c->mBufferSize;
    case NetCode("info"):
        if (!c->mbInfo) return 0;
        // Each informational response is reported once; the next one received sets the flag again.
        c->mbInfo = false;
        copy(c->mInfoHeader);
        return c->mInfoCode;
    case NetCode("code"):
        return c->mCode;
    case NetCode("iovr"):
        return c->mOverflow;
    case NetCode("plst"):
        return c->mbPipeLost ? 1 : 0;
    case NetCode("port"):
        return c->mPort;
    case NetCode("rtxt"):
        return copy(c->mRequestHeader);
    case NetCode("body"):
    case NetCode("date"):
    case NetCode("head"):
    case NetCode("htxt"):
        if (c->mState == kFailed) return -1;
        // -2 means that the header has not been parsed yet, unlike the -1 of a failed request.
        if (c->mState != kBody && c->mState != kDone) return -2;
        if (selector == NetCode("body")) return c->mBodyLength;
        if (selector == NetCode("date")) return int32_t(c->mModified);
        if (selector == NetCode("head")) return c->mHeaderLength;
        return copy(c->mRecvHeader);
    default:
        return -1;
    }
}

// No client is involved: the certificates are passed to TlsChannel without being tied to one
// connection.
int32_t ProtoHttp::SetCACert(const char* pem, int32_t length) { return TlsChannel::AddCaCerts(pem, length); }

void ProtoHttp::ClearCACerts() { TlsChannel::ClearDynamicCas(); }

const char* ProtoHttp::ParseUrl(const char* url, char* scheme, int32_t schemeSize, char* host, int32_t hostSize,
                                int32_t* port, int32_t* secure) {
    if (schemeSize > 0) scheme[0] = '\0';
    if (hostSize > 0) host[0] = '\0';
    *port = 0;
    *secure = 0;
    while (Blank(*url)) ++url;
    int32_t letters = 0;
    while (std::isalpha(uint8_t(url[letters]))) ++letters;
    const bool hasScheme = letters > 0 && url[letters] == ':';
    if (hasScheme) {
        // A scheme that does not fit is left empty instead of being cut, so it cannot pass for
        // another one.
        if (letters < schemeSize) NetText::CopyN(scheme, schemeSize, url, letters);
        *secure = letters == 5 && NetText::CompareNoCaseN(url, "https", 5) == 0 ? 1 : 0;
        url += letters + 1;
    }
    while (Blank(*url)) ++url;
    if (url[0] == '/' && url[1] == '/') url += 2;
    int32_t length = 0;
    while (*url && !Blank(*url) && *url != '/' && *url != ':' && *url != '?') {
        // A host name that is too long is cut, while the URL pointer still moves past all of it to
        // find the port and path.
        if (length < hostSize - 1) host[length++] = *url;
        ++url;
    }
    if (hostSize > 0) host[length] = '\0';
    if (*url == ':') {
        ++url;
        int32_t value = 0;
        while (*url >= '0' && *url <= '9') {
            // Stops growing at six digits, which is enough to know that the port is out of range
            // and avoids an overflow.
            if (value < 100000) value = value * 10 + (*url - '0');
            ++url;
        }
        *port = value <= 65535 ? value : 0;
    }
    // Covers a missing port, port 0 and one above 65535 alike.
    if (*port == 0) *port = *secure ? 443 : 80;
    // Without a scheme the request is plain HTTP, so 443 becomes 80. Format looks for this case
    // and refuses the URL.
    if (!hasScheme && *port == 443) *port = 80;
    while (Blank(*url)) ++url;
    // Points at the path, or at the terminator when there is none; Format then sends "/".
    return url;
}

int32_t ProtoHttp::CanReuse(ProtoHttp* c, const char* url) {
    if (!c->mbConnected) return 0;
    if (ProtoHttpOps::ChannelState(c) < 1) {
        // Remembered, so later calls answer 0 without asking the channel until a new connection is
        // made.
        c->mbConnected = false;
        return 0;
    }
    char scheme[16];
    char host[kHostSize];
    int32_t port = 0;
    int32_t secure = 0;
    ParseUrl(url, scheme, sizeof scheme, host, sizeof host, &port, &secure);
    // Applies the comparison Format makes, so 1 means that a request for this URL would stay on
    // the current host, port and security. Start can still find the connection dead and replace
    // it.
    return c->mKeepCount > 0 && port == c->mPort && secure == c->mSecure && NetText::CompareNoCase(host, c->mHost) == 0
               ? 1
               : 0;
}
