#include "net/lib/XmlPathReader.h"

#include <cstring>

#include "net/lib/NetText.h"

namespace XmlPathReader {

namespace {

bool IsBlank(char c) { return c != 0 && static_cast<unsigned char>(c) <= ' '; }

// A name ends at a blank or control character, '/', '>' or the end of the text.
bool IsNameEnd(char c) { return static_cast<unsigned char>(c) <= ' ' || c == '/' || c == '>'; }

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipBlanks(const char* p) {
    while (IsBlank(*p)) ++p;
    return p;
}

bool StartsWith(const char* p, const char* prefix) { return std::strncmp(p, prefix, std::strlen(prefix)) == 0; }

// The position after the first `terminator` at or after p, or the end of the text.
const char* After(const char* p, const char* terminator) {
    const char* found = std::strstr(p, terminator);
    return found ? found + std::strlen(terminator) : p + std::strlen(p);
}

// The '>' that closes the tag starting at p, or the end of the text. A '>' inside a quoted
// attribute value does not close it.
const char* TagEnd(const char* p) {
    char quote = 0;
    for (++p; *p; ++p) {
        if (quote) {
            if (*p == quote) quote = 0;
        } else if (*p == '"' || *p == '\'') {
            quote = *p;
        } else if (*p == '>') {
            break;
        }
    }
    return p;
}

// "<!": a comment to its "-->", a CDATA section to its "]]>", a declaration to the '>' that
// balances it (a document type's internal subset nests '<' and '>').
const char* SkipMarkup(const char* p) {
    if (StartsWith(p, "<!--")) return After(p + 4, "-->");
    if (StartsWith(p, "<![CDATA[")) return After(p + 9, "]]>");
    int32_t depth = 0;
    for (; *p; ++p) {
        if (*p == '<') {
            ++depth;
        } else if (*p == '>' && --depth == 0) {
            return p + 1;
        }
    }
    return p;
}

// The position right after the node starting at the '<' at p, or the end of the text.
const char* SkipNode(const char* p) {
    if (p[1] == '?') return After(p + 2, "?>");
    if (p[1] == '!') return SkipMarkup(p);
    const char* end = TagEnd(p);
    if (!*end) return end;
    if (p[1] == '/' || end[-1] == '/') return end + 1;
    int32_t depth = 1;
    for (const char* q = end + 1;;) {
        q = std::strchr(q, '<');
        if (!q) return end + std::strlen(end);
        if (q[1] == '?' || q[1] == '!') {
            q = SkipNode(q);
            continue;
        }
        const char* tagEnd = TagEnd(q);
        if (!*tagEnd) return tagEnd;
        if (q[1] == '/') {
            if (--depth == 0) return tagEnd + 1;
        } else if (tagEnd[-1] != '/') {
            ++depth;
        }
        q = tagEnd + 1;
    }
}

bool IsElement(const char* p) { return p && p[0] == '<' && p[1] != '/' && p[1] != '?' && p[1] != '!' && p[1]; }

// Matches the element name at `name` against the path segment at `segment`; the position where the
// segment ends ('.' or the end of the path) on a match, else null.
const char* MatchSegment(const char* name, const char* segment) {
    const char* s = segment;
    while (*s && *s != '.') {
        if (s[0] == '%' && s[1] == '*') {
            const char next = s[2];
            const bool lastInSegment = next == '.' || next == 0;
            while (!IsNameEnd(*name) && (lastInSegment || *name != next)) ++name;
            s += 2;
            continue;
        }
        if (IsNameEnd(*name) || *name != *s) return nullptr;
        ++name;
        ++s;
    }
    return IsNameEnd(*name) ? s : nullptr;
}

size_t NameLength(const char* name) {
    size_t n = 0;
    while (!IsNameEnd(name[n])) ++n;
    return n;
}

// Decodes the entity whose name starts at p (after the '&'); 0 when it is not one of ours, else the
// character, with *after set behind the name and its optional ';'.
char DecodeEntity(const char* p, const char** after) {
    static constexpr struct {
        const char* mName;
        char mChar;
    } kNamed[] = {{"amp", '&'}, {"apos", '\''}, {"gt", '>'}, {"lt", '<'}, {"quot", '"'}};
    const char* end = nullptr;
    uint32_t value = 0;
    for (const auto& entity : kNamed) {
        if (StartsWith(p, entity.mName)) {
            end = p + std::strlen(entity.mName);
            value = uint8_t(entity.mChar);
            break;
        }
    }
    if (!end && p[0] == '#') {
        const bool hex = p[1] == 'x';
        const char* q = p + (hex ? 2 : 1);
        const char* digits = q;
        for (;; ++q) {
            uint32_t digit;
            if (IsDigit(*q)) {
                digit = uint32_t(*q - '0');
            } else if (hex && *q >= 'a' && *q <= 'f') {
                digit = uint32_t(*q - 'a' + 10);
            } else if (hex && *q >= 'A' && *q <= 'F') {
                digit = uint32_t(*q - 'A' + 10);
            } else {
                break;
            }
            value = value * (hex ? 16 : 10) + digit;  // wraps; only the low byte counts
        }
        // No digits, or a character that would end the text early, is not a character.
        if (q != digits && uint8_t(value) != 0) end = q;
    }
    if (!end) return 0;
    *after = *end == ';' ? end + 1 : end;
    return char(uint8_t(value));
}

}  // namespace

const char* Skip(const char* node) {
    if (!node || *node != '<') return nullptr;
    const char* p = SkipBlanks(SkipNode(node));
    return *p ? p : nullptr;
}

const char* Content(const char* element) {
    if (!IsElement(element)) return nullptr;
    const char* end = TagEnd(element);
    if (!*end || end[-1] == '/') return nullptr;
    return end + 1;
}

const char* Find(const char* text, const char* path) {
    if (!text || !*text || !path || !*path) return nullptr;
    const char* p = text;
    if (*path == '.') {
        p = Content(text);
        if (!p || !*++path) return p;
    }
    for (;;) {
        p = std::strchr(p, '<');
        if (!p || p[1] == '/') return nullptr;
        if (p[1] == '?' || p[1] == '!') {
            p = SkipNode(p);
            continue;
        }
        const char* rest = MatchSegment(p + 1, path);
        if (!rest) {
            p = SkipNode(p);
            continue;
        }
        if (!*rest) return p;
        const char* content = Content(p);
        if (!content || !rest[1]) return content;
        path = rest + 1;
        p = content;
    }
}

const char* NextElement(const char* element) {
    if (!element || *element != '<') return nullptr;
    for (const char* p = SkipNode(element);;) {
        p = std::strchr(p, '<');
        if (!p || p[1] == '/') return nullptr;
        if (IsElement(p)) return p;
        p = SkipNode(p);
    }
}

const char* NextSibling(const char* element) {
    if (!IsElement(element)) return nullptr;
    const char* name = element + 1;
    const size_t length = NameLength(name);
    for (const char* p = NextElement(element); p; p = NextElement(p)) {
        if (NameLength(p + 1) == length && std::strncmp(p + 1, name, length) == 0) return p;
    }
    return nullptr;
}

int32_t GetString(const char* element, char* buffer, int32_t size, const char* defaultText) {
    if (!buffer || size < 1) return -1;
    const char* c = Content(element);
    if (!c) return defaultText ? NetText::CopyN(buffer, size, defaultText, size) : -1;
    c = SkipBlanks(c);
    int32_t n = 0;
    if (StartsWith(c, "<![CDATA[")) {
        for (c += 9; *c && n < size - 1 && !StartsWith(c, "]]>"); ++c) buffer[n++] = *c;
    } else {
        while (*c && *c != '<' && n < size - 1) {
            const char* after = nullptr;
            const char decoded = *c == '&' ? DecodeEntity(c + 1, &after) : 0;
            if (decoded) {
                buffer[n++] = decoded;
                c = after;
            } else {
                buffer[n++] = *c == '&' ? '~' : *c;
                ++c;
            }
        }
    }
    while (n > 0 && static_cast<unsigned char>(buffer[n - 1]) <= ' ') --n;
    buffer[n] = 0;
    return n;
}

int32_t GetInteger(const char* element, int32_t defaultValue) {
    const char* c = Content(element);
    if (!c) return defaultValue;
    c = SkipBlanks(c);
    if (!*c || *c == '<') return defaultValue;
    if (*c == '+') ++c;
    const bool negative = *c == '-';
    if (negative) ++c;
    uint32_t value = 0;
    for (; IsDigit(*c); ++c) value = value * 10 + uint32_t(*c - '0');
    return int32_t(negative ? 0u - value : value);
}

uint32_t GetAddress(const char* element, uint32_t defaultValue) {
    const char* c = Content(element);
    if (!c) return defaultValue;
    uint32_t address = 0;
    for (int32_t i = 0; i < 4; ++i) {
        if (!IsDigit(*c)) return defaultValue;
        uint32_t number = 0;
        for (; IsDigit(*c); ++c) number = number * 10 + uint32_t(*c - '0');
        address = (address << 8) + number;
        if (i < 3 && *c++ != '.') return defaultValue;
    }
    return address;
}

}  // namespace XmlPathReader
