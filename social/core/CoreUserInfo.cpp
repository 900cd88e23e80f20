/*
 * Copies, archives, restores and compares the persisted user record, and keeps its queue of in-app
 * messages. encodeWithCoder and initWithCoder meet only through their key strings, so a key
 * changed on one side loses that field, and one changed on both sides loses it for archives
 * already written. A new field has to be added to the encoder, the decoder and isEqual, and to
 * copy() as well when it holds a dictionary or shared pointers. addMessage and messageFinished
 * share m_Messages and m_ExcludedMessageIds: finishing a message puts its id on the list that
 * addMessage consults, and both lists are archived, so the exclusion outlives a restart.
 */
#include "social/core/CoreUserInfo.h"

#include <algorithm>
#include <string_view>

#include "social/core/SocialRecord.h"

namespace QZ::Social {

namespace {

// Takes the route through a Value because DeepCopy works on values. An absent dictionary stays
// absent and does not turn into an empty one, a difference that isEqual would see.
std::optional<Fdn::Dictionary> CopyDictionary(const std::optional<Fdn::Dictionary>& dictionary) {
    if (!dictionary) return std::nullopt;
    return DeepCopy(Fdn::Value(*dictionary)).GetDictionary();
}

// The kind is checked before GetDictionary is called, so a key holding anything other than a
// dictionary reads as absent.
std::optional<Fdn::Dictionary> DecodeDictionary(Fdn::KeyedDecoder& coder, const char* key) {
    Fdn::Value value = coder.DecodeObject(key);
    if (!value.IsDictionary()) return std::nullopt;
    return value.GetDictionary();
}

// Flags are archived as numbers by EncodeDecimal: 0 reads as false and any other number as true.
bool DecodeFlag(Fdn::KeyedDecoder& coder, const char* key) { return DecodeDecimal(coder, key) != 0; }

}  // namespace

std::shared_ptr<CoreUserInfo> CoreUserInfo::copy() const {
    // The member-wise copy takes over every field, the in-memory password included, but its
    // message list still points to the source's message objects. The three assignments that follow
    // replace what could be shared, so a new member holding pointers needs its own line here.
    auto record = std::make_shared<CoreUserInfo>(*this);
    record->m_TrackingData = CopyDictionary(m_TrackingData);
    record->m_EventsCounter = CopyDictionary(m_EventsCounter);
    record->m_Messages = CloneRecords(m_Messages);
    return record;
}

std::shared_ptr<Fdn::Object> CoreUserInfo::clone() const { return copy(); }

bool CoreUserInfo::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeObject("username", TextValue(m_UserName));
    coder.EncodeObject("email", TextValue(m_Email));
    // "passcode" would follow here: no password goes to disk.
    coder.EncodeObject("dob", TextValue(m_DOB));
    coder.EncodeObject("langCode", TextValue(m_LangCode));
    coder.EncodeObject("appVersion", TextValue(m_AppVersion));
    coder.EncodeObject("devToken", TextValue(m_DeviceToken));
    coder.EncodeObject("listUpdatedTime", DateValue(m_ListLastUpdatedTime));
    coder.EncodeObject("itemsUpdatedTime", DateValue(m_ItemsLastUpdatedTime));
    // An absent dictionary is written as an empty Value, which DecodeDictionary turns back into an
    // absent one because it is not a dictionary.
    coder.EncodeObject("trackingData", m_TrackingData ? Fdn::Value(*m_TrackingData) : Fdn::Value());
    coder.EncodeObject("country", TextValue(m_Country));
    coder.EncodeObject("eventsCounter", m_EventsCounter ? Fdn::Value(*m_EventsCounter) : Fdn::Value());
    coder.EncodeObject("bundle_Id", TextValue(m_BundleId));
    coder.EncodeObject("qzuid", TextValue(m_QZUID));
    // Written although initWithCoder does not take it back, so the number in the archive has no
    // effect on a restored record.
    EncodeDecimal(coder, "hwid", m_iHWID);
    EncodeDecimal(coder, "dmgId", m_iDMGId);
    EncodeDecimal(coder, "appProdId", m_iAppProdId);
    EncodeDecimal(coder, "appSellId", m_iAppSellId);
    EncodeDecimal(coder, "marketOpt", m_bMarketOpt);
    EncodeDecimal(coder, "registered", m_bUserRegistered);
    EncodeDecimal(coder, "userLoggingDisabled", m_bUserLoggingDisabled);
    EncodeDecimal(coder, "appLoggingDisabled", m_bAppLoggingDisabled);
    Fdn::Array disabled;
    for (int32_t type : m_DisabledEvents) disabled.emplace_back(type);
    coder.EncodeObject("disabledEvents", Fdn::Value(std::move(disabled)));
    coder.EncodeObject("messages", RecordsToValue(m_Messages));
    Fdn::Array excluded;
    for (int64_t id : m_ExcludedMessageIds) excluded.emplace_back(id);
    coder.EncodeObject("excludedMessages", Fdn::Value(std::move(excluded)));
    coder.EncodeObject("tempestGamecode", TextValue(m_TempestGameCode));
    coder.EncodeObject("facebookAppId", TextValue(m_FacebookAppId));
    coder.EncodeObject("deviceId", TextValue(m_DeviceId));
    return true;
}

std::shared_ptr<Fdn::Object> CoreUserInfo::initWithCoder(Fdn::KeyedDecoder& coder) {
    // The class name stored in the archive, not kClassName, tells which layout is being read. It
    // matters once, at the device id below, which stays absent for a legacy archive.
    const bool legacy = coder.StoredClassName() == kLegacyClassName;
    auto record = std::make_shared<CoreUserInfo>();
    record->m_UserName = DecodeText(coder, "username");
    record->m_Email = DecodeText(coder, "email");
    // A stored "passcode" is not taken back into memory either.
    record->m_DOB = DecodeText(coder, "dob");
    record->m_LangCode = DecodeText(coder, "langCode");
    record->m_AppVersion = DecodeText(coder, "appVersion");
    record->m_DeviceToken = DecodeText(coder, "devToken");
    record->m_ListLastUpdatedTime = DecodeDate(coder, "listUpdatedTime");
    record->m_ItemsLastUpdatedTime = DecodeDate(coder, "itemsUpdatedTime");
    record->m_TrackingData = DecodeDictionary(coder, "trackingData");
    record->m_Country = DecodeText(coder, "country");
    record->m_EventsCounter = DecodeDictionary(coder, "eventsCounter");
    record->m_BundleId = DecodeText(coder, "bundle_Id");
    record->m_QZUID = DecodeText(coder, "qzuid");
    // "hwid" is not read: every run asks the director again.
    record->m_iHWID = 0;
    record->m_iDMGId = DecodeDecimal(coder, "dmgId");
    record->m_iAppProdId = DecodeDecimal(coder, "appProdId");
    record->m_iAppSellId = DecodeDecimal(coder, "appSellId");
    record->m_bMarketOpt = DecodeFlag(coder, "marketOpt");
    record->m_bUserRegistered = DecodeFlag(coder, "registered");
    record->m_bUserLoggingDisabled = DecodeFlag(coder, "userLoggingDisabled");
    record->m_bAppLoggingDisabled = DecodeFlag(coder, "appLoggingDisabled");
    // The named local keeps the decoded value alive for the whole loop; chained to GetArray() in
    // the loop header, a temporary could end before the first element is read. Elements that are
    // not numbers are skipped one by one, so the rest of the list survives.
    const Fdn::Value disabled = coder.DecodeObject("disabledEvents");
    for (const Fdn::Value& type : disabled.GetArray())
        if (type.IsInt() || type.IsDouble()) record->m_DisabledEvents.push_back(type.IntValue());
    // Messages stored under a specialisation of the message class were read as plain messages.
    record->m_Messages = RecordsFromValue<IAMessage>(coder.DecodeObject("messages"));
    const Fdn::Value excluded = coder.DecodeObject("excludedMessages");
    // Message ids are 64-bit, hence LongLongValue here where the event types above use IntValue.
    for (const Fdn::Value& id : excluded.GetArray())
        if (id.IsInt() || id.IsDouble()) record->m_ExcludedMessageIds.push_back(id.LongLongValue());
    record->m_TempestGameCode = DecodeText(coder, "tempestGamecode");
    record->m_FacebookAppId = DecodeText(coder, "facebookAppId");
    if (!legacy) record->m_DeviceId = DecodeText(coder, "deviceId");
    return record;
}

// The class names are compared as text first, because the static_cast below is valid only for
// another CoreUserInfo. The password and m_iHWID take part, and neither is restored from an
// archive: a record with a password set, or with m_iHWID other than 0, differs from its own
// archive read back.
bool CoreUserInfo::isEqual(const Fdn::Object& other) const {
    if (std::string_view(other.className()) != className()) return false;
    const auto& o = static_cast<const CoreUserInfo&>(other);
    // The numbers and flags come first, so a difference there ends the chain before any text,
    // dictionary or message is compared. Messages go through SameRecords because == on the lists
    // would compare pointers, and a copy() would then never equal a source that has messages.
    return m_iHWID == o.m_iHWID && m_iAppProdId == o.m_iAppProdId && m_iAppSellId == o.m_iAppSellId &&
           m_iDMGId == o.m_iDMGId && m_bMarketOpt == o.m_bMarketOpt && m_bUserRegistered == o.m_bUserRegistered &&
           m_QZUID == o.m_QZUID && m_BundleId == o.m_BundleId && m_Email == o.m_Email &&
           m_Password == o.m_Password && m_DOB == o.m_DOB && m_LangCode == o.m_LangCode &&
           m_AppVersion == o.m_AppVersion && m_DeviceToken == o.m_DeviceToken &&
           m_ItemsLastUpdatedTime == o.m_ItemsLastUpdatedTime && m_ListLastUpdatedTime == o.m_ListLastUpdatedTime &&
           m_UserName == o.m_UserName && m_Country == o.m_Country && m_TrackingData == o.m_TrackingData &&
           m_EventsCounter == o.m_EventsCounter && m_bAppLoggingDisabled == o.m_bAppLoggingDisabled &&
           m_bUserLoggingDisabled == o.m_bUserLoggingDisabled && m_DisabledEvents == o.m_DisabledEvents &&
           SameRecords(m_Messages, o.m_Messages) && m_ExcludedMessageIds == o.m_ExcludedMessageIds &&
           m_TempestGameCode == o.m_TempestGameCode && m_FacebookAppId == o.m_FacebookAppId &&
           m_DeviceId == o.m_DeviceId;
}

void CoreUserInfo::assignSignedOutQZID(const Fdn::Value& uid) { m_QZUID = uid.Describe(); }

// With 7 excluded and 9 queued, a message with id 7 or 9 is dropped and one with id 12 goes to the
// end of the queue. A null pointer is refused at the top, which is why the loop may dereference
// each queued entry unchecked.
void CoreUserInfo::addMessage(const std::shared_ptr<IAMessage>& message) {
    if (!message) return;
    if (message->mID &&
        std::find(m_ExcludedMessageIds.begin(), m_ExcludedMessageIds.end(), *message->mID) !=
            m_ExcludedMessageIds.end())
        return;
    // Absent ids compare equal as well, so only one message without an id can wait at a time.
    for (const auto& queued : m_Messages)
        if (queued->mID == message->mID) return;
    m_Messages.push_back(message);
}

// With keep true nothing changes and the message stays queued.
void CoreUserInfo::messageFinished(const std::shared_ptr<IAMessage>& message, bool keep) {
    if (keep || !message) return;
    // The message is found by pointer, not by id. An equal message from a copy() of this record is
    // therefore not removed, though its id is still excluded below. The others keep their order.
    m_Messages.erase(std::remove(m_Messages.begin(), m_Messages.end(), message), m_Messages.end());
    // An id is added only once, so finishing the same message again does not lengthen the archived
    // list. A message without an id leaves nothing behind and may be queued again.
    if (message->mID &&
        std::find(m_ExcludedMessageIds.begin(), m_ExcludedMessageIds.end(), *message->mID) ==
            m_ExcludedMessageIds.end())
        m_ExcludedMessageIds.push_back(*message->mID);
}

}  // namespace QZ::Social
