/*
 * Splits, joins and normalises paths by scanning for '/' over plain character ranges. The UTF-16
 * finders first turn a null end into the terminator's position, then return pointers into the
 * caller's text, so nothing is allocated and a result lives as long as that text. The joining and
 * separator helpers change a string or buffer in place. NormalizePath rewrites UTF-8 text in one
 * pass with a read and a write index, and its PathString overload then brings the string's size in
 * line.
 */
#include "core/io/PathUtil.h"

#include <cstring>

#include "core/runtime/Strings.h"

namespace QZ::IO {

namespace {

const char16_t* EndOf(const char16_t* path, const char16_t* end) {
    return end ? end : path + QZ::StdC::Strlen16(path);
}

bool IsServerPath(const char16_t* path, const char16_t* end) {
    return end - path >= 2 && path[0] == u'\\' && path[1] == u'\\';
}

// Position of the first '/' in [from, end), or end.
const char16_t* NextSeparator(const char16_t* from, const char16_t* end) {
    while (from < end && *from != u'/') ++from;
    return from;
}

}  // namespace

const char16_t* GetFileName16(const char16_t* path, const char16_t* end) {
    end = EndOf(path, end);
    for (const char16_t* p = end; p > path; --p)
        if (p[-1] == u'/') return p;
    return path;
}

const char16_t* GetFileExtension16(const char16_t* path, const char16_t* end) {
    end = EndOf(path, end);
    const char16_t* name = GetFileName16(path, end);
    // Without this step the dot in "\\server.net" would pass for an extension. That path has no
    // '/', so the name start moves to the end and no extension is found; in "\\server.net/a.txt"
    // the name already starts after the server and ".txt" is found.
    if (IsServerPath(path, end)) {
        const char16_t* separator = NextSeparator(path + 2, end);
        const char16_t* afterServer = separator < end ? separator + 1 : end;
        if (name < afterServer) name = afterServer;
    }
    for (const char16_t* p = end; p > name; --p)
        if (p[-1] == u'.') return p - 1;
    return end;
}

const char16_t* FindComponentFwd16(const char16_t* path, const char16_t* end) {
    end = EndOf(path, end);
    const char16_t* p = IsServerPath(path, end) ? path + 2 : path;
    p = NextSeparator(p, end);
    return p < end ? p + 1 : end;
}

const char16_t* FindComponentRvs16(const char16_t* path, const char16_t* end) {
    end = EndOf(path, end);
    // Dropping one '/' first makes "a/b/" give "b/" rather than the empty piece at the end.
    if (end > path && end[-1] == u'/') --end;
    const char16_t* p = end;
    while (p > path && p[-1] != u'/') --p;
    if (p == path + 2 && path[0] == u'/' && path[1] == u'/') return path;
    return p;
}

const char16_t* FindComponent16(const char16_t* position, int count) {
    if (count == 0) return position;
    const char16_t* end = position + QZ::StdC::Strlen16(position);
    if (count < 0) {
        // For "a/b/c" and -2, the first step finds "c" at index 4 and the second searches "a/b/",
        // finding "b" at index 2. The p > position test ends the walk when there are fewer
        // components than asked for.
        const char16_t* p = end;
        // Each step's range ends in the '/' before the component found last, which Rvs ignores.
        for (; count < 0 && p > position; ++count) p = FindComponentRvs16(position, p);
        return p;
    }
    // For "a/b/c" and 1, "a/" is skipped and the result is index 3, the '/' that ends "b".
    const char16_t* p = position;
    for (; count > 0; --count) {
        p = NextSeparator(p, end);
        if (p == end) return end;
        ++p;
    }
    return NextSeparator(p, end);
}

bool IsRelative16(const char16_t* path, const char16_t* end) {
    end = EndOf(path, end);
    return path == end || path[0] != u'/';
}

bool HasTrailingSeparator16(const char16_t* path, int32_t length) {
    const size_t n = length < 0 ? QZ::StdC::Strlen16(path) : static_cast<size_t>(length);
    return n > 0 && path[n - 1] == u'/';
}

bool EnsureTrailingSeparator16(char16_t* buffer, size_t capacity) {
    const size_t n = QZ::StdC::Strlen16(buffer);
    // The 2 stands for the new '/' and the terminator: with a capacity of 4, "ab" can be extended
    // but "abc" cannot. False also covers a buffer that needed no change.
    if (n == 0 || buffer[n - 1] == u'/' || n + 2 > capacity) return false;
    buffer[n] = u'/';
    buffer[n + 1] = 0;
    return true;
}

void EnsureTrailingSeparator(String16& path) {
    if (!path.empty() && path.back() != u'/') path.push_back(u'/');
}

void EnsureTrailingSeparator(PathString& path) {
    if (!path.empty() && path[path.size() - 1] != '/') path.push_back('/');
}

void RemoveTrailingSeparator(PathString& path) {
    if (path.size() > 1 && path[path.size() - 1] == '/') path.truncate(path.size() - 1);
}

void Join16(String16& string, const char16_t* path) {
    if (!path || !*path) return;
    if (!IsRelative16(path)) {
        string.assign(path);
        return;
    }
    // Adding the '/' may move the string's storage, so `path` must not point into `string`.
    EnsureTrailingSeparator(string);
    string.append(path);
}

size_t NormalizePath(char* path, bool convertBackslashes) {
    if (!path) return 0;
    size_t read = 0;
    size_t write = 0;
    // Both indexes advance together here. From then on `write` stays at or behind `read`, which is
    // what lets the text be rewritten in its own buffer.
    while (path[read] == '\\') {
        path[write++] = convertBackslashes ? '/' : '\\';
        ++read;
    }
    const bool serverPath = read >= 2;
    if (!serverPath && path[read] == '/') path[write++] = path[read++];  // the root
    // Components are written from `base` on, each ending in '/' except possibly the last.
    const size_t base = write;

    while (path[read]) {
        if (path[read] == '/') {
            if (write == 0 || path[write - 1] != '/') path[write++] = '/';
            ++read;
            continue;
        }
        size_t length = 0;
        while (path[read + length] && path[read + length] != '/') ++length;
        const bool hasSeparator = path[read + length] == '/';
        const size_t next = read + length + (hasSeparator ? 1 : 0);

        if (length == 1 && path[read] == '.') {
            read = next;
            continue;
        }
        if (length == 2 && path[read] == '.' && path[read + 1] == '.' && write > base) {
            // The component written last runs from just after the previous '/' to `write`.
            size_t start = write - 1;  // its own '/'
            while (start > base && path[start - 1] != '/') --start;
            const size_t previous = write - 1 - start;
            const bool isParent = previous == 2 && path[start] == '.' && path[start + 1] == '.';
            // In "\\srv/../x" the last component starts at `base`, so it is the server's name and
            // the ".." is copied instead of cancelling it.
            if (!isParent && !(serverPath && start == base)) {
                write = start;
                read = next;
                continue;
            }
        }
        // The source and target may overlap once something has been dropped, so this has to be
        // memmove. The copied range includes the component's '/', if it has one.
        std::memmove(path + write, path + read, next - read);
        write += next - read;
        read = next;
    }
    path[write] = 0;
    return write;
}

void NormalizePath(PathString& path, bool convertBackslashes) {
    // Writing through data() does not move the string's end, so truncate sets it to the new
    // length, which is at most the old one.
    path.truncate(NormalizePath(path.data(), convertBackslashes));
}

}  // namespace QZ::IO
