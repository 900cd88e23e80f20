// A store item's pack from memory: the first byte picks the member name asked for and the size
// cap, the rest is the pack. Every member handed out must fit the cap.
#include <cstdio>

#include "store/pack/PackFile.h"
#include "tests/fuzz/FuzzTarget.h"

QZ_FUZZ_TARGET(pack) {
    QZFuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    const std::string rest = input.Rest();
    const QZ::Platform::Foundation::Bytes pack(rest.begin(), rest.end());
    static const char* const kNames[] = {"thumbname.txt", "ITEM_SCREENSHOT.PNG", "a", ""};
    static const size_t kCaps[] = {QZ::Store::kDefaultMaxPackMemberBytes, 4096, 1, 0};
    const size_t cap = kCaps[(choice >> 2) & 3];
    const auto bytes = QZ::Store::GetPackFileData(pack, kNames[choice & 3], cap);
    if (bytes && bytes->size() > cap) __builtin_trap();  // the cap was not kept
    std::fflush(stdout);
    return 0;
}
