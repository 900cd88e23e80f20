// The localisation tables the program reads at start-up ("MainBundle/locale/string.idx" and the
// language's ".loc" file): any bytes load into a language slot, and every text it then gives, by id
// or by number, ends inside the loaded file.
// Input: a 4-byte big-endian length, that many bytes of "string.idx", the rest as "ENG_US.loc".
#include <stdlib.h>

#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

#include "core/runtime/Allocator.h"
#include "framework/locale/LanguageSlot.h"
#include "tests/fuzz/FuzzTarget.h"

namespace {

// The texts the game asks for, and ids of no text.
constexpr const char* kIds[] = {"izmv_client_no_connection", "izmv_client_no_servercall", "izmv_client_unknown_err",
                                "izmv_client_user_disco",    "izmv_client_json_err",      "izmv_client_connection_err",
                                "izmv_client_server_full",   "izmv_client_buy_cancelled", "greeting",
                                "farewell",                  "",                          "x"};
constexpr uint32_t kMostPairs = 256;

void Touch(const char* text) {
    if (text) (void)std::strlen(text);
}

}  // namespace

QZ_FUZZ_TARGET(locale) {
    char pattern[] = "/tmp/qz-fuzz-locale-XXXXXX";
    if (!mkdtemp(pattern)) return 0;
    const std::string folder = pattern;
    QZFuzz::Input in(data, size);
    const uint32_t indexSize = in.Word();
    const std::string index = in.Take(indexSize);
    const std::string texts = in.Rest();
    std::ofstream(folder + "/string.idx", std::ios::binary | std::ios::trunc).write(index.data(), std::streamsize(index.size()));
    std::ofstream(folder + "/ENG_US.loc", std::ios::binary | std::ios::trunc).write(texts.data(), std::streamsize(texts.size()));

    QZ::Locale::LanguageSlot slot;
    if (slot.Load((folder + "/").c_str(), "ENG_US", QZ::Allocator::GetDefaultAllocator()) != 0) __builtin_trap();
    for (const char* id : kIds) Touch(slot.GetString(id));
    // Every pair the index holds, as the id lookups would reach it, and the numbers around them.
    for (uint32_t at = 8; at + 8 <= index.size() && at < 8 + 8 * kMostPairs; at += 8) {
        const auto* pair = reinterpret_cast<const uint8_t*>(index.data() + at);
        const uint32_t hash = uint32_t(pair[0]) | uint32_t(pair[1]) << 8 | uint32_t(pair[2]) << 16 | uint32_t(pair[3]) << 24;
        const uint32_t number = slot.LookupIndex(hash);
        Touch(slot.GetStringByIndex(number));
        Touch(slot.GetStringByIndex(number + 1));
    }
    for (uint32_t number : {0u, 1u, 2u, 0xFFFFu, 0x10000u, 0x7FFFFFFFu, 0xFFFFFFFFu}) Touch(slot.GetStringByIndex(number));
    slot.Unload();
    if (slot.IsLoaded() || slot.GetString(kIds[0])) __builtin_trap();
    std::error_code error;
    std::filesystem::remove_all(folder, error);
    return 0;
}
