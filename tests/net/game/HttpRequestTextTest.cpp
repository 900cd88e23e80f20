// URLs and request headers as the game's HTTP manager writes them, response-header lookup, and the
// priority queues with their holds.
#include "net/game/HttpRequestText.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "net/game/HttpRequestQueues.h"
#include "tests/net/game/GameSessionStub.h"

namespace {

// Checks three pieces of the request path without a network: text built into caller-supplied
// buffers (URLs and request headers), the check that decides whether session lines may go to a
// host, and the queues that hold requests until they may be sent. The text tests feed fixed input
// to the HttpRequestText functions and compare the exact bytes, return codes and the buffer left
// after a refusal. The queue tests build small requests whose type number serves as their
// identity, so the order of types taken out shows the order of the queue. Requests taken from a
// queue belong to the test, which deletes them.
HttpHeaderList KeyHeaders(const char* value) {
    HttpHeaderList headers(1);
    headers[0].SetName("ZMVRequestKey");
    headers[0].SetValue(value);
    return headers;
}

// The id comes from the ZMVRequestKey header, not from a parameter of its own. A path without a
// query gets "?requestid=123"; one that already has "?x=1" gets "&requestid=123". With no header
// list, or a list without that key, the URL is just base plus path.
TEST(HttpRequestTextTest, UrlCarriesTheRequestIdAfterTheRightSeparator) {
    const HttpHeaderList key = KeyHeaders("123");
    HttpHeaderList other(1);
    other[0].SetName("X-Other");
    other[0].SetValue("v");
    struct Case {
        const char* mPath;
        const HttpHeaderList* mHeaders;
        const char* mUrl;
    };
    const Case cases[] = {
        {"/tq/games/zorbmarquee/action/load/staff", &key,
         "https://g.example/tq/games/zorbmarquee/action/load/staff?requestid=123"},
        {"/tq/a?x=1", &key, "https://g.example/tq/a?x=1&requestid=123"},
        {"/img/a.png", nullptr, "https://g.example/img/a.png"},
        {"/img/a.png", &other, "https://g.example/img/a.png"},
    };
    for (const Case& c : cases) {
        char url[HttpRequestText::kUrlSize];
        ASSERT_TRUE(HttpRequestText::BuildUrl(url, sizeof url, "https://g.example", c.mPath, c.mHeaders)) << c.mPath;
        EXPECT_STREQ(url, c.mUrl);
    }
}

TEST(HttpRequestTextTest, UrlThatDoesNotFitOrHoldsControlBytesIsRefused) {
    // 4294967295 is the largest unsigned 32-bit value, so the id takes its full ten digits.
    const HttpHeaderList key = KeyHeaders("4294967295");
    char url[HttpRequestText::kUrlSize];
    const std::string base = "https://g.example";
    // Exactly full (767 bytes and the terminator) fits; one byte more does not.
    const size_t room = sizeof url - 1 - base.size() - strlen("?requestid=4294967295");
    // The base has 17 characters and the id suffix 21, so room is 767 - 17 - 21 = 729: one slash
    // and 728 letters.
    const std::string fits = "/" + std::string(room - 1, 'p');
    EXPECT_TRUE(HttpRequestText::BuildUrl(url, sizeof url, base.c_str(), fits.c_str(), &key));
    EXPECT_EQ(strlen(url), sizeof url - 1);
    EXPECT_FALSE(HttpRequestText::BuildUrl(url, sizeof url, base.c_str(), (fits + "p").c_str(), &key));
    // Space, CR LF, tab and DEL (0x7f) each make the path invalid, since they could end the
    // request line or start a header of their own.
    for (const char* path : {"/a b", "/a\r\nX-Evil: 1", "/a\tb", "/a\x7f"})
        EXPECT_FALSE(HttpRequestText::BuildUrl(url, sizeof url, base.c_str(), path, &key)) << path;
    // Only a path may follow the base: these would move the request to another port or host.
    for (const char* path : {":24700/x", "@evil.example/x", ".evil.example/x", "x", ""}) {
        EXPECT_FALSE(HttpRequestText::BuildUrl(url, sizeof url, base.c_str(), path, &key)) << path;
        EXPECT_STREQ(url, "") << path;
    }
    EXPECT_FALSE(HttpRequestText::BuildUrl(url, sizeof url, base.c_str(), nullptr, &key));
}

// Ends after the Accept line without the blank line that closes a header block, so further lines
// can still be added.
constexpr char kClientHeader[] =
    "POST /tq/x?requestid=1 HTTP/1.1\r\nHost: g.example\r\nContent-Length: 2\r\n"
    "User-Agent: ProtoHttp 1.3/KN 8.16.0.0 (AppleIOS)\r\nAccept: */*\r\n";

// The wildcard Accept line marks where additions go: it is taken out, the new lines are written in
// its place and a JSON Accept line ends the block. The session pair comes first, then the caller's
// own headers, the content type of a POST and the language.
TEST(HttpRequestTextTest, HeaderIsCompletedInOrder) {
    const HttpHeaderList key = KeyHeaders("77");
    char header[1024];
    strcpy(header, kClientHeader);
    HttpRequestText::Additions additions;
    additions.mpUserId = "1000234";
    additions.mpSessionKey = "s3cr3t";
    additions.mpHeaders = &key;
    additions.mbPost = true;
    additions.mpLanguage = "fr";
    const int32_t length = HttpRequestText::Complete(header, sizeof header, additions);
    const std::string expected =
        "POST /tq/x?requestid=1 HTTP/1.1\r\nHost: g.example\r\nContent-Length: 2\r\n"
        "User-Agent: ProtoHttp 1.3/KN 8.16.0.0 (AppleIOS)\r\n"
        "tq_uid: 1000234\r\ntq_session_key: s3cr3t\r\nZMVRequestKey: 77\r\n"
        "Content-Type: application/json\r\nln: fr\r\nAccept: application/json\r\n";
    EXPECT_EQ(std::string(header), expected);
    // The returned length counts the text without its terminator.
    EXPECT_EQ(length, int32_t(expected.size()));

    // A GET without session: no session lines, no content type; the append point in any case.
    strcpy(header, "GET / HTTP/1.1\r\nHost: g.example\r\naccept: */*\r\n");
    HttpRequestText::Additions plain;
    EXPECT_GT(HttpRequestText::Complete(header, sizeof header, plain), 0);
    EXPECT_STREQ(header, "GET / HTTP/1.1\r\nHost: g.example\r\nln: en\r\nAccept: application/json\r\n");
}

TEST(HttpRequestTextTest, HeaderThatCannotBeCompletedStaysAsItWas) {
    char header[1024];
    HttpRequestText::Additions additions;
    // An Accept line with another value is no append point, so Complete reports kNoAppendPoint.
    strcpy(header, "GET / HTTP/1.1\r\nHost: g.example\r\nAccept: text/html\r\n");
    EXPECT_EQ(HttpRequestText::Complete(header, sizeof header, additions), HttpRequestText::kNoAppendPoint);

    const size_t base = strlen(kClientHeader) - strlen(HttpRequestText::kAppendPoint);
    // Size of the finished text: the client header without its append point, plus the two lines
    // that are added even when no session or header list is given. The terminator is not included,
    // so a buffer of exactly this size is one byte short and needed + 1 is the smallest that
    // works.
    const size_t needed = base + strlen("ln: en\r\nAccept: application/json\r\n");
    strcpy(header, kClientHeader);
    EXPECT_EQ(HttpRequestText::Complete(header, int32_t(needed), additions), HttpRequestText::kNoRoom);
    EXPECT_STREQ(header, kClientHeader);
    // Works on the same buffer without a fresh copy because the failed call before it changed
    // nothing.
    EXPECT_EQ(HttpRequestText::Complete(header, int32_t(needed + 1), additions), int32_t(needed));

    // A session key from a server answer cannot add header lines of its own.
    strcpy(header, kClientHeader);
    additions.mpUserId = "1";
    additions.mpSessionKey = "k\r\nX-Evil: 1";
    EXPECT_EQ(HttpRequestText::Complete(header, sizeof header, additions), HttpRequestText::kBadText);
    EXPECT_STREQ(header, kClientHeader);
}

TEST(HttpRequestTextTest, SessionGoesOnlyOverTlsToTheServersHost) {
    struct Case {
        const char* mServer;
        const char* mHost;
        bool mAllowed;
    };
    const Case cases[] = {
        {"https://g.example", "g.example", true},
        {"HTTPS://G.example", "g.EXAMPLE", true},
        {"https://g.example:443", "g.example", true},
        {"https://g.example:8443", "g.example:8443", true},
        {"https://127.0.0.1:5000/", "127.0.0.1:5000", true},
        {"http://g.example", "g.example", false},           // plain HTTP
        {"https://g.example:8443", "g.example", false},     // another port
        {"https://g.example", "g.example@evil.example", false},  // a path that moved the host
        {"https://g.example", "evil.example", false},       // a redirect elsewhere
        {"https://", "", false},
    };
    for (const Case& c : cases) {
        const std::string header = "GET /x HTTP/1.1\r\nHost: " + std::string(c.mHost) + "\r\nAccept: */*\r\n";
        EXPECT_EQ(HttpRequestText::IsSessionTarget(c.mServer, header.c_str()), c.mAllowed)
            << c.mServer << " " << c.mHost;
    }
    // Without a Host line, or without a server, there is nothing to compare and the answer is no.
    EXPECT_FALSE(HttpRequestText::IsSessionTarget("https://g.example", "GET /x HTTP/1.1\r\n"));
    EXPECT_FALSE(HttpRequestText::IsSessionTarget(nullptr, "Host: g.example\r\n"));
}

// A lookup tries the name as given, then its lower-case form; stored names are not folded.
// "X-Lower-Case" therefore finds "x-lower-case", but "gs_URL" becomes "gs_url" and misses the
// stored "Gs_url".
TEST(HttpRequestTextTest, ResponseHeadersAreFoundAsSentOrInLowerCase) {
    HttpRequest request(HttpRequest::kKindGet, "/", nullptr, 1, nullptr, 1, false, 1, false, nullptr, 0);
    request.AddResponseHeader("Gs_url", "https://next.example");
    request.AddResponseHeader("x-lower-case", "yes");
    request.AddResponseHeader("Set-Thing", "1");
    request.AddResponseHeader("Set-Thing", "2");
    // Names and values are cut to 255 characters, so this entry is found under 255 letters N, not
    // 300.
    request.AddResponseHeader(std::string(300, 'N').c_str(), std::string(300, 'v').c_str());
    EXPECT_STREQ(request.GetResponseHeader("Gs_url"), "https://next.example");
    EXPECT_STREQ(request.GetResponseHeader("X-Lower-Case"), "yes");
    EXPECT_STREQ(request.GetResponseHeader("Set-Thing"), "2");
    EXPECT_EQ(request.GetResponseHeader("gs_URL"), nullptr);  // neither as asked nor lower case
    EXPECT_EQ(request.GetResponseHeader("Missing"), nullptr);
    // Five additions leave four entries, because the second Set-Thing replaced the first.
    EXPECT_EQ(request.GetResponseHeaders().size(), 4u);
    EXPECT_EQ(strlen(request.GetResponseHeader(std::string(255, 'N').c_str())), 255u);
}

HttpRequest* Queued(int32_t type, int32_t level, const char* server, bool session = false, bool bypass = false) {
    struct Listener final : IHttpRequestListener {
        const char* mServer;
        void SetServer(const char*) override {}
        const char* GetServer() override { return mServer; }
        const HttpHeaderList* GetHeaders() override { return nullptr; }
        void OnRequestDone(HttpRequest* r) override { delete r; }
    } listener;
    listener.mServer = server;
    return new HttpRequest(HttpRequest::kKindGet, "/", nullptr, type, &listener, 1, session, level, bypass, nullptr, 0);
}

// After the four insertions the order is 4, 1, 2, 3. A hold on a server makes TakeNext pass over
// its requests without moving them, so later ones can overtake and the rest keep their order once
// released.
TEST(HttpRequestQueuesTest, HeldRequestsKeepTheirPlaceWithoutBlockingOthers) {
    QZTest::GameSessionStub session;
    HttpRequestQueues queues;
    const char* game = "https://g.example";
    const char* cache = "https://c.example";
    queues.Append(Queued(1, 1, game, true));   // needs the session
    queues.Append(Queued(2, 1, game));
    queues.Append(Queued(3, 1, cache));
    queues.PushFront(Queued(4, 1, game));      // a retry goes first

    EXPECT_EQ(queues.Suspend(game), 1);
    // Suspend returns 1 for a new hold and 0 for one already in place. Holds are not counted, so
    // the single Resume below ends it despite the two calls.
    EXPECT_EQ(queues.Suspend(game), 0);
    // A hold on a null server is separate: it stops neither the cache request nor, after Resume,
    // those of the game server.
    EXPECT_EQ(queues.Suspend(nullptr), 1);
    queues.Append(Queued(5, 1, game, false, true));  // the login bypasses the hold

    std::vector<int32_t> order;
    while (HttpRequest* r = queues.TakeNext(1)) {
        order.push_back(r->GetType());
        delete r;
    }
    // Types 4, 1 and 2 wait for the game server. Type 3 goes to another server and type 5 bypasses
    // the hold.
    EXPECT_EQ(order, (std::vector<int32_t>{3, 5}));
    // A held request still counts as pending. It waits at level 1, so asking with level 0 does not
    // find it.
    EXPECT_TRUE(queues.IsPending(1, 1));
    EXPECT_FALSE(queues.IsPending(1, 0));

    EXPECT_TRUE(queues.Resume(game));
    EXPECT_FALSE(queues.Resume(game));
    HttpRequest* next = queues.TakeNext(1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetType(), 4);
    delete next;
    next = queues.TakeNext(1);
    EXPECT_EQ(next->GetType(), 2);  // the session request is still held
    delete next;
    // Null means that nothing may be sent now, not that the queue is empty: type 1 is still in it.
    EXPECT_EQ(queues.TakeNext(1), nullptr);
    // The login state is read on each TakeNext, so the waiting request is released without a
    // Resume or any other call to the queues.
    session.mbLoggedIn = true;
    next = queues.TakeNext(1);
    ASSERT_NE(next, nullptr);
    EXPECT_EQ(next->GetType(), 1);
    delete next;
}

TEST(HttpRequestQueuesTest, InFlightRequestsAreCountedPerType) {
    HttpRequestQueues queues;
    queues.AddInFlight(8);
    queues.AddInFlight(8);
    EXPECT_TRUE(queues.IsPending(8, 1));
    queues.RemoveInFlight(8);
    EXPECT_TRUE(queues.IsPending(8, 1));  // the second is still in flight
    queues.RemoveInFlight(8);
    EXPECT_FALSE(queues.IsPending(8, 1));
    // If this surplus removal took the count to -1, the next AddInFlight would only bring it back
    // to 0 and the request would not show as pending.
    queues.RemoveInFlight(8);  // never below zero
    queues.AddInFlight(8);
    EXPECT_TRUE(queues.IsPending(8, 2));

    queues.Append(Queued(1, 2, "a"));
    queues.Append(Queued(2, 0, "a"));
    queues.Append(Queued(3, 1, "a"));
    std::vector<int32_t> order;
    // TakeAll hands over requests of every level, highest first: levels 2, 1, 0 give types 1, 3,
    // 2, whatever the order of appending.
    for (HttpRequest* r : queues.TakeAll()) {
        order.push_back(r->GetType());
        delete r;
    }
    EXPECT_EQ(order, (std::vector<int32_t>{1, 3, 2}));
}

}  // namespace
