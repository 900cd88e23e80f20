#pragma once
// The one persisted identity of the social module: the device's and user's ids at the maker's
// backend, the application's values echoed by the director, the push token, language and
// country, telemetry switches and pending events, and the queue of in-app messages. Stored as the
// first member of the products file; the password field is never stored.

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "social/core/IAMessage.h"
#include "social/core/RecordCoding.h"

namespace QZ::Social {

class CoreUserInfo final : public Fdn::Object, public MessageDelegate {
public:
    static constexpr const char* kClassName = "CoreUserInfo";
    // The earlier class name of the record; its archives are read without a device id.
    static constexpr const char* kLegacyClassName = "QZMTX_UserInfo";

    const char* className() const override { return kClassName; }
    // A copy sharing nothing with its source: dictionaries, lists and messages are copied too.
    std::shared_ptr<Fdn::Object> clone() const override;
    std::shared_ptr<CoreUserInfo> copy() const;
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override;
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);

    // Stores the "%@" text of the value (a numeric uid becomes its decimal text).
    void assignSignedOutQZID(const Fdn::Value& uid);
    // Queues a message unless its id is excluded or already queued.
    void addMessage(const std::shared_ptr<IAMessage>& message);
    // Keep false: the message leaves the queue and its id is excluded for good.
    void messageFinished(const std::shared_ptr<IAMessage>& message, bool keep) override;

    int32_t m_iHWID = 0;
    int32_t m_iAppProdId = 0;
    int32_t m_iAppSellId = 0;
    int32_t m_iDMGId = 0;
    bool m_bMarketOpt = false;
    bool m_bUserRegistered = false;
    OptText m_QZUID;
    OptText m_BundleId;
    OptText m_Email;
    // Kept in memory only: never written, and a stored "passcode" is dropped when read.
    OptText m_Password;
    OptText m_DOB;
    OptText m_LangCode;
    OptText m_AppVersion;
    OptText m_DeviceToken;
    OptDate m_ItemsLastUpdatedTime;
    OptDate m_ListLastUpdatedTime;
    OptText m_UserName;
    OptText m_Country;
    std::optional<Fdn::Dictionary> m_TrackingData;
    std::optional<Fdn::Dictionary> m_EventsCounter;
    bool m_bAppLoggingDisabled = false;
    bool m_bUserLoggingDisabled = false;
    std::vector<int32_t> m_DisabledEvents;
    std::vector<std::shared_ptr<IAMessage>> m_Messages;
    std::vector<int64_t> m_ExcludedMessageIds;
    OptText m_TempestGameCode;
    OptText m_FacebookAppId;
    OptText m_DeviceId;
};

}  // namespace QZ::Social
