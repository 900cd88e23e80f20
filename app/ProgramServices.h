#pragma once
// The program's stand-ins for the UI host and the service glue until the game's screens and glue
// are bound: the UI host clears each frame (the default binding) and prints the touch it follows;
// the glue prints opened URLs, remote notifications and the push registration's result on
// standard output.

#include "game/IAppGlue.h"
#include "game/IGameUi.h"

namespace ZORBMQ {

class ProgramUi final : public IGameUi {
public:
    void TouchBegan(int32_t source, int32_t touch, float x, float y) override;
    void TouchMoved(int32_t source, int32_t touch, float x, float y) override;
    void TouchEnded(int32_t source, int32_t touch, float x, float y) override;
    void TouchCancelled(int32_t source, int32_t touch, float x, float y) override;
};

class ProgramGlue final : public IAppGlue {
public:
    void AppHandleSystemEvent(bool launchFlag, int event, const char* data) override;
    void AppOpenUrl(const char* url) override;
};

}  // namespace ZORBMQ
