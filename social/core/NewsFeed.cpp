/*
 * Builds the news feed from two sources: the backend's JSON answer and the keyed archive. Both
 * paths run downwards from feed to stories to action links, and each level creates the records of
 * the level below. The archive uses the member names as keys, such as "m_title", while the answer
 * uses plain names, such as "title", so the two sets must be maintained separately. Equality
 * compares the nested records by content, since the lists hold shared pointers.
 */
#include "social/core/NewsFeed.h"

#include <string_view>

namespace QZ::Social {

namespace {

std::string Described(const OptText& text) { return text ? *text : "(null)"; }

}  // namespace

// These keys are the ones initWithCoder reads; changing one here alone would make that field
// unreadable in existing archives.
bool NewsFeed_ActionLink::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    EncodeDecimal(coder, "m_actionId", m_actionId);
    coder.EncodeObject("m_action", TextValue(m_action));
    coder.EncodeObject("m_link", TextValue(m_link));
    return true;
}

std::shared_ptr<Fdn::Object> NewsFeed_ActionLink::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto link = std::make_shared<NewsFeed_ActionLink>();
    link->m_actionId = DecodeDecimal(coder, "m_actionId");
    link->m_action = DecodeText(coder, "m_action");
    link->m_link = DecodeText(coder, "m_link");
    return link;
}

// Expects a dictionary; the story's FromJson filters out other kinds before calling. The result is
// a record of its own and keeps no reference to the answer.
std::shared_ptr<NewsFeed_ActionLink> NewsFeed_ActionLink::FromJson(const Fdn::Value& entry) {
    auto link = std::make_shared<NewsFeed_ActionLink>();
    link->m_actionId = JsonInt(entry, "actionId");
    link->m_action = JsonText(entry, "action");
    link->m_link = JsonText(entry, "link");
    return link;
}

// Absent texts and dates still get their key, through TextValue and DateValue. The action links
// are nested as records under one key, so they travel with their story.
bool NewsFeed_Content::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeObject("m_newsFeedId", TextValue(m_newsFeedId));
    EncodeDecimal(coder, "m_productId", m_productId);
    EncodeDecimal(coder, "m_sellId", m_sellId);
    coder.EncodeObject("m_actor", TextValue(m_actor));
    coder.EncodeObject("m_owner", TextValue(m_owner));
    coder.EncodeObject("m_categoryIconUrl", TextValue(m_categoryIconUrl));
    coder.EncodeObject("m_categoryLabel", TextValue(m_categoryLabel));
    coder.EncodeObject("m_imageUrl", TextValue(m_imageUrl));
    coder.EncodeObject("m_message", TextValue(m_message));
    coder.EncodeObject("m_metadata", TextValue(m_metadata));
    coder.EncodeObject("m_createdDate", DateValue(m_createdDate));
    coder.EncodeObject("m_title", TextValue(m_title));
    coder.EncodeObject("m_displayname", TextValue(m_displayname));
    coder.EncodeObject("m_actionLinks", RecordsToValue(m_actionLinks));
    // Stored through the coder's bool call, not as a decimal text like the numbers above, so it
    // has to be read with DecodeBool.
    coder.EncodeBool("m_challengeable", m_challengeable);
    return true;
}

// Reads the same keys the encoder wrote, including m_displayname, which FromJson leaves unset.
std::shared_ptr<Fdn::Object> NewsFeed_Content::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_newsFeedId = DecodeText(coder, "m_newsFeedId");
    story->m_productId = DecodeDecimal(coder, "m_productId");
    story->m_sellId = DecodeDecimal(coder, "m_sellId");
    story->m_actor = DecodeText(coder, "m_actor");
    story->m_owner = DecodeText(coder, "m_owner");
    story->m_categoryIconUrl = DecodeText(coder, "m_categoryIconUrl");
    story->m_categoryLabel = DecodeText(coder, "m_categoryLabel");
    story->m_imageUrl = DecodeText(coder, "m_imageUrl");
    story->m_message = DecodeText(coder, "m_message");
    story->m_metadata = DecodeText(coder, "m_metadata");
    story->m_createdDate = DecodeDate(coder, "m_createdDate");
    story->m_title = DecodeText(coder, "m_title");
    story->m_displayname = DecodeText(coder, "m_displayname");
    // The template argument names the record type expected in the list, so the result fits the
    // typed vector of links.
    story->m_actionLinks = RecordsFromValue<NewsFeed_ActionLink>(coder.DecodeObject("m_actionLinks"));
    story->m_challengeable = coder.DecodeBool("m_challengeable");
    return story;
}

// Fills a story from one dictionary of the answer. m_newsFeedId and m_owner go through
// JsonDescribed, while the other texts use JsonText; keep that difference when changing fields.
std::shared_ptr<NewsFeed_Content> NewsFeed_Content::FromJson(const Fdn::Value& entry) {
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_newsFeedId = JsonDescribed(entry, "newsFeedId");
    story->m_productId = JsonInt(entry, "productId");
    story->m_sellId = JsonInt(entry, "sellId");
    story->m_actor = JsonText(entry, "actor");
    story->m_owner = JsonDescribed(entry, "owner");
    story->m_categoryIconUrl = JsonText(entry, "categoryIconUrl");
    story->m_categoryLabel = JsonText(entry, "categoryLabel");
    story->m_imageUrl = JsonText(entry, "imageUrl");
    story->m_message = JsonText(entry, "message");
    story->m_metadata = JsonText(entry, "metadata");
    // Only a number or a text sets the date; any other kind leaves it empty, which stays distinct
    // from a date of 0. The value passes through a whole number without a change of unit:
    // 1300000000 becomes Date{1300000000.0}.
    const Fdn::Value& created = entry["createdDate"];
    if (created.IsNumber() || created.IsString())
        story->m_createdDate = Fdn::Date{double(created.LongLongValue())};
    story->m_title = JsonText(entry, "title");
    // Entries that are not dictionaries are skipped and the rest keep their order: a list of link,
    // 5, link gives two action links.
    for (const Fdn::Value& link : entry["actionLinks"].GetArray())
        if (link.IsDictionary()) story->m_actionLinks.push_back(NewsFeed_ActionLink::FromJson(link));
    story->m_challengeable = JsonBool(entry, "challengeable");
    return story;
}

bool NewsFeed_Content::isEqual(const Fdn::Object& other) const {
    // The names are compared as text because comparing the two const char pointers would only
    // compare addresses. This test also guards the cast below: the class is final, so an equal
    // name stands for the same type.
    if (std::string_view(other.className()) != className()) return false;
    const auto& o = static_cast<const NewsFeed_Content&>(other);
    // SameRecords is needed for the links, since == on the vectors would compare shared pointers
    // and call two separately decoded but identical stories different.
    return m_newsFeedId == o.m_newsFeedId && m_productId == o.m_productId && m_sellId == o.m_sellId &&
           m_actor == o.m_actor && m_owner == o.m_owner && m_categoryIconUrl == o.m_categoryIconUrl &&
           m_categoryLabel == o.m_categoryLabel && m_imageUrl == o.m_imageUrl && m_message == o.m_message &&
           m_metadata == o.m_metadata && m_createdDate == o.m_createdDate && m_title == o.m_title &&
           m_displayname == o.m_displayname && SameRecords(m_actionLinks, o.m_actionLinks) &&
           m_challengeable == o.m_challengeable;
}

// A short form for reading, not a full dump: title, actor, image, metadata and action links are
// left out, so two different stories can have the same description.
std::string NewsFeed_Content::description() const {
    return "newsFeedId(" + Described(m_newsFeedId) + ") productId(" + std::to_string(m_productId) + ") sellId(" +
           std::to_string(m_sellId) + ") createdDate(" +
           (m_createdDate ? Fdn::DescribeDate(*m_createdDate) : std::string("(null)")) + ") owner(" +
           Described(m_owner) + ") display(" + Described(m_displayname) + ") cat(" + Described(m_categoryLabel) +
           ") msg(" + Described(m_message) + ")";
}

// The whole feed is one list under one key; each story brings its own links along through its
// encoder.
bool NewsFeed::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    coder.EncodeObject("m_newsFeed", RecordsToValue(m_newsFeed));
    return true;
}

std::shared_ptr<Fdn::Object> NewsFeed::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto feed = std::make_shared<NewsFeed>();
    feed->m_newsFeed = RecordsFromValue<NewsFeed_Content>(coder.DecodeObject("m_newsFeed"));
    return feed;
}

// Never returns null: an empty "newsFeed" list gives a feed without stories. Entries that are not
// dictionaries are dropped and the others keep the order of the answer.
std::shared_ptr<NewsFeed> NewsFeed::FromJson(const Fdn::Value& answer) {
    auto feed = std::make_shared<NewsFeed>();
    for (const Fdn::Value& entry : answer["newsFeed"].GetArray())
        if (entry.IsDictionary()) feed->m_newsFeed.push_back(NewsFeed_Content::FromJson(entry));
    return feed;
}

// Equal feeds need the same class name and matching story lists. The name test comes first because
// the cast relies on it.
bool NewsFeed::isEqual(const Fdn::Object& other) const {
    if (std::string_view(other.className()) != className()) return false;
    return SameRecords(m_newsFeed, static_cast<const NewsFeed&>(other).m_newsFeed);
}

}  // namespace QZ::Social
