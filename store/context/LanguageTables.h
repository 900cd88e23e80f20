#pragma once
// The store's and the catalogue's text files: UTF-16 JSON whose member (such as "strings") is an
// array of entries, each mapping language codes to an array whose first element is the table.

#include <optional>
#include <string>

#include "platform/foundation/bundle/Bundle.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Store {

// The table of the first entry holding `language`, else of the first entry holding "en"; nothing
// when neither gives a dictionary.
std::optional<Platform::Foundation::Dictionary> LanguageTable(const Platform::Foundation::Value& root,
                                                              const std::string& member, const std::string& language);

// The bundle's JSON text file `name` (UTF-16 with its byte-order mark, or UTF-8) parsed, or null.
Platform::Foundation::Value LoadBundleJson(const Platform::Foundation::Bundle& bundle, const std::string& name);

}  // namespace QZ::Store
