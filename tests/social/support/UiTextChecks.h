#pragma once
// Checks of translated interface texts: which script a text is written in, once the names that
// stay as they are (brands, markup, placeholders, e-mail addresses) are taken out.

#include <cctype>
#include <string>
#include <vector>

namespace QZTest {

enum class Script { kLatin, kJapanese, kKorean, kChinese };

inline std::vector<char32_t> CodePoints(const std::string& text) {
    std::vector<char32_t> out;
    for (size_t i = 0; i < text.size();) {
        const unsigned char c = static_cast<unsigned char>(text[i]);
        const size_t length = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
        char32_t point = length == 1 ? c : c & (0x3F >> (length - 1));
        for (size_t k = 1; k < length && i + k < text.size(); ++k)
            point = (point << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3F);
        out.push_back(point);
        i += length;
    }
    return out;
}

inline bool IsKana(char32_t c) { return c >= 0x3040 && c <= 0x30FF; }
inline bool IsHan(char32_t c) { return c >= 0x4E00 && c <= 0x9FFF; }
inline bool IsHangul(char32_t c) { return (c >= 0xAC00 && c <= 0xD7A3) || (c >= 0x1100 && c <= 0x11FF); }

// The text without markup (tags, a style sheet), "%NAME%" and "%d" placeholders, words holding
// "@" (addresses, the terms sentence's tag marks are turned into tags first) and the names that
// are never translated.
inline std::string VisibleWords(std::string text) {
    const auto cut = [&text](const std::string& from, const std::string& to) {
        for (size_t at = text.find(from); at != std::string::npos; at = text.find(from, at)) {
            const size_t end = text.find(to, at + from.size());
            text.erase(at, end == std::string::npos ? std::string::npos : end + to.size() - at);
        }
    };
    cut("<style>", "</style>");
    cut("<", ">");
    for (size_t at = text.find('%'); at != std::string::npos; at = text.find('%', at)) {
        size_t end = at + 1;
        while (end < text.size() && (std::isupper(static_cast<unsigned char>(text[end])) || text[end] == '_')) ++end;
        if (end < text.size() && text[end] == '%' && end > at + 1) text.erase(at, end + 1 - at);
        else if (text.compare(at, 2, "%d") == 0) text.erase(at, 2);
        else ++at;
    }
    std::string kept;
    for (size_t from = 0; from < text.size();) {
        size_t end = text.find(' ', from);
        if (end == std::string::npos) end = text.size();
        const std::string word = text.substr(from, end - from);
        if (word.find('@') == std::string::npos && !word.empty()) kept += word + " ";
        from = end + 1;
    }
    for (const std::string name : {"Nimbus", "Facebook", "Google", "Gmail", "Wi-Fi", "SMS", "QZ", "3G", "OK", "ID"})
        for (size_t at = kept.find(name); at != std::string::npos; at = kept.find(name, at)) kept.erase(at, name.size());
    return kept;
}

inline size_t WordCount(const std::string& text) {
    size_t words = 0;
    bool inWord = false;
    for (char c : text) {
        const bool letter = !std::isspace(static_cast<unsigned char>(c));
        words += letter && !inWord;
        inWord = letter;
    }
    return words;
}

// Empty when the visible words are in the script; else what is wrong. Latin languages may not
// hold Asian scripts; Japanese, Korean and Chinese hold no Latin words and their own script
// wherever there are words.
inline std::string ScriptFault(Script script, const std::string& visible) {
    bool latin = false, own = false, foreign = false, letters = false;
    for (char32_t c : CodePoints(visible)) {
        if (c < 0x80) {
            latin = latin || std::isalpha(static_cast<int>(c));
            continue;
        }
        letters = letters || IsKana(c) || IsHan(c) || IsHangul(c);
        switch (script) {
            case Script::kJapanese: own = own || IsKana(c) || IsHan(c); foreign = foreign || IsHangul(c); break;
            case Script::kKorean: own = own || IsHangul(c); foreign = foreign || IsKana(c); break;
            case Script::kChinese: own = own || IsHan(c); foreign = foreign || IsKana(c) || IsHangul(c); break;
            case Script::kLatin: foreign = foreign || letters; break;
        }
    }
    if (foreign) return "another language's script";
    if (script == Script::kLatin) return {};
    if (latin) return "Latin words";
    if (letters && !own) return "not its own script";
    return {};
}

}  // namespace QZTest
