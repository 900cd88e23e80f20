#include "net/game/HttpRequestText.h"

#include <cstdarg>
#include <cstring>
#include <strings.h>
#include <string_view>

#include "core/runtime/Printf.h"
#include "net/game/ServerRequestManager.h"

namespace {

// A text from outside the program, written into a header line.
struct Outside {
    std::string_view mText;
};

// Appends texts to a bounded buffer; once one does not fit, every later append fails too.
class Writer {
public:
    Writer(char* buffer, size_t capacity, size_t length) : mpBuffer(buffer), mCapacity(capacity), mLength(length) {}

    Writer& operator<<(std::string_view text) {
        if (mbFits && mLength + text.size() < mCapacity) {
            memcpy(mpBuffer + mLength, text.data(), text.size());
            mLength += text.size();
        } else {
            mbFits = false;
        }
        return *this;
    }
    Writer& operator<<(Outside text) { return *this << text.mText; }
    bool Fits() const { return mbFits; }
    size_t Length() const { return mLength; }
    void Terminate() { mpBuffer[mLength] = '\0'; }

private:
    char* mpBuffer;
    size_t mCapacity;
    size_t mLength;
    bool mbFits = true;
};

// Host and port of a URL's authority ("scheme://host[:port]..."); the port is empty when absent.
struct Authority {
    std::string_view mHost;
    std::string_view mPort;
};

Authority ParseAuthority(std::string_view url) {
    const size_t scheme = url.find("://");
    if (scheme != std::string_view::npos) url.remove_prefix(scheme + 3);
    const size_t end = url.find_first_of("/?# ");
    if (end != std::string_view::npos) url = url.substr(0, end);
    Authority authority;
    const size_t colon = url.find(':');
    authority.mHost = url.substr(0, colon);
    if (colon != std::string_view::npos) authority.mPort = url.substr(colon + 1);
    return authority;
}

// Counts what a Writer would write, and notes a line break or NUL byte in any piece: a text from
// outside (a session key, a header value) must not start a header line of its own.
struct Counter {
    size_t mLength = 0;
    bool mbBadText = false;
    Counter& operator<<(std::string_view text) {
        mLength += text.size();
        return *this;
    }
    Counter& operator<<(Outside text) {
        if (text.mText.find_first_of("\r\n") != std::string_view::npos) mbBadText = true;
        return *this << text.mText;
    }
};

template <typename Out>
void WriteAdditions(Out& out, const HttpRequestText::Additions& additions) {
    constexpr std::string_view kEnd = "\r\n";
    if (additions.mpUserId && additions.mpSessionKey)
        out << "tq_uid: " << Outside{additions.mpUserId} << kEnd << "tq_session_key: "
            << Outside{additions.mpSessionKey} << kEnd;
    if (additions.mpHeaders)
        for (const HttpHeader& h : *additions.mpHeaders)
            out << Outside{h.GetName()} << ": " << Outside{h.GetValue()} << kEnd;
    if (additions.mbPost) out << "Content-Type: application/json" << kEnd;
    out << "ln: " << Outside{additions.mpLanguage ? additions.mpLanguage : ""} << kEnd;
    out << "Accept: application/json" << kEnd;
}

bool EqualNoCase(std::string_view a, std::string_view b) {
    return a.size() == b.size() && strncasecmp(a.data(), b.data(), a.size()) == 0;
}

// Finds `needle` in the NUL-terminated `text`, ignoring ASCII case.
char* FindNoCase(char* text, std::string_view needle) {
    for (char* p = text; *p; ++p)
        if (strncasecmp(p, needle.data(), needle.size()) == 0) return p;
    return nullptr;
}

}  // namespace

bool HttpRequestText::BuildUrl(char* url, size_t capacity, const char* server, const char* path,
                              const HttpHeaderList* headers) {
    if (!capacity) return false;
    url[0] = '\0';
    // A path not starting with '/' would change the base's authority (":24700/x", "@other/x", ".evil/x").
    if (!path || path[0] != '/') return false;
    Writer out(url, capacity, 0);
    out << (server ? server : "") << path;
    bool hasQuery = out.Fits() && memchr(url, '?', out.Length());
    if (headers) {
        for (const HttpHeader& header : *headers) {
            if (strcmp(header.GetName(), ServerRequestManager::kRequestKeyHeader) != 0) continue;
            out << (hasQuery ? "&requestid=" : "?requestid=") << header.GetValue();
            hasQuery = true;
        }
    }
    out.Terminate();
    if (!out.Fits()) return false;
    // A blank or control byte would end the request line early or start a header line.
    for (const char* c = url; *c; ++c)
        if (uint8_t(*c) <= ' ' || *c == 0x7F) return false;
    return true;
}

bool HttpRequestText::IsSessionTarget(const char* server, const char* header) {
    if (!server || !header || strncasecmp(server, "https://", 8) != 0) return false;
    const Authority target = ParseAuthority(server);
    if (target.mHost.empty()) return false;
    // The "Host:" line the client wrote: "host" for port 443, else "host:port".
    const char* line = nullptr;
    for (const char* p = header; *p; ++p) {
        if ((p == header || p[-1] == '\n') && strncasecmp(p, "Host:", 5) == 0) {
            line = p + 5;
            break;
        }
    }
    if (!line) return false;
    while (*line == ' ' || *line == '\t') ++line;
    std::string_view value(line, strcspn(line, "\r\n"));
    while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
    const Authority sent = ParseAuthority(value);
    const std::string_view targetPort = target.mPort.empty() ? "443" : target.mPort;
    const std::string_view sentPort = sent.mPort.empty() ? "443" : sent.mPort;
    return EqualNoCase(sent.mHost, target.mHost) && targetPort == sentPort;
}

int32_t HttpRequestText::Complete(char* header, int32_t room, const Additions& additions) {
    if (!header || room <= 0) return kNoRoom;
    char* cut = FindNoCase(header, kAppendPoint);
    if (!cut) return kNoAppendPoint;
    const size_t start = size_t(cut - header);
    // Measured first, so that a header that does not fit stays as it was.
    Counter needed;
    WriteAdditions(needed, additions);
    if (needed.mbBadText) return kBadText;
    if (start + needed.mLength >= size_t(room)) return kNoRoom;
    Writer out(header, size_t(room), start);
    WriteAdditions(out, additions);
    out.Terminate();
    return int32_t(out.Length());
}

void HttpMgrLog(const char* format, ...) {
    char message[4096];
    va_list args;
    va_start(args, format);
    QZ::StdC::Vsnprintf(message, sizeof message, format, args);
    va_end(args);
    QZ::StdC::Printf("### HttpMgr_Log: ###\n%s", message);
}
