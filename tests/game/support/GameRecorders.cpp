/*
 * Builds the text lines for the recorder calls whose bodies are too long for the header. Most UI
 * calls here end in Record, while Update goes to the separate per-frame list. SetGraphics, Init,
 * Shutdown and Update run the IGameUi version first and then log. In the glue lines a null string
 * is written as empty text, so null and "" look alike.
 */
#include "tests/game/support/GameRecorders.h"

#include <cstdio>

namespace QZTest {

bool GameUiRecorder::CallFunction(const char* name, const char* target, char* result, size_t resultCapacity,
                                  int argumentCount, const char* const* arguments) {
    // Name "show", target "menu" and arguments "1" and "a" give show@menu(1,a); a null target
    // drops the "@" part.
    std::string call = name ? name : "";
    if (target) call += "@" + std::string(target);
    call += "(";
    for (int i = 0; i < argumentCount; ++i) {
        if (i) call += ",";
        call += arguments[i];
    }
    call += ")";
    Record(std::move(call));
    // The caller gets an empty string and a true return, so a script call looks successful but
    // yields no value.
    if (result && resultCapacity) result[0] = '\0';
    return true;
}

void GameUiRecorder::SetGraphics(QZ::Graphics::IOpenGLES11* gl) {
    IGameUi::SetGraphics(gl);
    Record(std::string("SetGraphics(") + (gl ? "gl" : "null") + ")");
}

void GameUiRecorder::Init(uint32_t width, uint32_t height) {
    IGameUi::Init(width, height);
    Record("Init(" + std::to_string(width) + "," + std::to_string(height) + ")");
}

void GameUiRecorder::Shutdown() {
    IGameUi::Shutdown();
    Record("Shutdown()");
}

void GameUiRecorder::Update(int32_t elapsedMs) {
    IGameUi::Update(elapsedMs);
    mUpdates.push_back(elapsedMs);
    Frame("Update(" + std::to_string(elapsedMs) + ")");
}

void GameUiRecorder::Touch(const char* name, int32_t source, int32_t touch, float x, float y) {
    char text[96];
    // %g keeps six significant digits and drops trailing zeros, so 10.5 stays 10.5 and 100.0
    // becomes 100.
    snprintf(text, sizeof text, "%s(%d,%d,%g,%g)", name, int(source), int(touch), double(x), double(y));
    Record(text);
}

void AppGlueRecorder::AppHandleSystemEvent(bool launchFlag, int event, const char* data) {
    Record("AppHandleSystemEvent(" + std::to_string(launchFlag ? 1 : 0) + "," + std::to_string(event) + "," +
           (data ? data : "") + ")");
    // Runs after the line is stored, so calls the callback makes appear later in mCalls; data
    // arrives unchanged, even when null.
    if (mOnSystemEvent) mOnSystemEvent(event, data);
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
