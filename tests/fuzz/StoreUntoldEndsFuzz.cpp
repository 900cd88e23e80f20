// The item shop's file of purchases' ends not told yet ("StoreUntoldEnds.json") through the
// reading the store does at its start: any bytes give at most the kept number of ends, each text
// well-formed and within its bound, or a file set aside; what is read saves within the reading's
// bound and reads back as itself.
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/foundation/archive/PropertyList.h"
#include "store/screens/MTXStoreController.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

using Screens = QZ::Store::MTXStoreScreens;
namespace Fdn = QZ::Platform::Foundation;

struct Folder {
    Folder() {
        path = std::filesystem::temp_directory_path() / ("zorbmq-fuzz-storeuntoldends-" + std::to_string(getpid()));
        std::filesystem::create_directories(path);
    }
    ~Folder() {
        std::error_code ignored;
        std::filesystem::remove_all(path, ignored);
    }
    std::filesystem::path path;
};

void Write(const std::filesystem::path& path, const char* data, size_t size) {
    std::ofstream(path, std::ios::binary | std::ios::trunc).write(data, std::streamsize(size));
}

bool Kept(const Fdn::Value& failure) {
    if (!failure.IsDictionary()) return false;
    for (const auto& [key, value] : failure.GetDictionary().Entries()) {
        if (value.IsInt()) continue;
        if (!value.IsString() || value.String().size() > Screens::kUntoldReasonBytes ||
            !Fdn::Detail::IsWellFormedUtf8(value.String()))
            return false;
    }
    return true;
}

}  // namespace

QZ_FUZZ_TARGET(storeuntoldends) {
    static Folder folder;
    const std::filesystem::path file = folder.path / Screens::kUntoldFile;
    const std::filesystem::path aside = file.string() + ".damaged";
    std::error_code ignored;
    std::filesystem::remove(aside, ignored);
    Write(file, reinterpret_cast<const char*>(data), size);
    const std::vector<Screens::UntoldEnd> ends = Screens::ReadUntoldEnds(file.string());
    if (ends.size() > Screens::kUntoldKept) __builtin_trap();
    for (const Screens::UntoldEnd& end : ends) {
        if (end.mGrantedSellId < 0 || (!end.mGrantedSellId && !Kept(end.mFailure))) __builtin_trap();
    }
    std::filesystem::remove(aside, ignored);
    const std::optional<std::string> saved = Screens::UntoldEndsText(ends);
    if (!saved || saved->size() > Screens::kUntoldFileBytes) __builtin_trap();  // our own file unreadable
    Write(file, saved->data(), saved->size());
    if (Screens::ReadUntoldEnds(file.string()) != ends) __builtin_trap();
    if (std::filesystem::exists(aside)) __builtin_trap();
    return 0;
}
