#pragma once
// The output sink of the JSON bodies and indexes the game writes: the writer's bytes gathered in one
// growable text.

#include <cstdint>
#include <string>

#include "core/json/JsonWriter.h"

class JsonStringSink final : public QZ::Json::IByteSink {
public:
    // Appends the bytes; always taken.
    bool Write(const void* data, uint32_t length) override;
    const std::string& GetText() const { return mText; }
    // The text as a new NUL-terminated string from new[]; the sink is empty afterwards.
    char* TakeText();

private:
    std::string mText;
};
