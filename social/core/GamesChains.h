#pragma once
// The chains of the maker's games and the module's own messages: catalogue entries by sell id,
// the games users own, a friend's game-backend achievements, the floating logo's messages with
// their tokens filled in, and the message shown while the social platform is switched off. Each
// answers from the social cache what it holds fresh.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/value/Value.h"
#include "social/core/StepChain.h"

namespace QZ::Social {

class RegistrationMessage;

// Catalogue entries (177 / 178): only the sell ids the cache lacks are asked for. 1 send, 2 wait;
// 3 success, 4 failure (a time-out included, with its data).
class CRGetGameInfo final : public StepChain {
public:
    CRGetGameInfo(SocialContext& context, std::vector<int32_t> sellIds);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {177, 178});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override;

    std::vector<int32_t> m_sellIds;
    std::vector<int32_t> m_sellIdsToRequest;
};

// The games users own (175 / 176), then those games' catalogue entries through a child
// CRGetGameInfo. 1 owned games, 2 wait; 3 entries, 4 wait; 5 success, 6 failure, 7 time-out,
// 8 cancelled.
class CRGetGamesOwned final : public StepChain {
public:
    CRGetGamesOwned(SocialContext& context, std::vector<std::string> latticeIds);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return m_State == 2 ? Awaits(requestId, event, {175, 176}) : Awaits(requestId, event, {177, 178});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    // A cancelled chain ends without an event: its caller gave the request up.
    void sendCompleteEvent(ChainedRequestManager& manager) override {
        if (m_State == 8) return finishChainedRequest(manager);
        DeliverEnd(manager, 5, 7);
    }
    bool cancel() override { return CancelTo(8); }

    std::vector<std::string> m_latticeIds;
    std::vector<std::string> m_latticeIdsToRequest;
};

// A friend's game-backend achievements, under the events its creator gives; nothing in this
// program starts it. Needs the game backend's session. 1 Tempest id, 2 wait; 3 achievements,
// 4 wait; 5 success, 6 failure, 7 time-out.
class CRGetFriendAchievements final : public StepChain {
public:
    CRGetFriendAchievements(SocialContext& context, std::string latticeId);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return m_State == 2 ? Awaits(requestId, event, {104, 105}) : Awaits(requestId, event, {84, 85});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override { DeliverEnd(manager, 5, 7); }

    std::string m_LatticeId;
    std::string m_TempestId;

private:
    // The cached Tempest id: state 3, else false.
    bool FindTempestId();
};

// A logo message of its type with the tokens replaced (167 / 168). 1 send, 2 wait; 3 success,
// 4 failure; either way "logoMessagesData" holds a message.
class CRGetLogoMessages final : public StepChain {
public:
    CRGetLogoMessages(SocialContext& context, std::string messageType,
                      std::optional<QZ::Platform::Foundation::Dictionary> tokenReplacements);
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {167, 168});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override { DeliverEnd(manager, 3, -1); }

    std::string m_messageType;
    QZ::Platform::Foundation::Dictionary m_tokenReplacements;
    std::string m_Language;

private:
    void replaceTokens();
    bool mbGlobal = false;
};

// The message shown while the social platform is off (291 / 292): the server's, else the cached
// one, else the bundle's page for the user's language. 1 send, 2 wait; 3 success, 4 failure,
// 5 time-out.
class CRGetNimbusDisabledMessage final : public StepChain {
public:
    explicit CRGetNimbusDisabledMessage(SocialContext& context) : StepChain(context, 3) {}
    void sendNextRequest(ChainedRequestManager& manager) override;
    bool isWaitingForResponseFromRequestId(int32_t requestId, SocialEvent event) const override {
        return Awaits(requestId, event, {291, 292});
    }
    void handleResponseFromRequestId(int32_t requestId, SocialEvent event,
                                     const QZ::Platform::Foundation::Value& data) override;
    void sendCompleteEvent(ChainedRequestManager& manager) override { DeliverEnd(manager, 3, 5); }

private:
    // {"registrationMessagesData": [message], "resultCode": "0"} of the cached or bundled
    // message; null when there is neither.
    QZ::Platform::Foundation::Value LocalResult();
    std::shared_ptr<RegistrationMessage> BundledMessage();
};

}  // namespace QZ::Social
