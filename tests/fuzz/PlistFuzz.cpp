// The whole property-list reader (binary and XML over libplist, with the checks before it): what
// reads is written back as a binary list, which must read again and write the same bytes.
#include <string_view>

#include "platform/foundation/archive/PropertyList.h"
#include "tests/fuzz/FuzzTarget.h"

namespace Fdn = QZ::Platform::Foundation;

namespace {

std::string_view View(const Fdn::Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

}  // namespace

QZ_FUZZ_TARGET(plist) {
    const Fdn::Result<Fdn::Value> read = Fdn::ReadPropertyList(std::string_view(reinterpret_cast<const char*>(data), size));
    if (!read.Ok()) return 0;
    (void)read.value.Describe().size();
    const Fdn::Result<Fdn::Bytes> written = Fdn::WriteBinaryPropertyList(read.value);
    if (!written.Ok()) __builtin_trap();  // a list that reads has a binary form
    const Fdn::Result<Fdn::Value> again = Fdn::ReadPropertyList(View(written.value));
    if (!again.Ok()) __builtin_trap();  // our own list refused
    const Fdn::Result<Fdn::Bytes> rewritten = Fdn::WriteBinaryPropertyList(again.value);
    if (!rewritten.Ok() || rewritten.value != written.value) __builtin_trap();  // not the same list
    return 0;
}
