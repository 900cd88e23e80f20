/*
 * Stands in for a social session with no server or login behind it: a test assigns the fields and
 * the code under test reads them back through the interface. The post body is the one value
 * computed here, built when parameters are set and handed out as bytes later.
 */
#pragma once
// The social session's values as a test sets them; the form body is rendered as the session
// does ("key=value&" per entry, each value percent-encoded once).

#include <optional>
#include <string>

#include "social/core/CoreText.h"
#include "social/core/ISocialSession.h"

namespace QZTest {

struct FakeSocialSession final : QZ::Social::ISocialSession {
    using Text = std::optional<std::string>;
    // An entry left unassigned is nullopt, so its getter reports "no value" rather than an empty
    // string.
    Text mPlatform, mGameVersion, mFriendsList, mStatType, mPeriod, mAchievementsUserId, mAchievementTypeCode,
        mSessionKey, mTempestId;
    std::string mParams;
    int32_t mFbLoginRequestId = -1;

    Text platform() const override { return mPlatform; }
    Text gameVersion() const override { return mGameVersion; }
    std::string appName() const override { return "lattice"; }
    Text friendsList() const override { return mFriendsList; }
    Text currentStatType() const override { return mStatType; }
    Text currentPeriod() const override { return mPeriod; }
    Text achievementsUserId() const override { return mAchievementsUserId; }
    Text achievementTypeCode() const override { return mAchievementTypeCode; }
    Text tqSessionKey() const override { return mSessionKey; }
    Text getSocialCurrentUserTempestId() const override { return mTempestId; }
    void setPostParams(const QZ::Platform::Foundation::Dictionary& params) override {
        // An empty dictionary leaves the previous body in place; a non-empty one replaces it
        // whole.
        if (params.Empty()) return;
        mParams.clear();
        // Keys are encoded as well as values, and the last "&" stays: a=1 and b=2 give "a=1&b=2&",
        // in the order Entries() yields them.
        for (const auto& [key, value] : params.Entries())
            mParams += QZ::Social::stringURLEncode(key.ToText()) + "=" + QZ::Social::stringURLEncode(value.Describe()) + "&";
    }
    QZ::Platform::Foundation::Bytes getParamsData() const override {
        return QZ::Platform::Foundation::Bytes(mParams.begin(), mParams.end());
    }
    int32_t fbLoginRequestId() const override { return mFbLoginRequestId; }
};

}  // namespace QZTest
