// Foundation's JSON values, as nibs and the store simulator's script are read: a text that reads
// is written again, which must read and write the same text; the script check takes every text.
#include <string>
#include <string_view>

#include "platform/foundation/value/ValueJson.h"
#include "platform/storekit/PaymentQueue.h"
#include "tests/fuzz/FuzzTarget.h"

namespace Fdn = QZ::Platform::Foundation;

QZ_FUZZ_TARGET(foundationjson) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    (void)QZ::Platform::Store::PaymentQueue::CheckScript(text);
    const Fdn::Result<Fdn::Value> read = Fdn::ValueFromJson(text);
    if (!read.Ok()) return 0;
    (void)read.value.Describe().size();
    // A number past a double's range has no JSON form: refused, not written wrongly.
    const Fdn::Result<std::string> written = Fdn::ValueToJson(read.value, size % 2 == 1);
    if (!written.Ok()) return 0;
    const Fdn::Result<Fdn::Value> again = Fdn::ValueFromJson(written.value);
    if (!again.Ok()) __builtin_trap();  // our own text refused
    const Fdn::Result<std::string> rewritten = Fdn::ValueToJson(again.value, size % 2 == 1);
    if (!rewritten.Ok() || rewritten.value != written.value) __builtin_trap();  // not the same value
    return 0;
}
