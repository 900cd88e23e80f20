#include "zin/host/ZinHostServices.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/io/Volume.h"
#include "core/runtime/Allocator.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Stopwatch.h"
#include "zin/host/ZinHostState.h"
#include "zin/host/ZinMovieContext.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinUtilities.h"
#include "zin/vm/ZinVariables.h"

namespace {

constexpr const char* kMallocName = "QZMZinManager::ZinImplementation::Malloc";

void AppendUtf8(std::string& out, uint32_t c) {
    if (c < 0x80) {
        out += char(c);
    } else if (c < 0x800) {
        out += char(0xC0 | (c >> 6));
        out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
        out += char(0xE0 | (c >> 12));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    } else {
        out += char(0xF0 | (c >> 18));
        out += char(0x80 | ((c >> 12) & 0x3F));
        out += char(0x80 | ((c >> 6) & 0x3F));
        out += char(0x80 | (c & 0x3F));
    }
}

}  // namespace

std::string ZinUtf16LeToUtf8(const uint8_t* bytes, size_t count) {
    std::string out;
    out.reserve(count * 3);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t unit = uint32_t(bytes[2 * i]) | uint32_t(bytes[2 * i + 1]) << 8;
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
            const uint32_t low = uint32_t(bytes[2 * i + 2]) | uint32_t(bytes[2 * i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                AppendUtf8(out, 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00));
                ++i;
                continue;
            }
        }
        // A surrogate without its partner is no character.
        AppendUtf8(out, unit >= 0xD800 && unit < 0xE000 ? 0xFFFD : unit);
    }
    return out;
}

ZinValue* ZinHostLoadTextFile(const char* path) {
    // Only names below the movie folder: no absolute paths, no "..".
    if (!path || !ZinIsHostSafeName(path)) return ZinCreateString("");
    QZ::IO::PathString folder;
    QZ::IO::GetResourcePath(folder);
    const std::string full = std::string(folder.c_str()) + "MainBundle/flash/" + path;
    uint8_t* file = ZinHostReadFile(full.c_str());
    if (!file) return ZinCreateString("");
    const uint32_t size = ZinHostBufferSize(file);
    std::string text;
    if (size >= 2 && file[0] == 0xFF && file[1] == 0xFE) {
        text = ZinUtf16LeToUtf8(file + 2, (size - 2) / 2);
    } else if (size >= 3 && file[0] == 0xEF && file[1] == 0xBB && file[2] == 0xBF) {
        text.assign(reinterpret_cast<const char*>(file) + 3, size - 3);
    } else {
        text.assign(reinterpret_cast<const char*>(file), size);
    }
    ZinHostFreeBuffer(file);
    return ZinCreateString(text.c_str());
}

ZinValue* ZinHostGetHostVariable(const char* name) {
    if (!name) name = "";
    if (std::strcmp(name, "in_zin") == 0) return ZinCreateString("1");
    if (std::strcmp(name, "gPlatform") == 0) return ZinCreateString("");
    const std::string text = std::string("<value of '") + name + "'>";
    return ZinCreateString(text.c_str());
}

void ZinHostExternalCommand(const char* command, const char* argument) {
    if (!command) command = "";
    if (!argument) argument = "";
    if (std::strcmp(command, "setinputroot") == 0) {
        ZinSetInputMask(std::strcmp(argument, "void") == 0 ? nullptr : argument);
    } else if (std::strcmp(command, "CreateLeaks") == 0) {
#ifndef NDEBUG
        // A debugging aid: blocks the leak tools should find.
        for (uint32_t size : {4u, 16u, 64u, 128u, 255u, 256u, 257u, 1280u, 4099u, 16385u}) {
            static_cast<void>(QZ::Allocator::GetDefaultAllocator()->Alloc(size, kMallocName, 0));
        }
#endif
    }
    if (gZinHostCallbacks.Print) gZinHostCallbacks.Print("external command: %s('%s')\n", command, argument);
}

void ZinHostGetDateTime(ZinDateTime* record, int local) {
    if (!record) return;
    QZ::StdC::DateTime now;
    now.SetToNow(local ? QZ::StdC::DateTime::kTimeFrameLocal : QZ::StdC::DateTime::kTimeFrameUTC);
    using P = QZ::StdC::DateTime;
    record->mSeconds = int32_t(now.GetParameter(P::kParameterSecond));
    record->mMinutes = int32_t(now.GetParameter(P::kParameterMinute));
    record->mHours = int32_t(now.GetParameter(P::kParameterHour));
    record->mWord3 = int32_t(now.GetParameter(P::kParameterDayOfWeek));
    record->mDay = int32_t(now.GetParameter(P::kParameterDayOfMonth));
    // The runtime's date record counts months from 0.
    record->mMonth = int32_t(now.GetParameter(P::kParameterMonth)) - 1;
    record->mYear = int32_t(now.GetParameter(P::kParameterYear));
    record->mMilliseconds = int32_t(uint32_t(QZ::StdC::GetTimeNanoseconds() / 1000000u));
}

void* ZinHostSoundForCharacter(ZinMovieContext* context, int characterIndex, const char*) {
    char name[32];
    std::snprintf(name, sizeof(name), "%d.wav", characterIndex);
    uint32_t size = 0;
    return const_cast<uint8_t*>(ZinHostArchiveMember(context, name, &size));
}
