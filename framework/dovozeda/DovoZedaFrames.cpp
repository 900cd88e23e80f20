/*
 * Builds the outgoing frames and unpacks the incoming ones. The writers compute the full length
 * first and store bytes only when it fits, so a caller can measure with a null buffer and then
 * call again with a block of that size. The reader walks the bytes in place and lends each message
 * pair slots and string room from the KeyContentBuffer for the time of one handler call, giving
 * both back before it looks at the next frame.
 */
#include "framework/dovozeda/DovoZedaFrames.h"

#include <cstdio>
#include <cstring>

namespace DovoZeda {

namespace {

uint32_t TextLength(const char* text) {
    return text ? static_cast<uint32_t>(std::strlen(text)) : 0;
}

// Copies bytewise because a word that follows a text can start at any alignment.
uint8_t* WriteWord(uint8_t* at, uint32_t value) {
    std::memcpy(at, &value, 4);
    return at + 4;
}

uint8_t* WriteText(uint8_t* at, const char* text, uint32_t length) {
    at = WriteWord(at, length);
    if (length) std::memcpy(at, text, length);
    return at + length;
}

uint32_t MakeName(char* out, uint32_t capacity, const char* prefix, const char* channel,
                  uint32_t id) {
    char digits[kSynchroIdWidth + 1];
    // The largest id, 4294967295, has 10 digits and just fills the array with its terminator. Id
    // 42 leaves a padding of 8 and ends the name as "42xxxxxxxx".
    const int count = std::snprintf(digits, sizeof(digits), "%u", id);
    const int padding = count < static_cast<int>(kSynchroIdWidth) ? kSynchroIdWidth - count : 0;
    const int length = std::snprintf(out, capacity, "%s%s.%s%.*s", prefix, channel ? channel : "",
                                     digits, padding, "xxxxxxxxxx");
    return length < 0 ? 0 : static_cast<uint32_t>(length);
}

void Print(const char* text) {
    std::printf("%s\n", text);
}

}  // namespace

uint32_t WriteSentFrame(uint8_t* out, uint32_t capacity, const char* channel, const char* name,
                        const DovoZedaMessage& message) {
    const uint32_t channelLength = TextLength(channel);
    const uint32_t bodySize = message.GetBodySize(name);
    // The 12 covers three words: the total itself, the channel length and the body size. A 2-byte
    // channel with a 20-byte body gives 34.
    const uint64_t total = uint64_t{12} + channelLength + bodySize;
    if (bodySize == 0 || total > UINT32_MAX) return 0;
    if (total <= capacity && out) {
        uint8_t* at = WriteWord(out, static_cast<uint32_t>(total));
        at = WriteText(at, channel, channelLength);
        at = WriteWord(at, bodySize);
        message.WriteBody(at, bodySize, name);
    }
    return static_cast<uint32_t>(total);
}

uint32_t WriteKeywordFrame(uint8_t* out, uint32_t capacity, const char* key, const char* value) {
    const uint32_t keyLength = TextLength(key);
    const uint32_t valueLength = TextLength(value);
    // Key "initialize" with value "Game" gives 12 + 10 + 4 = 26. A null key or value counts as
    // empty text and still gets its length word.
    const uint64_t total = uint64_t{12} + keyLength + valueLength;
    if (total > UINT32_MAX) return 0;
    if (total <= capacity && out) {
        uint8_t* at = WriteWord(out, static_cast<uint32_t>(total));
        at = WriteText(at, key, keyLength);
        WriteText(at, value, valueLength);
    }
    return static_cast<uint32_t>(total);
}

uint32_t MakeSynchronousName(char* out, uint32_t capacity, const char* channel, uint32_t id) {
    return MakeName(out, capacity, kSynchronousPrefix, channel, id);
}

uint32_t MakeSynchroResponseName(char* out, uint32_t capacity, const char* channel, uint32_t id) {
    return MakeName(out, capacity, kSynchroResponsePrefix, channel, id);
}

int ReadReceivedFrame(uint8_t* data, uint32_t size, KeyContentBuffer& buffer,
                      ReceivedMessageHandler handler, void* user) {
    int handed = 0;
    uint32_t at = 0;
    while (data && size - at >= 4) {
        uint32_t length;
        std::memcpy(&length, data + at, 4);
        // Compares with what is left instead of adding to the offset, which could wrap. With size
        // 20 at offset 0, a length up to 16 passes. A longer one ends the walk, since the start of
        // the next frame is unknown.
        if (length > size - at - 4) {
            Print("Our buffer is smaller than the DovoZedaMessage - this should've been checked "
                  "before DovoZeda's callback was invoked");
            break;
        }
        uint8_t* body = data + at + 4;
        // Moves on before decoding, so each continue below skips just this one message.
        at += 4 + length;
        if (length == 0) continue;

        const uint8_t* position = body;
        const uint8_t* end = body + length;
        const char* name = nullptr;
        uint32_t nameLength = 0, keyCount = 0;
        if (!DovoZedaMessage::ReadHeader(position, end, name, nameLength, keyCount)) {
            Print("Bad encoding in DovoZedaMessage");
            continue;
        }
        body[4 + nameLength] = 0;  // ends the name in place; the key count was read
        KeyContent** slots = buffer.TakeSlots(keyCount);
        if (!slots) {
            Print("No room to hand out more KeyContents - try increasing the size of "
                  "DOVOZEDA_MAX_SIMULTANEOUS_MESSAGE_KEYS");
            continue;
        }
        // Copies take no more room than their records in the frame, except that each binary
        // content may be moved up to 15 bytes to reach a 16-byte boundary.
        const uint32_t area = length + 15u * keyCount;
        uint8_t* strings = nullptr;
        // A body of 100 bytes with 3 keys asks for 145. A sum that wrapped below the length is
        // refused like a full buffer.
        if (area < length || !buffer.TakeString(area, strings)) {
            Print("No room to hand out a string buffer of the required size - try increasing the "
                  "size of DOVOZEDA_RECEIVE_STRING_BUFFER_SIZE or the string buffer size handed to "
                  "this specific DovoZedaInstance");
            buffer.ReturnSlots(keyCount);
            continue;
        }
        {
            // The inner scope destroys the message before the slots and strings it points to are
            // returned.
            DovoZedaMessage message(name, slots, static_cast<int32_t>(keyCount));
            // Rebuilds the const read position as a writable pointer into the same body.
            DovoZedaMessage::ReadBody(body + (position - body), end, strings, area, keyCount,
                                      message, false);
            if (handler) handler(message, user);
            ++handed;
        }
        buffer.ReturnSlots(keyCount);
        buffer.ReturnString(area);
    }
    return handed;
}

}  // namespace DovoZeda
