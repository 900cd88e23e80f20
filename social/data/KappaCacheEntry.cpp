/*
 * Archives, restores, compares and describes a value with its time stamp, where encoding and
 * decoding must use the same two keys.
 */
#include "social/data/KappaCacheEntry.h"

#include <string_view>

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

bool KappaCacheEntry::encodeWithCoder(Fdn::KeyedEncoder& coder) const {
    // A missing stamp is written as an empty value, which fails the IsDate test on decoding and so
    // stays missing.
    coder.EncodeObject("updateTimeStamp", mUpdateTimeStamp ? Fdn::Value(*mUpdateTimeStamp) : Fdn::Value());
    coder.EncodeObject("data", mData);
    return true;
}

std::shared_ptr<Fdn::Object> KappaCacheEntry::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto entry = std::make_shared<KappaCacheEntry>();
    const Fdn::Value stamp = coder.DecodeObject("updateTimeStamp");
    if (stamp.IsDate()) entry->mUpdateTimeStamp = stamp.GetDate();
    entry->mData = coder.DecodeObject("data");
    return entry;
}

bool KappaCacheEntry::isEqual(const Fdn::Object& other) const {
    // The class name must be compared before the cast, which is valid only for another
    // KappaCacheEntry.
    if (std::string_view(other.className()) != className()) return false;
    const auto& o = static_cast<const KappaCacheEntry&>(other);
    return mUpdateTimeStamp == o.mUpdateTimeStamp && mData == o.mData;
}

std::string KappaCacheEntry::description() const {
    return "TimeStamp(" + (mUpdateTimeStamp ? Fdn::DescribeDate(*mUpdateTimeStamp) : std::string("(null)")) +
           ") Data(" + mData.Describe() + ")";
}

}  // namespace QZ::Social
