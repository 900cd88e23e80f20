#pragma once
// The social screens' texts in the user's language: a text number names a key of the fixed key
// table, whose text comes from the language's property list in the bundle ("English Text" and
// its seven siblings). The list is read again only when the language number changes.

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "platform/foundation/bundle/Bundle.h"
#include "platform/foundation/log/Log.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

class KAPPA_StringManager {
public:
    // 0 before the first load; 1 to 8 as in LanguageNumberForCode.
    static constexpr int32_t kNoLanguage = 0;
    static constexpr int32_t kEnglish = 2;

    // `languageCode` answers the user's language code when the language is reset.
    KAPPA_StringManager(const Fdn::Bundle& bundle, Fdn::Log& log, std::function<std::string()> languageCode);
    KAPPA_StringManager(const KAPPA_StringManager&) = delete;
    KAPPA_StringManager& operator=(const KAPPA_StringManager&) = delete;

    // "fr" 3, "es" 8, "de" 4, "it" 5, "ja" 6, "zh" 1, "ko" 7, anything else 2.
    static int32_t LanguageNumberForCode(std::string_view code);
    // The code of a language number ("en" for English and numbers outside 1-8).
    static const char* CodeForLanguage(int32_t language);
    // The property list of a language number; numbers outside 1-8 name "English Text".
    static const char* TableName(int32_t language);

    void resetLanguage();
    // Reads the language's list unless it is the current one; a missing or unreadable list
    // leaves no texts.
    void setLanguage(int32_t language);
    int32_t getLanguage() const { return mCurrentLanguage; }
    // The code of the language the texts are in.
    const char* getLanguageCode() const { return CodeForLanguage(mCurrentLanguage); }

    // "" for a missing or empty text and for a number outside the table (logged).
    std::string getStringWithKey(int32_t number) const;
    // The text with every occurrence of the placeholder replaced; nil replaces with "".
    std::string getStringWithKeyAndData(int32_t number, std::string_view placeholder,
                                        const std::optional<std::string>& value) const;

private:
    const Fdn::Bundle& mBundle;
    Fdn::Log& mLog;
    std::function<std::string()> mLanguageCode;
    int32_t mCurrentLanguage = kNoLanguage;
    Fdn::Dictionary mLanguageDic;
};

}  // namespace QZ::Social
