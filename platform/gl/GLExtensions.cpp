/*
 * Finds a whole word in a space-separated extension list by scanning it once, without allocating.
 */
#include "platform/gl/GLExtensions.h"

#include <cstring>

namespace QZ::Platform {

bool HasGLExtension(const char* extensions, const char* name) {
    if (!extensions || !name || !*name) return false;
    const size_t length = std::strlen(name);
    for (const char* word = extensions; *word;) {
        while (*word == ' ') ++word;
        const char* end = word;
        while (*end && *end != ' ') ++end;
        // Comparing lengths first keeps GL_OES_depth from matching the start of GL_OES_depth24.
        if (static_cast<size_t>(end - word) == length && std::memcmp(word, name, length) == 0) return true;
        word = end;
    }
    return false;
}

}  // namespace QZ::Platform
