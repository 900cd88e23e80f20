/*
 * Answers the runtime's requests for text files, host variables, commands, the time and sounds.
 * Text is decoded to UTF-8 in a std::string and handed over as a string value, and a file that
 * cannot be read gives an empty string, so the script cannot tell it from an empty file. The
 * functions hold no state of their own and reach the rest of the host through the calls they make.
 */
#include "zin/host/ZinHostServices.h"

#include <cstdio>
#include <cstring>
#include <string>

#include "core/io/Volume.h"
#include "core/runtime/Allocator.h"
#include "core/runtime/DateTime.h"
#include "core/runtime/Stopwatch.h"
#include "core/runtime/TextConversion.h"
#include "zin/host/ZinHostState.h"
#include "zin/host/ZinMovieContext.h"
#include "zin/vm/ZinCoreNatives.h"
#include "zin/vm/ZinHostCallbacks.h"
#include "zin/vm/ZinUtilities.h"
#include "zin/vm/ZinVariables.h"

namespace {

constexpr const char* kMallocName = "QZMZinManager::ZinImplementation::Malloc";

}  // namespace

// count is in 16-bit units, so bytes must hold twice as many. The units become UTF-32 first, then
// Utf32ToUtf8 runs twice: with no buffer to measure, then to write.
std::string ZinUtf16LeToUtf8(const uint8_t* bytes, size_t count) {
    std::u32string characters;
    characters.reserve(count);
    for (size_t i = 0; i < count; ++i) {
        const char32_t unit = char32_t(bytes[2 * i]) | char32_t(bytes[2 * i + 1]) << 8;
        // The i + 1 < count test keeps a high surrogate at the very end from reading past the
        // bytes. If the next unit is no low surrogate, it is not consumed and gets its own turn.
        if (unit >= 0xD800 && unit < 0xDC00 && i + 1 < count) {
            const char32_t low = char32_t(bytes[2 * i + 2]) | char32_t(bytes[2 * i + 3]) << 8;
            if (low >= 0xDC00 && low < 0xE000) {
                // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
                characters += 0x10000 + ((unit - 0xD800) << 10) + (low - 0xDC00);
                ++i;
                continue;
            }
        }
        // A surrogate without its partner is no character.
        characters += unit >= 0xD800 && unit < 0xE000 ? char32_t(0xFFFD) : unit;
    }
    const int32_t length = QZ::StdC::Utf32ToUtf8(nullptr, characters.c_str(), 0, characters.size());
    std::string out(size_t(length > 0 ? length : 0) + 1, '\0');
    QZ::StdC::Utf32ToUtf8(out.data(), characters.c_str(), out.size(), characters.size());
    out.resize(size_t(length > 0 ? length : 0));
    return out;
}

std::string ZinDecodeTextFile(const uint8_t* bytes, size_t size) {
    // An odd last byte is dropped: 7 bytes give (7 - 2) / 2 = 2 units.
    if (size >= 2 && bytes[0] == 0xFF && bytes[1] == 0xFE) return ZinUtf16LeToUtf8(bytes + 2, (size - 2) / 2);
    if (size >= 3 && bytes[0] == 0xEF && bytes[1] == 0xBB && bytes[2] == 0xBF) {
        return std::string(reinterpret_cast<const char*>(bytes) + 3, size - 3);
    }
    return std::string(reinterpret_cast<const char*>(bytes), size);
}

ZinValue* ZinHostLoadTextFile(const char* path) {
    // Only names below the movie folder: no absolute paths, no "..".
    if (!path || !ZinIsHostSafeName(path)) return ZinCreateString("");
    QZ::IO::PathString folder;
    QZ::IO::GetResourcePath(folder);
    const std::string full = std::string(folder.c_str()) + "MainBundle/flash/" + path;
    uint8_t* file = ZinHostReadFile(full.c_str());
    if (!file) return ZinCreateString("");
    const std::string text = ZinDecodeTextFile(file, ZinHostBufferSize(file));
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
        // "void" passes null; a missing argument has become "" by now and is passed on as an empty
        // name.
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
    // A running count of milliseconds cut to 32 bits, not the 0-999 within the second.
    record->mMilliseconds = int32_t(uint32_t(QZ::StdC::GetTimeNanoseconds() / 1000000u));
}

// The size is looked up but not passed on, so the caller gets only the bytes, which are const at
// the source and must not be written to.
void* ZinHostSoundForCharacter(ZinMovieContext* context, int characterIndex, const char*) {
    char name[32];
    std::snprintf(name, sizeof(name), "%d.wav", characterIndex);
    uint32_t size = 0;
    return const_cast<uint8_t*>(ZinHostArchiveMember(context, name, &size));
}
