#pragma once
// The calling convention of the screen natives: arguments read by index within the count the
// interpreter passed (a missing one reads as not there, never as a neighbour's stack slot),
// strings converted into handles released on every path, numbers passed as text read as atoi reads
// them (held to the 32-bit range), and results as script values, structured ones only as
// positional arrays. Natives run inside the interpreter, under the runtime lock.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <vector>

#include "zin/vm/ZinString.h"

struct ZinValue;
class GameData;
class MyTeamRecord;
class StoreData;

namespace ScreenNatives {

class NativeArgs {
public:
    explicit NativeArgs(int32_t count) : mCount(count) {}

    // The argument, or null when it was not passed.
    ZinValue* Get(int32_t index) const;
    bool Has(int32_t index) const { return Get(index) != nullptr; }
    // Conversions of a passed argument; false (with *out untouched) when it is missing.
    bool Int(int32_t index, int32_t* out) const;
    bool Bool(int32_t index, bool* out) const;
    bool Number(int32_t index, float* out) const;
    bool Text(int32_t index, std::string* out) const;
    // The argument's text read as atoi reads it: leading blanks, a sign and the digits up to the
    // first other character; 0 without digits; held to the 32-bit range.
    bool AtoiText(int32_t index, int32_t* out) const;

private:
    int32_t mCount;
};

// Result values; none is ever null (undefined stands in when no memory could be had).
ZinValue* Undefined();
ZinValue* Integer(int32_t number);
ZinValue* Text(const char* text);
ZinValue* Boolean(bool flag);

// A positional array built element by element.
class ScriptArray {
public:
    ScriptArray& Add(ZinValue* value);
    ScriptArray& Int(int32_t number) { return Add(Integer(number)); }
    ScriptArray& Str(const char* text) { return Add(Text(text)); }
    ScriptArray& Bool(bool flag) { return Add(Boolean(flag)); }
    ScriptArray& Undef(int32_t count = 1);
    size_t Size() const { return mValues.size(); }
    // The array, or undefined without memory.
    ZinValue* Make() const;

private:
    std::vector<ZinValue*> mValues;
};

// An array of the given elements.
ZinValue* ArrayOf(std::initializer_list<ZinValue*> values);

// The screen-ready handshake. Start: when the path's answer is loaded and current the screen waits
// for nothing; otherwise `send` queues its request and the screen waits. Enter: when the screen
// waits for nothing the ready function is called at once; the wait ends either way (the answer's
// side calls it otherwise).
void StartDataScreen(GameData& data, const std::string& path, void (*send)());
void EnterDataScreen(GameData& data, const char* readyFunction);

// The places of a complete line-up.
inline constexpr size_t kPitchPlayers = 11;

// The installed game data's records, or null.
MyTeamRecord* MyTeam();
StoreData* Store();

// The payment convention: 0 pays with coins, any other value with premium coins.
inline const char* PaymentText(int32_t payment) { return payment == 0 ? "coins" : "premium"; }

// Telemetry of a purchase through the screens' glue: spent (price, label), then bought (label, the
// user's level).
void ReportPurchase(bool coins, int32_t price, const char* label);
// The localised text of the id, or the id itself when it has none.
const char* Localised(const char* id);

}  // namespace ScreenNatives
