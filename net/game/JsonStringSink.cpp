/*
 * Gathers the JSON writer's bytes in a string that TakeText hands over as a caller-owned array,
 * terminator included.
 */
#include "net/game/JsonStringSink.h"

#include <cstring>

bool JsonStringSink::Write(const void* data, uint32_t length) {
    mText.append(static_cast<const char*>(data), length);
    return true;
}

char* JsonStringSink::TakeText() {
    char* text = new char[mText.size() + 1];
    memcpy(text, mText.c_str(), mText.size() + 1);
    std::string().swap(mText);
    return text;
}
