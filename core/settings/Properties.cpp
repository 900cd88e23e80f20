/*
 * Keeps settings in a sorted map whose keys are folded once, when SetString inserts them, so a
 * lookup has to fold only the caller's text. The getters share Lookup and convert the stored text
 * on each call, caching nothing. SetInt writes its number as text and goes through SetString, the
 * one way in for a new key. Init copies the entries to another allocator without changing their
 * keys or order.
 */
#include "core/settings/Properties.h"

#include "core/runtime/Printf.h"
#include "core/runtime/Scanf.h"
#include "core/runtime/Strings.h"

#include <algorithm>
#include <cstring>
#include <memory>

namespace QZMCore {

namespace {

using QZ::Allocator::CoreStdAllocator;

Properties::Map EmptyMap(ICoreAllocator* allocator) {
    return Properties::Map(Properties::KeyLess{},
                           CoreStdAllocator<std::pair<const Properties::String, Properties::String>>(allocator));
}

// Only `text` is folded, so `lowerWord` must already be in lower case or it can never match.
bool EqualsFolded(std::string_view text, std::string_view lowerWord) {
    if (text.size() != lowerWord.size()) return false;
    for (size_t i = 0; i < text.size(); ++i) {
        if (QZ::StdC::FoldCase(text[i]) != static_cast<unsigned char>(lowerWord[i])) return false;
    }
    return true;
}

}  // namespace

// Only `key` is folded, because stored keys already are. The order has to agree with the plain
// string order used between two stored keys, hence the unsigned bytes. Stored "volume" against
// "VOL" matches for three bytes, then 6 > 3 gives 1.
int Properties::KeyLess::Compare(std::string_view stored, std::string_view key) {
    const size_t n = std::min(stored.size(), key.size());
    for (size_t i = 0; i < n; ++i) {
        const unsigned a = static_cast<unsigned char>(stored[i]);
        const unsigned b = QZ::StdC::FoldCase(key[i]);
        if (a != b) return a < b ? -1 : 1;
    }
    return stored.size() < key.size() ? -1 : stored.size() > key.size() ? 1 : 0;
}

Properties::Properties(ICoreAllocator* allocator)
    : mMap(EmptyMap(QZ::Allocator::GetDefaultAllocator())), mpAllocator(allocator) {}

void Properties::Init(ICoreAllocator* allocator) {
    Map fresh = EmptyMap(allocator);
    const CoreStdAllocator<char> strings(allocator);
    // The entries arrive in ascending order, so each belongs at the end and the hint spares a
    // search. The strings are copied with the new allocator named, so none stays tied to the old
    // one.
    for (const auto& [key, value] : mMap)
        fresh.emplace_hint(fresh.end(), String(key, strings), String(value, strings));
    mpAllocator = allocator;
    // The allocator of a map is fixed when it is made, so the map is made again.
    std::destroy_at(&mMap);
    std::construct_at(&mMap, std::move(fresh));
}

const Properties::String* Properties::Lookup(const char* key) const {
    // A null key is treated as the empty key, here and in SetString and Remove.
    const auto it = mMap.find(FoldedKey{key ? key : ""});
    return it == mMap.end() ? nullptr : &it->second;
}

bool Properties::Find(const char* key) const { return Lookup(key) != nullptr; }

const char* Properties::GetString(const char* key) const {
    const String* value = Lookup(key);
    return value ? value->c_str() : "";
}

int32_t Properties::GetInt(const char* key) const {
    const String* value = Lookup(key);
    int32_t n = 0;
    if (!value || QZ::StdC::Sscanf(value->c_str(), "%d", &n) != 1) return 0;
    return n;
}

bool Properties::GetBool(const char* key) const {
    const String* value = Lookup(key);
    if (!value) return false;
    std::string_view text(*value);
    const size_t first = text.find_first_not_of(" \t");
    // For " on " `first` is 1 and the last non-blank is 2, so the length is 2 - 1 + 1 = 2. A blank
    // value becomes empty and matches no word.
    text = first == std::string_view::npos ? std::string_view() : text.substr(first, text.find_last_not_of(" \t") - first + 1);
    if (EqualsFolded(text, "true") || EqualsFolded(text, "on") || EqualsFolded(text, "yes")) return true;
    int32_t n = 0;
    return QZ::StdC::Sscanf(value->c_str(), "%d", &n) == 1 && n != 0;
}

void Properties::SetString(const char* key, const char* value) {
    const std::string_view k(key ? key : "");
    const char* v = value ? value : "";
    // One search serves both outcomes: the position is either the entry with this key or the place
    // where the new one belongs, reused below as the insertion hint.
    const auto it = mMap.lower_bound(FoldedKey{k});
    if (it != mMap.end() && KeyLess::Compare(it->first, k) == 0) {
        it->second.assign(v);  // the value may be this entry's own text
        return;
    }
    const CoreStdAllocator<char> strings(mpAllocator);
    String lowered(k, strings);
    for (char& c : lowered) c = static_cast<char>(QZ::StdC::FoldCase(c));
    mMap.emplace_hint(it, std::move(lowered), String(v, strings));
}

void Properties::SetInt(const char* key, int32_t value) {
    // The longest value, -2147483648, takes 11 characters and a terminator.
    char text[16];
    QZ::StdC::Snprintf(text, sizeof text, "%d", value);
    SetString(key, text);
}

void Properties::Remove(const char* key) {
    const auto it = mMap.find(FoldedKey{key ? key : ""});
    if (it != mMap.end()) mMap.erase(it);
}

void Properties::Clear() { mMap.clear(); }

}  // namespace QZMCore
