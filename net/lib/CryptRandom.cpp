/*
 * Repeats getrandom until the buffer is full, because one call may deliver fewer bytes than asked
 * or be interrupted by a signal.
 */
#include "net/lib/CryptRandom.h"

#include <cerrno>
#include <sys/random.h>

namespace CryptRandom {

int32_t Fill(void* buffer, int32_t length) {
    uint8_t* out = static_cast<uint8_t*>(buffer);
    while (length > 0) {
        const ssize_t got = getrandom(out, size_t(length), 0);
        if (got < 0) {
            if (errno == EINTR) continue;
            return -1;
        }
        out += got;
        length -= int32_t(got);
    }
    return 0;
}

}  // namespace CryptRandom
