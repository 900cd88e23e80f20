#pragma once
// The frames that carry DovoZeda messages between this system and the tool server, and the names
// of synchronous requests and replies. Integers are 32-bit little-endian.
//
//   sent:     [total = 12 + H + B][H][channel][B][body]       (total counts its own word)
//   keyword:  [total = 12 + Lk + Lv][Lk][key][Lv][value]
//   received: [n][body of n bytes]                          (n does not count its own word)

#include "framework/dovozeda/DovoZedaMessage.h"

#include <cstdint>

namespace DovoZeda {

inline constexpr const char* kSynchronousPrefix = "DovoZeda.Synchronous.";
inline constexpr const char* kSynchroResponsePrefix = "DovoZeda.SynchroResponse.";
inline constexpr uint32_t kSynchroIdWidth = 10;  // the id is padded with 'x' to this many characters

// The sent frame of `message` on `channel`, its body named `name` (the message's own when null).
// Returns the frame's length and writes it only when it fits in `capacity`; 0 when the frame
// would not fit in 32 bits.
uint32_t WriteSentFrame(uint8_t* out, uint32_t capacity, const char* channel, const char* name,
                        const DovoZedaMessage& message);

// The keyword frame; returns its length and writes it only when it fits in `capacity`.
uint32_t WriteKeywordFrame(uint8_t* out, uint32_t capacity, const char* key, const char* value);

// prefix + channel + "." + id ("%u", padded with 'x' to 10 characters). Like snprintf: returns the
// full length and writes what fits, always terminated when capacity > 0.
uint32_t MakeSynchronousName(char* out, uint32_t capacity, const char* channel, uint32_t id);
uint32_t MakeSynchroResponseName(char* out, uint32_t capacity, const char* channel, uint32_t id);

using ReceivedMessageHandler = void (*)(DovoZedaMessage& message, void* user);

// Walks the messages of received bytes ([n][body] after one another), decoding each in place: the
// buffer is modified. Each message borrows its pair records and string copies from `buffer`, goes
// to `handler` and is dismantled when the handler returns. A body whose reading stopped early is
// handed over with its error flag set and only the pairs that were read. Returns the number of
// messages handed over.
int ReadReceivedFrame(uint8_t* data, uint32_t size, KeyContentBuffer& buffer,
                      ReceivedMessageHandler handler, void* user);

}  // namespace DovoZeda
