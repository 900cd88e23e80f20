/*
 * Turns named files in one resource folder into bytes, property lists or JSON values. A name first
 * becomes a path in PathForResource, where an empty path means there is no such resource; LoadData
 * reads that path, and the two typed loaders parse its bytes or pass its error on. The Info
 * dictionary takes the same route on first use and then stays in mutable members, so a const call
 * can change the object. JSON bytes are brought to UTF-8 before they are parsed.
 */
#include "platform/foundation/bundle/Bundle.h"

#include <sys/stat.h>

#include <cstdio>

#include "platform/foundation/archive/PropertyList.h"
#include "platform/foundation/defaults/StoredFile.h"
#include "platform/foundation/value/ValueJson.h"

namespace QZ::Platform::Foundation {

namespace {

// A NUL is refused because the path reaches stat as a C string, which would end there and name a
// different file.
bool IsPlainName(std::string_view name) {
    return !name.empty() && name != "." && name != ".." && name.find('/') == std::string_view::npos &&
           name.find('\0') == std::string_view::npos;
}

// The caller has already joined surrogate pairs. U+20AC takes the three-byte branch and becomes E2
// 82 AC.
void AppendUtf8(std::string& out, uint32_t code) {
    if (code < 0x80) {
        out += char(code);
    } else if (code < 0x800) {
        out += char(0xC0 | (code >> 6));
        out += char(0x80 | (code & 0x3F));
    } else if (code < 0x10000) {
        out += char(0xE0 | (code >> 12));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    } else {
        out += char(0xF0 | (code >> 18));
        out += char(0x80 | ((code >> 12) & 0x3F));
        out += char(0x80 | ((code >> 6) & 0x3F));
        out += char(0x80 | (code & 0x3F));
    }
}

}  // namespace

bool JsonTextToUtf8(const Bytes& bytes, std::string& out) {
    out.clear();
    const bool little = bytes.size() >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE;
    const bool big = bytes.size() >= 2 && bytes[0] == 0xFE && bytes[1] == 0xFF;
    if (!little && !big) {
        // Without a UTF-16 mark the bytes pass through as they are; whether they are valid UTF-8
        // is not checked here.
        const size_t skip = bytes.size() >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF ? 3 : 0;
        out.assign(bytes.begin() + std::ptrdiff_t(skip), bytes.end());
        return true;
    }
    // Units are read two bytes at a time, so an odd size would make the last read run past the
    // end.
    if (bytes.size() % 2 != 0) return false;
    auto unit = [&](size_t i) -> uint32_t {
        return little ? uint32_t(bytes[i] | (bytes[i + 1] << 8)) : uint32_t((bytes[i] << 8) | bytes[i + 1]);
    };
    for (size_t i = 2; i < bytes.size(); i += 2) {
        uint32_t code = unit(i);
        if (code >= 0xD800 && code <= 0xDBFF) {
            if (i + 2 >= bytes.size()) return false;
            const uint32_t low = unit(i + 2);
            if (low < 0xDC00 || low > 0xDFFF) return false;
            // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = U+1F600.
            code = 0x10000 + ((code - 0xD800) << 10) + (low - 0xDC00);
            i += 2;
        } else if (code >= 0xDC00 && code <= 0xDFFF) {
            return false;
        }
        AppendUtf8(out, code);
    }
    return true;
}

std::string Bundle::PathForResource(std::string_view name, std::string_view type) const {
    std::string file(name);
    if (!type.empty()) {
        file += '.';
        file.append(type);
    }
    // Both are tested: an empty name with a type would make the plain file name ".plist", and a
    // type may itself hold a "/".
    if (!IsPlainName(name) || !IsPlainName(file)) return std::string();
    const std::string path = mFolder + "/" + file;
    struct stat info {};
    if (stat(path.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return std::string();
    return path;
}

const Dictionary& Bundle::InfoDictionary() const {
    if (!mbInfoLoaded) {
        // Set before loading, so a missing or damaged file is not tried again and is reported at
        // most once.
        mbInfoLoaded = true;
        const std::string path = PathForResource("Info", "plist");
        if (path.empty()) return mInfo;
        Result<Value> info = LoadPropertyList("Info", "plist");
        if (info.Ok() && !info.value.IsDictionary()) info.error = "a property list that is not a dictionary";
        if (info.error.empty()) mInfo = info.value.GetDictionary();
        else std::fprintf(stderr, "zorbmq: %s: %s\n", path.c_str(), info.error.c_str());
    }
    return mInfo;
}

void Bundle::SetInfoValue(const std::string& key, Value value) {
    // Loads the file first; otherwise a later first read would assign the whole dictionary and
    // lose this value.
    InfoDictionary();
    mInfo.Set(key, std::move(value));
}

Result<Bytes> Bundle::LoadData(std::string_view name, std::string_view type) const {
    const std::string path = PathForResource(name, type);
    if (path.empty()) return Result<Bytes>::Fail("no resource " + std::string(name));
    Result<Bytes> result;
    if (!ReadWholeFile(path, kMaxResourceBytes, result.value)) return Result<Bytes>::Fail("unreadable resource " + path);
    return result;
}

Result<Value> Bundle::LoadPropertyList(std::string_view name, std::string_view type) const {
    Result<Bytes> data = LoadData(name, type);
    if (!data.Ok()) return Result<Value>::Fail(data.error);
    // The view borrows the bytes of data, which stay alive until the call has returned.
    return ReadPropertyList(std::string_view(reinterpret_cast<const char*>(data.value.data()), data.value.size()));
}

Result<Value> Bundle::LoadJsonText(std::string_view name, std::string_view type) const {
    Result<Bytes> data = LoadData(name, type);
    if (!data.Ok()) return Result<Value>::Fail(data.error);
    std::string text;
    if (!JsonTextToUtf8(data.value, text)) return Result<Value>::Fail("malformed UTF-16 in " + std::string(name));
    return ValueFromJson(text);
}

}  // namespace QZ::Platform::Foundation
