/*
 * Holds the installed UI binding and gives the default one its few working parts. The GameUiCall
 * helpers send their script calls to whichever binding GetGameUi returns. The default draws only
 * after both SetGraphics and Init, in either order, and stops at Shutdown.
 */
#include "game/IGameUi.h"

#include "graphics/IOpenGLES11.h"

namespace {

IGameUi gDefaultUi;
IGameUi* gUi = nullptr;

}  // namespace

bool IGameUi::CallFunction(const char*, const char*, char* result, size_t resultCapacity, int, const char* const*) {
    // The buffer is emptied even though nothing is called, so a caller that does not check the
    // return value reads "" and not old bytes.
    if (result && resultCapacity > 0) result[0] = '\0';
    return false;
}

void IGameUi::Init(uint32_t width, uint32_t height) {
    mWidth = width;
    mHeight = height;
    mbInitialised = true;
}

void IGameUi::Update(int32_t) {
    if (!mpGl || !mbInitialised) return;
    mpGl->glViewport(0, 0, GLsizei(mWidth), GLsizei(mHeight));
    mpGl->glClearColor(kClearColor[0], kClearColor[1], kClearColor[2], kClearColor[3]);
    mpGl->glClear(GL_COLOR_BUFFER_BIT | GL_DEPTH_BUFFER_BIT);
}

IGameUi& GetGameUi() { return gUi ? *gUi : gDefaultUi; }

void SetGameUi(IGameUi* ui) { gUi = ui; }

bool GameUiCall(const char* name) { return GetGameUi().CallFunction(name, nullptr, nullptr, 0, 0, nullptr); }

bool GameUiCall(const char* name, const char* argument) {
    // The array lives only for this call, so a binding that puts the call off must copy the texts.
    const char* arguments[] = {argument ? argument : ""};
    return GetGameUi().CallFunction(name, nullptr, nullptr, 0, 1, arguments);
}

bool GameUiCall(const char* name, const char* first, const char* second) {
    const char* arguments[] = {first ? first : "", second ? second : ""};
    return GetGameUi().CallFunction(name, nullptr, nullptr, 0, 2, arguments);
}
