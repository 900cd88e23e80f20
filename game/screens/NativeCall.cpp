/*
 * Carries values between the interpreter and the natives: NativeArgs turns passed arguments into
 * C++ values, and the creators and ScriptArray turn C++ values into script results. The readers
 * all go through Get, so its range check guards each conversion. The creators replace a null with
 * undefined, which lets natives chain and return them unchecked. The screen handshake shares one
 * flag in GameData between its start and enter halves.
 */
#include "game/screens/NativeCall.h"

#include "game/GameData.h"
#include "game/GameText.h"
#include "game/IGameUi.h"
#include "game/LoadedRequestRegistry.h"
#include "game/screens/ScreensContext.h"
#include "framework/locale/Localization.h"
#include "zin/vm/ZinArray.h"
#include "zin/vm/ZinConvert.h"
#include "zin/vm/ZinRuntime.h"
#include "zin/vm/ZinToString.h"
#include "zin/vm/ZinValue.h"

namespace ScreenNatives {

ZinValue* NativeArgs::Get(int32_t index) const {
    // With two arguments passed, indices 0 and 1 reach the interpreter, while 2 and -1 give null.
    if (index < 0 || index >= mCount) return nullptr;
    return ZinGetArgument(index);
}

bool NativeArgs::Int(int32_t index, int32_t* out) const {
    ZinValue* value = Get(index);
    if (!value) return false;
    *out = ZinToInteger(value);
    return true;
}

bool NativeArgs::Bool(int32_t index, bool* out) const {
    ZinValue* value = Get(index);
    if (!value) return false;
    *out = ZinToBoolean(value);
    return true;
}

bool NativeArgs::Number(int32_t index, float* out) const {
    ZinValue* value = Get(index);
    if (!value) return false;
    *out = ZinToNumber(value);
    return true;
}

bool NativeArgs::Text(int32_t index, std::string* out) const {
    ZinValue* value = Get(index);
    if (!value) return false;
    // The handle starts as the shared empty text and gives its buffer back when it goes.
    ZinString text;
    // A failed conversion reads like a missing argument. The characters are then copied, since the
    // handle's buffer does not outlive this call.
    if (!ZinConvertText::ToString(value, text)) return false;
    out->assign(text.CStr(), text.Length());
    return true;
}

bool NativeArgs::AtoiText(int32_t index, int32_t* out) const {
    std::string text;
    if (!Text(index, &text)) return false;
    *out = GameText::ToInt32(text.c_str());
    return true;
}

ZinValue* Undefined() { return ZinGetUndefined(); }

ZinValue* Integer(int32_t number) {
    ZinValue* value = ZinCreateInteger(number);
    return value ? value : ZinGetUndefined();
}

ZinValue* Text(const char* text) {
    ZinValue* value = ZinCreateString(text ? text : "");
    return value ? value : ZinGetUndefined();
}

ZinValue* Boolean(bool flag) { return ZinGetBoolean(flag ? 1 : 0); }

ScriptArray& ScriptArray::Add(ZinValue* value) {
    // A null still takes a place, so the elements after it keep their positions.
    mValues.push_back(value ? value : ZinGetUndefined());
    return *this;
}

ScriptArray& ScriptArray::Undef(int32_t count) {
    // A count of zero or less adds nothing.
    for (int32_t i = 0; i < count; ++i) mValues.push_back(ZinGetUndefined());
    return *this;
}

ZinValue* ScriptArray::Make() const {
    ZinValue* array = ZinCreateArray(int32_t(mValues.size()), mValues.data());
    return array ? array : ZinGetUndefined();
}

ZinValue* ArrayOf(std::initializer_list<ZinValue*> values) {
    ScriptArray array;
    for (ZinValue* value : values) array.Add(value);
    return array.Make();
}


MyTeamRecord* MyTeam() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetMyTeam() : nullptr;
}

StoreData* Store() {
    GameData* data = GameData::GetInstance();
    return data ? data->GetStore() : nullptr;
}

void StartDataScreen(GameData& data, const std::string& path, void (*send)()) {
    if (LoadedRequestRegistry::GetInstance()->Contains(path.c_str())) {
        data.waitingForScreen = false;
        return;
    }
    send();
    data.waitingForScreen = true;
}

void EnterDataScreen(GameData& data, const char* readyFunction) {
    // The flag is read before it is cleared; in the other order the ready function would be called
    // even while the answer is outstanding.
    if (!data.waitingForScreen) GameUiCall(readyFunction);
    data.waitingForScreen = false;
}

void ReportPurchase(bool coins, int32_t price, const char* label) {
    constexpr int kSpentCoins = 40020, kSpentPremium = 40018, kBoughtCoins = 40021, kBoughtPremium = 40019;
    constexpr int kKeyPrice = 14, kKeyLabel = 15, kKeyLevel = 21;
    IScreenGlue& glue = ScreensContext::Current().Glue();
    // Both texts are named locals because the glue is handed bare pointers into them, which must
    // last through the calls.
    const std::string priceText = std::to_string(price);
    const std::string levelText = std::to_string(GameData::GetUserLevel());
    // Paying 500 coins sends 40020 with "500" under key 14, then 40021 with the level under key
    // 21.
    glue.AppTrackEvent(coins ? kSpentCoins : kSpentPremium, kKeyPrice, priceText.c_str(), kKeyLabel, label);
    glue.AppTrackEvent(coins ? kBoughtCoins : kBoughtPremium, kKeyLabel, label, kKeyLevel, levelText.c_str());
}

const char* Localised(const char* id) {
    const Localization* localization = Localization::Instance();
    const char* text = localization ? localization->GetString(id) : nullptr;
    // The fallback is the caller's own pointer, so the result may last no longer than the id
    // passed in.
    return text ? text : id;
}

}  // namespace ScreenNatives
