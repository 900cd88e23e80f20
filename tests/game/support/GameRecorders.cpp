#include "tests/game/support/GameRecorders.h"

namespace QZTest {

bool GameUiRecorder::CallFunction(const char* name, const char* target, char* result, size_t resultCapacity,
                                  int argumentCount, const char* const* arguments) {
    std::string call = name ? name : "";
    if (target) call += "@" + std::string(target);
    call += "(";
    for (int i = 0; i < argumentCount; ++i) {
        if (i) call += ",";
        call += arguments[i];
    }
    call += ")";
    mCalls.push_back(std::move(call));
    if (result && resultCapacity) result[0] = '\0';
    return true;
}

void AppGlueRecorder::AppTrackEvent(int type, int keyType1, const char* value1, int keyType2, const char* value2) {
    Record("AppTrackEvent(" + std::to_string(type) + "," + std::to_string(keyType1) + "," + (value1 ? value1 : "") +
           "," + std::to_string(keyType2) + "," + (value2 ? value2 : "") + ")");
}

void AppGlueRecorder::AppTrackEvent1(int type, int keyType, const char* value) {
    Record("AppTrackEvent1(" + std::to_string(type) + "," + std::to_string(keyType) + "," + (value ? value : "") + ")");
}

void AppGlueRecorder::AppTrackEvent0(int type) { Record("AppTrackEvent0(" + std::to_string(type) + ")"); }

}  // namespace QZTest
