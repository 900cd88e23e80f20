#include "app/KeyRouter.h"

#include "platform/uikit/TextInput.h"

namespace ZORBMQ {

bool KeyRouter::KeyPressed(uint32_t keysym, const std::string& text) {
    return mApplication.GetKeyboard().PressWindowKey(keysym, text);
}

}  // namespace ZORBMQ
