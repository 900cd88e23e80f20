/*
 * Turns text numbers into texts of the current language. A language code becomes a number, the
 * number names a property list, and the loaded dictionary answers lookups through the fixed key
 * table. resetLanguage or setLanguage must run before the first lookup, because the constructor
 * loads nothing.
 */
#include "social/data/KAPPA_StringManager.h"

#include "social/data/KappaTextKeys.h"

namespace QZ::Social {

namespace {

// Read in both directions, from code to number and back. English has no row, as it is the fallback
// both ways.
struct LanguageRow {
    const char* mCode;
    int32_t mNumber;
};
// In the order the codes are tested.
constexpr LanguageRow kLanguages[] = {{"fr", 3}, {"es", 8}, {"de", 4}, {"it", 5}, {"ja", 6}, {"zh", 1}, {"ko", 7}};

// Ordered by language number less one, so the order must not change on its own.
constexpr const char* kTables[] = {"Chinese Simplified Text", "English Text", "French Text", "German Text",
                                   "Italian Text",            "Japanese Text", "Korean Text", "Spanish Text"};

}  // namespace

KAPPA_StringManager::KAPPA_StringManager(const Fdn::Bundle& bundle, Fdn::Log& log,
                                         std::function<std::string()> languageCode)
    : mBundle(bundle), mLog(log), mLanguageCode(std::move(languageCode)) {}

int32_t KAPPA_StringManager::LanguageNumberForCode(std::string_view code) {
    for (const LanguageRow& row : kLanguages)
        if (code == row.mCode) return row.mNumber;
    return kEnglish;
}

const char* KAPPA_StringManager::CodeForLanguage(int32_t language) {
    for (const LanguageRow& row : kLanguages)
        if (language == row.mNumber) return row.mCode;
    return "en";
}

const char* KAPPA_StringManager::TableName(int32_t language) {
    // kNoLanguage (0) lands here too. Language 3 reads kTables[2], "French Text".
    if (language < 1 || language > 8) language = kEnglish;
    return kTables[language - 1];
}

void KAPPA_StringManager::resetLanguage() {
    setLanguage(LanguageNumberForCode(mLanguageCode ? mLanguageCode() : std::string()));
}

void KAPPA_StringManager::setLanguage(int32_t language) {
    if (language == mCurrentLanguage) return;
    // The number is taken before the load, so a failed list is not tried again for the same
    // language, and the emptied dictionary keeps no texts of the previous one.
    mCurrentLanguage = language;
    mLanguageDic = Fdn::Dictionary();
    const Fdn::Result<Fdn::Value> list = mBundle.LoadPropertyList(TableName(language));
    if (list.Ok() && list.value.IsDictionary()) mLanguageDic = list.value.GetDictionary();
    else mLog.Debug(std::string("KAPPA_StringManager: no text list \"") + TableName(language) + "\"");
}

std::string KAPPA_StringManager::getStringWithKey(int32_t number) const {
    if (number < 0 || size_t(number) >= kKappaTextCount) {
        mLog.Debug("KAPPA_StringManager::getStringWithKey, no text number " + std::to_string(number));
        return {};
    }
    const Fdn::Value& text = mLanguageDic.Get(kKappaTextKeys[size_t(number)]);
    return text.IsString() ? text.String() : std::string();
}

std::string KAPPA_StringManager::getStringWithKeyAndData(int32_t number, std::string_view placeholder,
                                                         const std::optional<std::string>& value) const {
    if (!value) mLog.Debug("KAPPA_StringManager::getStringWithKeyAndData, value is nil! Using empty string.");
    const std::string replacement = value.value_or(std::string());
    std::string text = getStringWithKey(number);
    // An empty placeholder would match without moving `from` forward, and the loop would not end.
    if (placeholder.empty()) return text;
    std::string out;
    size_t from = 0;
    // The search resumes behind the placeholder in the source text, so a value that contains the
    // placeholder is not expanded again. In "At %TIME%." it is found at 3 and the search goes on
    // from 9.
    for (size_t at = text.find(placeholder); at != std::string::npos; at = text.find(placeholder, from)) {
        out.append(text, from, at - from);
        out += replacement;
        from = at + placeholder.size();
    }
    out.append(text, from, std::string::npos);
    return out;
}

}  // namespace QZ::Social
