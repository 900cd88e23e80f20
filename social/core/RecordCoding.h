#pragma once
// Shared steps of the social records' stored and server-fed forms. Stored fields are read with
// their kind checked, so a field of another kind reads as absent rather than as something else;
// integers travel as decimal texts where the records say so.

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

using OptText = std::optional<std::string>;
using OptDate = std::optional<Fdn::Date>;

// Keyed archive steps.
Fdn::Value TextValue(const OptText& text);
Fdn::Value DateValue(const OptDate& date);
OptText DecodeText(Fdn::KeyedDecoder& coder, const char* key);
OptDate DecodeDate(Fdn::KeyedDecoder& coder, const char* key);
Fdn::Bytes DecodeBytesOrEmpty(Fdn::KeyedDecoder& coder, const char* key, bool* present);
// "%d" text of an integer, and its reading back (a text without a number is 0).
void EncodeDecimal(Fdn::KeyedEncoder& coder, const char* key, int32_t value);
int32_t DecodeDecimal(Fdn::KeyedDecoder& coder, const char* key);
// A number stored as an object; 0 when absent or of another kind.
std::optional<int64_t> DecodeNumber(Fdn::KeyedDecoder& coder, const char* key);

// Server-fed (JSON) steps: a missing member leaves the field absent or 0.
OptText JsonText(const Fdn::Value& entry, const char* key);
// The member's "%@" text, for members the server may send as numbers.
OptText JsonDescribed(const Fdn::Value& entry, const char* key);
int32_t JsonInt(const Fdn::Value& entry, const char* key);
bool JsonBool(const Fdn::Value& entry, const char* key);

// A copy that shares no array, dictionary or record with its source.
Fdn::Value DeepCopy(const Fdn::Value& value);

}  // namespace QZ::Social
