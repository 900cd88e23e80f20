/*
 * Checks percent-encoding, XML parsing with XPath queries, and the network flags worked out from a
 * list of interfaces. The XPath test runs the xmllint program on the same text and expects the
 * same answers, so that program has to be installed. The reachability test injects its interface
 * lists, which keeps the results independent of the machine until the injected list is taken away
 * near the end.
 */
#include <gtest/gtest.h>

#include "platform/foundation/net/Reachability.h"
#include "platform/foundation/url/UrlEscape.h"
#include "platform/foundation/xml/XmlDocument.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::Foundation;

// xmllint's answer without its line end.
std::string Xmllint(const std::string& expression, const std::string& file) {
    std::string out = QZTest::RunCommand({"xmllint", "--xpath", expression, file}).mOutput;
    if (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
}

TEST(UrlEscapeTest, ValuesAreEncodedOnceAndUrlsKeepTheirEscapes) {
    const std::string value = "a&b=c/d \xc3\xa9";
    const std::string encoded = PercentEncodeValue(value);
    // A value must not end its own query field, so &, = and / are encoded too. The accented letter
    // is two bytes in UTF-8 and becomes two escapes.
    EXPECT_EQ(encoded, "a%26b%3Dc%2Fd%20%C3%A9");
    EXPECT_EQ(PercentDecode(encoded), value);
    const std::string url = "https://h.example/user/api?q=" + encoded + "&x=1#frag";
    EXPECT_EQ(EscapeUrl(url), url);  // already encoded: unchanged
    EXPECT_EQ(EscapeUrl(EscapeUrl(url)), url);
    // A whole URL keeps its separators and the escapes it already has; only what cannot stand in a
    // URL is encoded. The % of "100%" is followed by & and not by two hex digits, so it is no
    // escape and becomes %25.
    EXPECT_EQ(EscapeUrl("https://h.example/a b?n=\xc3\xa9&p=100%&q={x}|\"y\""),
              "https://h.example/a%20b?n=%C3%A9&p=100%25&q=%7Bx%7D%7C%22y%22");
    EXPECT_EQ(PercentEncodeValue("Az09-._~"), "Az09-._~");
    // Broken escapes pass through as they are: zz is not hex, and %4 ends one digit short.
    EXPECT_EQ(PercentDecode("%zz%4"), "%zz%4");
}

// The shapes matter to the queries below: a repeated element, an entity inside a text and inside
// an attribute, and an error element that has attributes but no text.
const char kBackendXml[] = R"(<?xml version="1.0" encoding="UTF-8"?>
<TempestResponse>
  <Resources><URI>/users/12345</URI></Resources>
  <User><tempestUserId>t1</tempestUserId><applicationUserId>a1</applicationUserId><application>lattice</application></User>
  <User><tempestUserId>t2</tempestUserId><applicationUserId>a2</applicationUserId><application>other</application></User>
  <Token><sessionKey>k&amp;ey</sessionKey><expirationDate>0:1:02:03</expirationDate></Token>
  <Stats><Stat><userId>u1</userId><value>10</value><rank>1</rank><stringValue>a%20b</stringValue></Stat>
         <Stat><userId>u2</userId><value>5</value><rank>2</rank></Stat></Stats>
  <error type="validation" code="-7" reason="bad &lt;input&gt;"/>
</TempestResponse>
)";

TEST(XmlDocumentTest, XPathAgreesWithXmllint) {
    QZTest::TempDir dir;
    ASSERT_TRUE(QZTest::WriteFileText(dir / "answer.xml", kBackendXml));
    const auto document = XmlDocument::Parse(kBackendXml);
    ASSERT_TRUE(document.Ok()) << document.error;
    const char* const kExpressions[] = {"//Resources", "//User", "//Token", "//Stat", "//error", "//IPLocation",
                                        "//User[application='lattice']/tempestUserId", "//Stat/userId", "/*"};
    for (const char* expression : kExpressions) {
        const auto nodes = document.value->NodesForXPath(expression);
        ASSERT_TRUE(nodes.Ok()) << expression;
        const std::string count = std::string("count(") + expression + ")";
        const std::string text = std::string("string(") + expression + ")";
        EXPECT_EQ(Xmllint(count, dir / "answer.xml"),
                  std::to_string(nodes.value.size()))
            << expression;
        // In XPath, string() of several nodes is the text of the first one in document order, so
        // it is compared with nodes[0]. With no match, as for //IPLocation, it is empty and the
        // count is 0.
        EXPECT_EQ(Xmllint(text, dir / "answer.xml"),
                  nodes.value.empty() ? "" : nodes.value[0].StringValue())
            << expression;
    }
    const auto users = document.value->NodesForXPath("//User").value;
    ASSERT_EQ(users.size(), 2u);
    EXPECT_EQ(users[0].ChildCount(), 3u);
    EXPECT_EQ(users[0].ChildAt(1).Name(), "applicationUserId");
    EXPECT_EQ(users[1].FirstChild("application").StringValue(), "other");
    // A child that is not there gives a null node, and an attribute that is not there gives an
    // empty text, so neither lookup is an error.
    EXPECT_TRUE(users[1].FirstChild("latticeUserId").IsNull());
    const auto error = document.value->NodesForXPath("//error").value.at(0);
    EXPECT_EQ(error.Attribute("reason"), "bad <input>");
    EXPECT_EQ(error.Attribute("severity"), "");
    EXPECT_EQ(document.value->NodesForXPath("//Token/sessionKey").value.at(0).StringValue(), "k&ey");
    // This is valid XPath, but its result is a number and not a list of nodes, so it is refused
    // just like the malformed expression after it.
    EXPECT_FALSE(document.value->NodesForXPath("count(//User)").Ok());
    EXPECT_FALSE(document.value->NodesForXPath("//[").Ok());
}

TEST(XmlDocumentTest, DoctypesAndMalformedTextAreRefused) {
    // Each entity repeats the one before it ten times, so &lol4; would grow to 1000 times "lol",
    // or 3000 characters. Further levels would multiply that by ten each.
    const std::string laughs = R"(<?xml version="1.0"?>
<!DOCTYPE lolz [<!ENTITY lol "lol"><!ENTITY lol2 "&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;&lol;">
<!ENTITY lol3 "&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;&lol2;">
<!ENTITY lol4 "&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;&lol3;">]>
<lolz>&lol4;</lolz>)";
    const std::string external = R"(<?xml version="1.0"?><!DOCTYPE r [<!ENTITY x SYSTEM "file:///etc/passwd">]><r>&x;</r>)";
    const std::string dtd = R"(<?xml version="1.0"?><!DOCTYPE r SYSTEM "http://127.0.0.1:1/x.dtd"><r/>)";
    for (const std::string& text : {laughs, external, dtd}) {
        const auto parsed = XmlDocument::Parse(text);
        EXPECT_FALSE(parsed.Ok());
        // All three give the same message: it is the DOCTYPE itself that is refused, whether its
        // entities are internal, name a file, or the DTD lies at another address.
        EXPECT_EQ(parsed.error, "XML with a DOCTYPE is refused");
    }
    for (const char* bad : {"", "<a>", "<a></b>", "not xml", "<a>&undefined;</a>"}) {
        EXPECT_FALSE(XmlDocument::Parse(bad).Ok()) << bad;
    }
    EXPECT_FALSE(XmlDocument::Parse(std::string(XmlDocument::kMaxXmlBytes + 1, ' ')).Ok());
}

TEST(ReachabilityTest, FlagsFromInterfaceLists) {
    using Link = Reachability::Interface;
    struct Case {
        const char* mWhat;
        std::vector<Link> mLinks;
        uint32_t mFlags;
    };
    // The three flags of a link are, in order, up, loopback and has an address. A link counts only
    // if it is up, is not loopback and has an address. The transient flag is set when wwan0 is the
    // only such link; with wlan0 beside it the result is plain kReachable.
    const Case cases[] = {
        {"none", {}, 0},
        {"loopback only", {{"lo", true, true, true}}, 0},
        {"eth0 up", {{"lo", true, true, true}, {"eth0", true, false, true}}, Reachability::kReachable},
        {"eth0 down", {{"eth0", false, false, true}}, 0},
        {"wwan0 up", {{"lo", true, true, true}, {"wwan0", true, false, true}},
         Reachability::kReachable | Reachability::kTransientConnection},
        {"wwan0 and wlan0", {{"wwan0", true, false, true}, {"wlan0", true, false, true}}, Reachability::kReachable},
        {"up without address", {{"eth0", true, false, false}}, 0},
    };
    Reachability reachability;
    for (const Case& c : cases) {
        reachability.InjectInterfaces(c.mLinks);
        // Starting from 99 shows that GetFlags really writes its result, also in the rows that
        // expect 0.
        uint32_t flags = 99;
        EXPECT_TRUE(reachability.GetFlags(flags)) << c.mWhat;
        EXPECT_EQ(flags, c.mFlags) << c.mWhat;
    }
    // With true as the second argument the reading itself fails. The same empty list without it,
    // in the first row above, is a success with no flags.
    reachability.InjectInterfaces(std::vector<Link>{}, true);
    uint32_t flags = 99;
    EXPECT_FALSE(reachability.GetFlags(flags));
    reachability.InjectInterfaces(std::nullopt);
    EXPECT_TRUE(reachability.GetFlags(flags));  // this machine's list reads
    // The carrier is separate from the interfaces: it stays unset through all the lists above
    // until one is injected.
    EXPECT_FALSE(reachability.GetCarrier());
    reachability.InjectCarrier(Reachability::Carrier{"31", "4", "Test"});
    EXPECT_EQ(reachability.GetCarrier()->mNetworkCode, "4");
}

}  // namespace
