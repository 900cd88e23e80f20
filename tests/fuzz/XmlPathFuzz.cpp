// The XML path reader over a document from the input: fixed paths, paths from the input, and a
// walk over every element with each getter.
#include <string>

#include "net/lib/XmlPathReader.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

void Read(const char* element) {
    if (!element) return;
    char text[128];
    (void)XmlPathReader::GetString(element, text, sizeof text, "none");
    (void)XmlPathReader::GetString(element, text, 1, "");
    (void)XmlPathReader::GetInteger(element, -1);
    (void)XmlPathReader::GetAddress(element, 0);
    (void)XmlPathReader::Content(element);
}

}  // namespace

QZ_FUZZ_TARGET(xmlpath) {
    QZFuzz::Input input(data, size);
    std::string path = input.Bytes(40);
    for (char& c : path) c = c == 0 ? '.' : c;
    const std::string document = input.Rest();
    const char* text = document.c_str();
    for (const char* fixed : {"root.URLBase", "root.device.serviceList.service", "%*:Envelope.%*:Body.%*:Fault",
                              "a.b.c", ".x", "", "%*:%*"}) {
        Read(XmlPathReader::Find(text, fixed));
    }
    const char* found = XmlPathReader::Find(text, path.c_str());
    Read(found);
    if (found) Read(XmlPathReader::Find(found, ".child"));
    // Every element in turn, and its siblings.
    const char* element = XmlPathReader::Find(text, "%*");
    for (int i = 0; element && i < 4096; ++i) {
        Read(element);
        const char* sibling = XmlPathReader::NextSibling(element);
        Read(sibling);
        (void)XmlPathReader::Skip(element);
        element = XmlPathReader::NextElement(element);
    }
    return 0;
}
