/*
 * Masks secrets in log lines and passes the result to a sink. Debug checks the switch and forwards
 * to Always, which runs Mask before the sink, so both paths are masked. Mask first finds values by
 * the names beside them, one pattern per printed shape, then replaces the secret store's values
 * wherever they stand. The store is read afresh for each line and is not owned, so it must outlive
 * its use here.
 */
#include "platform/foundation/log/Log.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <regex>
#include <vector>

#include "platform/foundation/defaults/SecretStore.h"

namespace QZ::Platform::Foundation {

namespace {

std::string Lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = char(c - 'A' + 'a');
    }
    return out;
}

std::string Unquote(std::string_view key) {
    if (key.size() >= 2 && key.front() == '"' && key.back() == '"') return std::string(key.substr(1, key.size() - 2));
    return std::string(key);
}

// Replaces group `value` of each match whose group `key` names a secret.
std::string MaskMatches(const std::string& text, const std::regex& pattern, int key, int value) {
    std::string out;
    size_t copied = 0;
    for (auto it = std::sregex_iterator(text.begin(), text.end(), pattern); it != std::sregex_iterator(); ++it) {
        const std::smatch& match = *it;
        // A skipped match is not lost: copied stays put, so its text goes out with the next
        // append. In "token=abc&x=1" the value starts at 6 with length 3, giving "token=" and the
        // mask; copied becomes 9, and "&x=1" follows unchanged.
        if (!Log::IsSecretKey(Unquote(match.str(key))) || match.length(value) == 0) continue;
        const size_t start = size_t(match.position(value));
        out.append(text, copied, start - copied);
        const std::string found = match.str(value);
        // A quoted JSON value keeps its quotes.
        if (found.size() >= 2 && found.front() == '"' && found.back() == '"') out += std::string("\"") + Log::kMask + "\"";
        else out += Log::kMask;
        copied = start + size_t(match.length(value));
    }
    out.append(text, copied, std::string::npos);
    return out;
}

std::string PercentEncoded(const std::string& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    // unsigned char keeps bytes above 127 from becoming negative indexes. A "+" (0x2B) takes
    // kHex[2] and kHex[11], giving "%2B".
    for (unsigned char c : text) {
        if (std::isalnum(c) || c == '-' || c == '.' || c == '_' || c == '~') {
            out += char(c);
        } else {
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

void ReplaceAll(std::string& text, const std::string& what) {
    if (what.empty()) return;
    // The search resumes after the mask, so a secret made of asterisks is not found in it again
    // and the loop ends.
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + std::strlen(Log::kMask))) {
        text.replace(at, what.size(), Log::kMask);
    }
}

}  // namespace

Log::Log() : mSink([](const std::string& line) { std::printf("%s\n", line.c_str()); }) {}

bool Log::IsSecretKey(std::string_view key) {
    // Parts match anywhere in the lowercased key, so they must be lowercase themselves:
    // "accessToken" becomes "accesstoken" and matches "token".
    static const char* const kParts[] = {"password", "passcode", "passwd", "token", "secret", "sessionkey",
                                         "session_key", "receipt", "udidhash", "auth_params", "authparams"};
    const std::string lower = Lower(key);
    if (lower == "tapsec") return true;
    for (const char* part : kParts) {
        if (lower.find(part) != std::string::npos) return true;
    }
    return false;
}

std::string Log::Mask(std::string_view line) const {
    // The first alternative takes a bracketed hex value whole, spaces included, as in "token=<0a1b
    // 2c3d>"; the second stops at "<" and would capture nothing there.
    static const std::regex kQuery(R"re(([A-Za-z0-9_.\-\[\]]+)=(<[0-9a-fA-F ]*>|[^&\s;,)"'<>]*))re");
    static const std::regex kJson(R"re("((?:[^"\\]|\\.)*)"(\s*:\s*)("(?:[^"\\]|\\.)*"|[^,}\]\s]+))re");
    static const std::regex kKeyValue(R"(KEY: (\S+) :: VALUE: ([^\n]*))");
    static const std::regex kDescription(R"(("[^"\n]*"|[A-Za-z0-9_.\-]+) = ([^;\n]*);)");
    static const std::regex kHeader(R"((^|\n)\s*([A-Za-z0-9_\-]+): ([^\r\n]*))");
    std::string text(line);
    // Each pass reads the previous one's output; a mask matched again is replaced by the same
    // mask.
    text = MaskMatches(text, kKeyValue, 1, 2);
    text = MaskMatches(text, kJson, 1, 3);
    text = MaskMatches(text, kDescription, 1, 2);
    text = MaskMatches(text, kHeader, 2, 3);
    text = MaskMatches(text, kQuery, 1, 2);
    if (mpSecrets) {
        for (const std::string& secret : mpSecrets->AllSecrets()) {
            ReplaceAll(text, secret);
            // A secret inside a URL may stand percent-encoded, which the plain search would miss.
            ReplaceAll(text, PercentEncoded(secret));
        }
    }
    return text;
}

void Log::Debug(std::string_view line) {
    if (mbDebugEnabled) Always(line);
}

void Log::Always(std::string_view line) {
    if (mSink) mSink(Mask(line));
}

}  // namespace QZ::Platform::Foundation
