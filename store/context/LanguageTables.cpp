/*
 * Loads JSON text files from a bundle and picks one language's table out of the parsed tree.
 * LoadBundleJson turns any failure into a null value, which LanguageTable takes like any other
 * root that is not a dictionary and answers with nothing, so the two can be chained without a
 * check between.
 */
#include "store/context/LanguageTables.h"

#include "platform/foundation/value/ValueJson.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;

namespace {

// The first element of the entry's array for `language`, when it is a dictionary.
const Fdn::Dictionary* EntryTable(const Fdn::Value& entry, const std::string& language) {
    // The pointer returned leads into `entry` and is good only as long as that value lives.
    if (!entry.IsDictionary()) return nullptr;
    const Fdn::Value* tables = entry.GetDictionary().Find(language);
    if (!tables || !tables->IsArray() || tables->GetArray().empty()) return nullptr;
    const Fdn::Value& first = tables->GetArray().front();
    return first.IsDictionary() ? &first.GetDictionary() : nullptr;
}

// Asks for the key alone, so an entry that names the language with an unusable table still counts
// as naming it.
bool HasLanguage(const Fdn::Value& entry, const std::string& language) {
    return entry.IsDictionary() && entry.GetDictionary().Contains(language);
}

}  // namespace

std::optional<Fdn::Dictionary> LanguageTable(const Fdn::Value& root, const std::string& member,
                                             const std::string& language) {
    if (!root.IsDictionary()) return std::nullopt;
    const Fdn::Value* entries = root.GetDictionary().Find(member);
    if (!entries || !entries->IsArray()) return std::nullopt;
    for (const std::string& code : {language, std::string("en")}) {
        // The first entry naming the language decides, even when its table is missing.
        for (const Fdn::Value& entry : entries->GetArray()) {
            if (!HasLanguage(entry, code)) continue;
            if (const Fdn::Dictionary* table = EntryTable(entry, code)) return *table;
            // Ends this language's search only, and "en" is tried next. With the entries {"fr":
            // []}, {"fr": [{...}]} and {"en": [{...}]}, asking for "fr" gives the English table.
            break;
        }
    }
    return std::nullopt;
}

Fdn::Value LoadBundleJson(const Fdn::Bundle& bundle, const std::string& name) {
    const Fdn::Result<Fdn::Bytes> data = bundle.LoadData(name);
    // A file that fails to load, decode or parse gives the same null value, so the caller cannot
    // tell which step failed.
    if (!data.Ok()) return {};
    std::string text;
    if (!Fdn::JsonTextToUtf8(data.value, text)) return {};
    Fdn::Result<Fdn::Value> parsed = Fdn::ValueFromJson(text);
    return parsed.Ok() ? std::move(parsed.value) : Fdn::Value();
}

}  // namespace QZ::Store
