// URL and date parsing: the HTTP client's URL split, the game's URL building, HTTP dates and
// certificate times.
#include <string>

#include "net/game/HttpRequestText.h"
#include "net/lib/NetTime.h"
#include "net/lib/ProtoHttp.h"
#include "net/lib/TlsCert.h"
#include "tests/fuzz/FuzzTarget.h"

// One input byte sets the shortened buffer sizes: 20 gives the scheme 20 % 17 = 3 bytes, and the
// remainder can reach both 0 and the full 16. The leading 1 + keeps the host and URL sizes above
// 0.
QZ_FUZZ_TARGET(urldate) {
    QZFuzz::Input input(data, size);
    const uint8_t sizes = input.Byte();
    const std::string text = input.Rest();
    // The parsers get a C string, so input after an embedded zero byte stays unread.
    const char* url = text.c_str();
    char scheme[16], host[ProtoHttp::kHostSize];
    int32_t port = 0, secure = 0;
    (void)ProtoHttp::ParseUrl(url, scheme, sizes % 17, host, 1 + sizes % ProtoHttp::kHostSize, &port, &secure);
    (void)ProtoHttp::ParseUrl(url, scheme, sizeof scheme, host, sizeof host, &port, &secure);
    char built[HttpRequestText::kUrlSize];
    (void)HttpRequestText::BuildUrl(built, 1 + sizes % sizeof built, "https://g.example", url, nullptr);
    (void)HttpRequestText::IsSessionTarget("https://g.example:8443", url);
    (void)NetTime::ParseHttpDate(url);
    (void)TlsCert::ParseTime(url);
    (void)TlsCert::MatchHostName(url, "*.example.com");
    return 0;
}
