/*
 * Checks XmlPathReader against an independent XML parser and against tables of fixed results. Two
 * sample documents, a device description and a SOAP fault, are written to disk, and each dotted
 * path is translated to XPath so that xmllint can say what the reader ought to return. The
 * remaining tests use short inline texts for path syntax, entity decoding, size limits and number
 * parsing, where the reader has rules of its own. The last test cuts both documents at every
 * length and only requires that the calls return without reading out of bounds.
 */
#include "net/lib/XmlPathReader.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/support/TestSupport.h"

namespace {

// A device description: a declaration with an internal subset, a comment as the first child, a
// processing instruction holding '>', CDATA, entities, nested device lists, a name that only starts
// with a segment, and two elements of one name of which only the second holds the child asked for.
const char kDescription[] = R"(<?xml version="1.0" encoding="utf-8"?>
<!DOCTYPE root [ <!ELEMENT root ANY> ]>
<root xmlns="urn:schemas-upnp-org:device-1-0">
 <specVersion><major>1</major><minor>0</minor></specVersion>
 <URLBase>http://127.0.0.1:5000/</URLBase>
 <device>
  <!-- the gateway itself; <deviceType> in a comment -->
  <deviceType>urn:schemas-upnp-org:device:InternetGatewayDevice:1</deviceType>
  <friendlyName>Gate &amp; Co &#x20;&#65;&apos;s &lt;box&gt; &quot;1&quot;</friendlyName>
  <?vendor note="x > y"?>
  <notes><![CDATA[<raw> & stuff]]></notes>
  <dup><x>1</x></dup><dup><y>2</y></dup>
  <empty/>
  <port>
    3658
  </port>
  <serviceList>
   <service><serviceTypeX>wrong</serviceTypeX><serviceType>urn:schemas-upnp-org:service:Layer3Forwarding:1</serviceType></service>
  </serviceList>
  <deviceList>
   <device>
    <deviceType>urn:schemas-upnp-org:device:WANDevice:1</deviceType>
    <deviceList>
     <device>
      <deviceType>urn:schemas-upnp-org:device:WANConnectionDevice:1</deviceType>
      <manufacturer title="a &gt; b" empty="/">Maker</manufacturer>
      <serviceList>
       <service>
        <serviceType>urn:schemas-upnp-org:service:WANIPConnection:1</serviceType>
        <controlURL>/ctl/IPConn</controlURL>
       </service>
       <!-- a second one -->
       <service>
        <serviceType>urn:schemas-upnp-org:service:WANPPPConnection:1</serviceType>
        <controlURL>/ctl/PPPConn</controlURL>
       </service>
       <service><serviceType>third</serviceType></service>
      </serviceList>
     </device>
    </deviceList>
   </device>
  </deviceList>
 </device>
</root>
)";

// Only the outer elements carry the "s:" prefix. UPnPError sets a default namespace, which leaves
// its name bare, so paths into this document mix "%*:" segments with plain ones.
const char kFault[] = R"(<?xml version="1.0"?>
<s:Envelope xmlns:s="http://schemas.xmlsoap.org/soap/envelope/" s:encodingStyle="http://schemas.xmlsoap.org/soap/encoding/">
<s:Body>
<s:Fault>
<faultcode>s:Client</faultcode>
<faultstring>UPnPError</faultstring>
<detail>
<UPnPError xmlns="urn:schemas-upnp-org:control-1-0">
<errorCode>725</errorCode>
<errorDescription>OnlyPermanentLeasesSupported</errorDescription>
</UPnPError>
</detail>
</s:Fault>
</s:Body>
</s:Envelope>
)";

// The XPath that picks what Find picks: at each level the first child whose name matches the
// segment ("%*:Name" is any prefix before the name).
std::string XPathOf(const std::string& path) {
    std::string xpath;
    size_t start = 0;
    // The last segment sets end to path.size(), so start becomes size + 1 and the loop ends.
    // Replacing npos with the size first keeps start from wrapping round to 0.
    while (start <= path.size()) {
        size_t end = path.find('.', start);
        if (end == std::string::npos) end = path.size();
        const std::string segment = path.substr(start, end - start);
        if (segment.rfind("%*:", 0) == 0) {
            // substring-after gives an empty string for a name without a colon, so an unprefixed
            // element does not match, just as with the reader's "%*:".
            xpath += "/*[substring-after(name(),':')='" + segment.substr(3) + "'][1]";
        } else {
            xpath += "/*[name()='" + segment + "'][1]";
        }
        start = end + 1;
    }
    return xpath;
}

// Needed on both sides of the comparison: xmllint ends its output with a line break, and XPath's
// string() keeps the blanks around a value such as the port, which GetString drops. A text of
// blanks alone becomes empty, because npos + 1 wraps to 0 in the second erase.
std::string Trim(std::string text) {
    const char* blanks = " \t\r\n";
    text.erase(0, text.find_first_not_of(blanks));
    text.erase(text.find_last_not_of(blanks) + 1);
    return text;
}

// A failed run is reported but does not stop the test. Callers wrap the path in string(), number()
// or count(), which give a value even when no node matches.
std::string Xmllint(const std::string& file, const std::string& expression) {
    const QZTest::CommandResult result = QZTest::RunCommand({"xmllint", "--xpath", expression, file});
    EXPECT_EQ(result.mExitCode, 0) << expression;
    return Trim(result.mOutput);
}

// Finds the path in one go, and again segment by segment through ".rest" searches from each
// element found; both must give the same element.
const char* FindBothWays(const char* text, const std::string& path) {
    // For "root.device.port" the steps are "root", ".device" and ".port", each keeping its leading
    // dot so that the search starts below the element found before. A path without a dot is
    // searched whole and skips the loop. A step that finds nothing ends the loop with null, and
    // then the whole search must have given null too. The comparison is of addresses, not of text.
    const char* whole = XmlPathReader::Find(text, path.c_str());
    const size_t dot = path.find('.');
    const char* stepped = XmlPathReader::Find(text, path.substr(0, dot).c_str());
    for (size_t start = dot; stepped && start != std::string::npos;) {
        const size_t next = path.find('.', start + 1);
        stepped = XmlPathReader::Find(stepped, path.substr(start, next - start).c_str());
        start = next;
    }
    EXPECT_EQ(whole, stepped) << path;
    return whole;
}

// With no default, GetString returns -1 for a missing or empty element. Turning that into an empty
// string matches what XPath's string() gives for no node.
std::string Text(const char* element) {
    char buffer[256];
    const int32_t length = XmlPathReader::GetString(element, buffer, sizeof buffer, nullptr);
    return length < 0 ? std::string() : std::string(buffer, size_t(length));
}

struct Document {
    const char* mText;
    std::vector<const char*> mPaths;      // compared as strings
    std::vector<const char*> mIntegers;   // compared as numbers
};

TEST(XmlPathReader, AnswersEqualXmllint) {
    const QZTest::TempDir dir;
    const std::vector<Document> documents = {
        {kDescription,
         {"root.URLBase", "root.specVersion.minor", "root.device.deviceType", "root.device.friendlyName",
          "root.device.notes", "root.device.serviceList.service.serviceType", "root.device.dup.x",
          "root.device.dup.y", "root.device.empty.x", "root.device.missing", "root.device.port",
          "root.device.deviceList.device.deviceType",
          "root.device.deviceList.device.deviceList.device.deviceType",
          "root.device.deviceList.device.deviceList.device.manufacturer",
          "root.device.deviceList.device.deviceList.device.serviceList.service.controlURL"},
         {"root.device.port", "root.specVersion.major"}},
        {kFault,
         {"%*:Envelope.%*:Body.%*:Fault.faultcode", "%*:Envelope.%*:Body.%*:Fault.detail.UPnPError.errorDescription",
          "Envelope.Body", "%*:Envelope.Body", "%*:Envelope.%*:Body.%*:Fault.detail.UPnPError.errorCode"},
         {"%*:Envelope.%*:Body.%*:Fault.detail.UPnPError.errorCode"}},
    };
    // Numbers the files in the order of the table, so the description is doc0.xml, which the
    // sibling count below reads again.
    int index = 0;
    for (const Document& document : documents) {
        const std::string file = dir / ("doc" + std::to_string(index++) + ".xml");
        ASSERT_TRUE(QZTest::WriteFileText(file, document.mText));
        for (const char* path : document.mPaths) {
            EXPECT_EQ(Text(FindBothWays(document.mText, path)), Xmllint(file, "string(" + XPathOf(path) + ")"))
                << path;
        }
        for (const char* path : document.mIntegers) {
            const std::string number = Xmllint(file, "number(" + XPathOf(path) + ")");
            // The default of -99 cannot pass for a match: for a path that finds nothing, number()
            // prints NaN.
            EXPECT_EQ(std::to_string(XmlPathReader::GetInteger(FindBothWays(document.mText, path), -99)), number)
                << path;
        }
    }
    // Siblings of one name, counted both ways.
    const char* service =
        XmlPathReader::Find(kDescription, "root.device.deviceList.device.deviceList.device.serviceList.service");
    // Both counts give 3. The XPath counts children of any name, which works because this
    // serviceList holds nothing but service elements; the comment between them is counted by
    // neither side.
    int count = 0;
    for (const char* s = service; s; s = XmlPathReader::NextSibling(s)) ++count;
    const std::string file = dir / "doc0.xml";
    EXPECT_EQ(std::to_string(count), Xmllint(file, "count(" + XPathOf("root.device.deviceList.device.deviceList.device.serviceList") + "/*)"));
}

TEST(XmlPathReader, PathsWildcardsAndWalks) {
    // Prefixes need the wildcard; a wildcard needs a prefix to stop at.
    EXPECT_NE(XmlPathReader::Find(kFault, "%*:Envelope.%*:Body"), nullptr);
    EXPECT_EQ(XmlPathReader::Find(kFault, "Envelope.Body"), nullptr);
    EXPECT_EQ(XmlPathReader::Find("<Envelope><Body/></Envelope>", "%*:Envelope"), nullptr);
    // Without the colon in the pattern, the wildcard may stand for no characters at all, so the
    // unprefixed name matches.
    EXPECT_NE(XmlPathReader::Find("<Envelope><Body/></Envelope>", "%*Envelope.Body"), nullptr);

    // A trailing '.' gives the content; a leading '.' on an empty element finds nothing.
    const char* base = XmlPathReader::Find(kDescription, "root.URLBase");
    EXPECT_EQ(XmlPathReader::Find(kDescription, "root.URLBase."), XmlPathReader::Content(base));
    EXPECT_EQ(XmlPathReader::Find(XmlPathReader::Find(kDescription, "root.device.empty"), ".x"), nullptr);
    EXPECT_EQ(XmlPathReader::Content(XmlPathReader::Find(kDescription, "root.device.empty")), nullptr);

    // The walk of the device tree: the next element skips text, comments and instructions and stops
    // at the end of its parent.
    const char* type = XmlPathReader::Find(kDescription, "root.device.deviceType");
    // The two blanks after "Co" are the literal one and the decoded &#x20;.
    EXPECT_EQ(Text(XmlPathReader::NextElement(type)), "Gate & Co  A's <box> \"1\"");
    // Character data in a CDATA section comes back as written, with its '<' and '&' untouched.
    EXPECT_EQ(Text(XmlPathReader::NextElement(XmlPathReader::NextElement(type))), "<raw> & stuff");
    const char* list = XmlPathReader::Find(kDescription, "root.device.deviceList");
    // deviceList is the last child of the outer device, so the walk meets the closing tag and ends
    // there.
    EXPECT_EQ(XmlPathReader::NextElement(list), nullptr);
    // An element is a pointer to the '<' of its start tag inside the caller's text, which is why
    // strstr on the same text yields the expected address. Such a pointer is good only as long as
    // that text is.
    EXPECT_EQ(XmlPathReader::NextSibling(XmlPathReader::Find(kDescription, "root.device.dup")),
              std::strstr(kDescription, "<dup><y>"));
    EXPECT_EQ(XmlPathReader::Skip(XmlPathReader::Find(kDescription, "root")), nullptr);

    // An empty path names no element, even when the text has one.
    for (const char* empty : {"", "<a/>"}) EXPECT_EQ(XmlPathReader::Find(empty, ""), nullptr);
    EXPECT_EQ(XmlPathReader::Find(nullptr, "a"), nullptr);
}

TEST(XmlPathReader, TextEntitiesAndDefaults) {
    // mSize is the buffer size handed to GetString and includes the terminator: size 4 turns
    // "abcdef" into "abc" and cuts the default "fallback" to "fal". An '&' that starts no known
    // entity becomes '~' and the rest is copied, so "&#0;" gives "~#0;", while "&amp" is decoded
    // even without its semicolon. For &#x141; the low byte 0x41 remains, an 'A'.
    struct Case {
        const char* mXml;
        int32_t mSize;
        const char* mDefault;
        int32_t mLength;
        const char* mText;
    } cases[] = {
        {"<e>a&#x20;b</e>", 64, nullptr, 3, "a b"},
        {"<e>&#65;&#x4a;&#X4B;</e>", 64, nullptr, 8, "AJ~#X4B;"},  // only a lower-case x starts hex
        {"<e>x&nbsp;y</e>", 64, nullptr, 8, "x~nbsp;y"},
        {"<e>&amp&lt;&#0;&#;</e>", 64, nullptr, 9, "&<~#0;~#;"},
        {"<e>&#x141;</e>", 64, nullptr, 1, "A"},  // the low byte of the number
        {"<e>\r\n  two words \t\n</e>", 64, nullptr, 9, "two words"},
        {"<e><![CDATA[ &amp; ]]></e>", 64, nullptr, 6, " &amp;"},
        {"<e>abcdef</e>", 4, nullptr, 3, "abc"},
        {"<e/>", 64, "fallback", 8, "fallback"},
        {"<e/>", 4, "fallback", 3, "fal"},
        {"<e/>", 64, nullptr, -1, ""},
        {"<e>abc", 64, nullptr, 3, "abc"},
    };
    for (const Case& c : cases) {
        // Refilled for each case, so text left by an earlier case cannot satisfy the check.
        char buffer[64] = "unchanged";
        const int32_t length = XmlPathReader::GetString(XmlPathReader::Find(c.mXml, "e"), buffer, c.mSize, c.mDefault);
        EXPECT_EQ(length, c.mLength) << c.mXml;
        // A result of -1 promises nothing about the buffer, so the text is compared only on
        // success.
        if (length >= 0) {
            EXPECT_STREQ(buffer, c.mText) << c.mXml;
        }
    }
    char buffer[8];
    // A null buffer or a size of 0 is refused even though a default is given.
    EXPECT_EQ(XmlPathReader::GetString("<e>x</e>", nullptr, 8, "d"), -1);
    EXPECT_EQ(XmlPathReader::GetString("<e>x</e>", buffer, 0, "d"), -1);
}

TEST(XmlPathReader, NumbersAndAddresses) {
    // The integer default applies only when there is no content: "x" has content but no digits and
    // gives 0, not -5. An address needs all four numbers, so "192.168.1" and "1..2.3" fall back to
    // 7. The first number lands in the top byte, and the numbers are added: 0x01020300 + 256 is
    // 0x01020400.
    const struct {
        const char* mXml;
        int32_t mInteger;
        uint32_t mAddress;
    } cases[] = {
        {"<e/>", -5, 7},
        {"<e></e>", -5, 7},
        {"<e> 1 </e>", 1, 7},
        {"<e>+-42x</e>", -42, 7},
        {"<e>192.168.1.1</e>", 192, 0xC0A80101},
        {"<e>192.168.1</e>", 192, 7},
        {"<e>1.2.3.256</e>", 1, 0x01020400},  // a number above 255 spills into the byte before it
        {"<e>1..2.3</e>", 1, 7},
        {"<e>x</e>", 0, 7},
    };
    for (const auto& c : cases) {
        const char* e = XmlPathReader::Find(c.mXml, "e");
        EXPECT_EQ(XmlPathReader::GetInteger(e, -5), c.mInteger) << c.mXml;
        EXPECT_EQ(XmlPathReader::GetAddress(e, 7), c.mAddress) << c.mXml;
    }
    EXPECT_EQ(XmlPathReader::GetInteger(nullptr, 9), 9);
    EXPECT_EQ(XmlPathReader::GetAddress(nullptr, 9u), 9u);
}

// Every prefix of the documents, each in a block of its own size, so that a read past the end
// shows under the address sanitizer.
TEST(XmlPathReader, CutTextsEndEveryWalk) {
    // Each path runs on both documents, so many searches find nothing and the calls below must
    // also accept a null element.
    const char* paths[] = {"root.device.deviceList.device.deviceList.device.serviceList.service.controlURL",
                           "root.device.notes", "%*:Envelope.%*:Body.%*:Fault.detail.UPnPError.errorCode",
                           "root.device.friendlyName"};
    for (const std::string& whole : {std::string(kDescription), std::string(kFault)}) {
        for (size_t n = 0; n <= whole.size(); ++n) {
            std::vector<char> text(whole.begin(), whole.begin() + long(n));
            // The reader takes no length, so this terminator is the one thing that tells it where
            // a cut text ends.
            text.push_back(0);
            for (const char* path : paths) {
                const char* e = XmlPathReader::Find(text.data(), path);
                char buffer[32];
                XmlPathReader::GetString(e, buffer, sizeof buffer, nullptr);
                XmlPathReader::GetInteger(e, 0);
                XmlPathReader::GetAddress(e, 0);
                // Four steps at most, and fewer when the walk runs out of elements.
                for (int i = 0; e && i < 4; ++i) e = XmlPathReader::NextElement(e);
            }
            // Starts Skip at markup of every kind, including declarations, comments and tags cut
            // in half. The loop ends only if Skip moves forward each time or returns null;
            // returning its own argument would hang the test.
            for (const char* p = text.data(); p && *p;) {
                p = std::strchr(p, '<');
                if (p) p = XmlPathReader::Skip(p);
            }
        }
    }
}

}  // namespace
