#pragma once
// The module's debug log. Every line is masked before it goes out: the values of secret keys
// (passwords, tokens, udidHash, session keys, receipts) in the shapes the module prints them
// (key=value queries, "KEY: key :: VALUE: value", JSON members, "key = value;" descriptions and
// "Name: value" header lines), and every value held by the secret store wherever it appears.

#include <functional>
#include <string>
#include <string_view>

namespace QZ::Platform::Foundation {

class SecretStore;

class Log {
public:
    using Sink = std::function<void(const std::string& line)>;
    static constexpr const char* kMask = "********";

    // By default lines go to standard output.
    Log();
    void SetSink(Sink sink) { mSink = std::move(sink); }
    // The application's "DebugEnabled" switch: Debug lines print only when it is on.
    void SetDebugEnabled(bool enabled) { mbDebugEnabled = enabled; }
    bool IsDebugEnabled() const { return mbDebugEnabled; }
    void SetSecretStore(const SecretStore* secrets) { mpSecrets = secrets; }

    void Debug(std::string_view line);
    void Always(std::string_view line);

    std::string Mask(std::string_view line) const;
    // Whether a key names a secret (case does not matter).
    static bool IsSecretKey(std::string_view key);

private:
    Sink mSink;
    bool mbDebugEnabled = false;
    const SecretStore* mpSecrets = nullptr;
};

}  // namespace QZ::Platform::Foundation
