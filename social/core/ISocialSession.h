#pragma once
// What the social core reads and sets of the social session (`Social_Info`): the Tempest
// client's values, the form body of the next Tempest or message request, and the request id of
// the running Facebook login. Texts that are unknown are absent (they print as "(null)").

#include <cstdint>
#include <optional>
#include <string>

#include "platform/foundation/value/Value.h"

namespace QZ::Social {

class ISocialSession {
public:
    virtual ~ISocialSession() = default;

    virtual std::optional<std::string> platform() const = 0;
    virtual std::optional<std::string> gameVersion() const = 0;
    // The constant "lattice", sent as the Tempest "application".
    virtual std::string appName() const = 0;
    virtual std::optional<std::string> friendsList() const = 0;
    virtual std::optional<std::string> currentStatType() const = 0;
    // Appended to a leaderboard query as it stands.
    virtual std::optional<std::string> currentPeriod() const = 0;
    virtual std::optional<std::string> achievementsUserId() const = 0;
    virtual std::optional<std::string> achievementTypeCode() const = 0;
    virtual std::optional<std::string> tqSessionKey() const = 0;
    virtual std::optional<std::string> getSocialCurrentUserTempestId() const = 0;

    // Renders the dictionary as the form text of the next body ("key=value&" per entry, each
    // value encoded once); an empty dictionary leaves the text as it was.
    virtual void setPostParams(const QZ::Platform::Foundation::Dictionary& params) = 0;
    // The current form text as UTF-8 bytes (empty when none was set).
    virtual QZ::Platform::Foundation::Bytes getParamsData() const = 0;

    virtual int32_t fbLoginRequestId() const = 0;
};

}  // namespace QZ::Social
