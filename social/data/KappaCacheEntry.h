#pragma once
// One cached value with the moment it was stored: the social cache's entries and the core's
// server switches.

#include <memory>
#include <optional>
#include <string>

#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/value/Value.h"

namespace QZ::Social {

class KappaCacheEntry final : public QZ::Platform::Foundation::Object {
public:
    static constexpr const char* kClassName = "KappaCacheEntry";
    const char* className() const override { return kClassName; }
    std::shared_ptr<QZ::Platform::Foundation::Object> clone() const override {
        return std::make_shared<KappaCacheEntry>(*this);
    }
    // "updateTimeStamp" and "data".
    bool encodeWithCoder(QZ::Platform::Foundation::KeyedEncoder& coder) const override;
    static std::shared_ptr<QZ::Platform::Foundation::Object> initWithCoder(QZ::Platform::Foundation::KeyedDecoder& coder);
    bool isEqual(const QZ::Platform::Foundation::Object& other) const override;
    // "TimeStamp(%@) Data(%@)".
    std::string description() const override;

    std::optional<QZ::Platform::Foundation::Date> mUpdateTimeStamp;
    QZ::Platform::Foundation::Value mData;
};

}  // namespace QZ::Social
