#pragma once
// The news feed the backend sends for display: stories with their action-link buttons.

#include <cstdint>
#include <memory>
#include <vector>

#include "social/core/RecordCoding.h"
#include "social/core/SocialRecord.h"

namespace QZ::Social {

class NewsFeed_ActionLink final : public FieldRecord {
public:
    static constexpr const char* kClassName = "NewsFeed_ActionLink";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<NewsFeed_ActionLink>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override { return SameRecord(*this, other); }
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // One entry of a story's "actionLinks".
    static std::shared_ptr<NewsFeed_ActionLink> FromJson(const Fdn::Value& entry);
    bool operator==(const NewsFeed_ActionLink&) const = default;

    int32_t m_actionId = 0;
    OptText m_action;
    OptText m_link;
};

class NewsFeed_Content final : public Fdn::Object {
public:
    static constexpr const char* kClassName = "NewsFeed_Content";
    const char* className() const override { return kClassName; }
    // Shares its action links; a copy is not used by the module.
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<NewsFeed_Content>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override;
    std::string description() const override;
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // One entry of "newsFeed".
    static std::shared_ptr<NewsFeed_Content> FromJson(const Fdn::Value& entry);

    OptText m_newsFeedId;
    int32_t m_productId = 0;
    int32_t m_sellId = 0;
    OptText m_actor;
    OptText m_owner;
    OptText m_categoryIconUrl;
    OptText m_categoryLabel;
    OptText m_imageUrl;
    OptText m_message;
    OptText m_metadata;
    OptDate m_createdDate;
    OptText m_title;
    OptText m_displayname;  // never filled by the answer; carried by the archive only
    std::vector<std::shared_ptr<NewsFeed_ActionLink>> m_actionLinks;
    bool m_challengeable = false;
};

class NewsFeed final : public Fdn::Object {
public:
    static constexpr const char* kClassName = "NewsFeed";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<NewsFeed>(*this); }
    bool encodeWithCoder(Fdn::KeyedEncoder& coder) const override;
    bool isEqual(const Fdn::Object& other) const override;
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);
    // The stories of an answer's "newsFeed" list.
    static std::shared_ptr<NewsFeed> FromJson(const Fdn::Value& answer);

    std::vector<std::shared_ptr<NewsFeed_Content>> m_newsFeed;
};

}  // namespace QZ::Social
