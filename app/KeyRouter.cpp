/*
 * Hands each key press to the application and returns its answer.
 */
#include "app/KeyRouter.h"


namespace ZORBMQ {

bool KeyRouter::KeyPressed(uint32_t keysym, const std::string& text) {
    return mApplication.PressKey(keysym, text);
}

}  // namespace ZORBMQ
