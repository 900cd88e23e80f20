// The whole property-list reader (binary and XML over libplist, with the checks before it): what
// reads is written back as a binary list, which must read again, and its value written and read
// once more must be the same. (Values, not bytes: libplist's writer shares equal objects or not
// depending on where they lie in memory.)
#include <cstring>
#include <string_view>

#include "platform/foundation/archive/PropertyList.h"
#include "tests/fuzz/FuzzTarget.h"

namespace Fdn = QZ::Platform::Foundation;

namespace {

std::string_view View(const Fdn::Bytes& bytes) {
    return std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size());
}

bool SameBits(double a, double b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// Equal values, a real or date equal to itself also when it is not a number.
bool Same(const Fdn::Value& a, const Fdn::Value& b) {
    if (a.GetKind() != b.GetKind()) return false;
    switch (a.GetKind()) {
        case Fdn::Value::Kind::kDouble: return SameBits(a.DoubleValue(), b.DoubleValue());
        case Fdn::Value::Kind::kDate: return SameBits(a.GetDate().mSince1970, b.GetDate().mSince1970);
        case Fdn::Value::Kind::kArray: {
            const auto &x = a.GetArray(), &y = b.GetArray();
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i) {
                if (!Same(x[i], y[i])) return false;
            }
            return true;
        }
        case Fdn::Value::Kind::kDictionary: {
            const auto &x = a.GetDictionary().Entries(), &y = b.GetDictionary().Entries();
            if (x.size() != y.size()) return false;
            for (size_t i = 0; i < x.size(); ++i) {
                if (!(x[i].first == y[i].first) || !Same(x[i].second, y[i].second)) return false;
            }
            return true;
        }
        default: return a == b;
    }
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
    if (!rewritten.Ok()) __builtin_trap();
    const Fdn::Result<Fdn::Value> third = Fdn::ReadPropertyList(View(rewritten.value));
    if (!third.Ok() || !Same(third.value, again.value)) __builtin_trap();  // not the same list
    return 0;
}
