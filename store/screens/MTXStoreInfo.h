#pragma once
// The data behind the module's own store screens: the list of items on show, the categories,
// thumbnails, ticker and banner, the language and current category, and each item's state on this
// device, kept between runs in the keyed file "itemState" in Documents ([states, versions]).

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/value/Value.h"
#include "social/core/Banner.h"
#include "social/core/MTXRecords.h"
#include "social/core/RegistrationMessage.h"

namespace QZ::Store {

class StoreContext;

// Item states.
enum MTXItemState : int32_t {
    kItemNotBought = 0,
    kItemBoughtConsumable = 1,
    kItemBought = 2,
    kItemInstalled = 3,
};

class MTXStoreInfo : public Platform::Foundation::Object {
public:
    static constexpr const char* kClassName = "MTXStoreInfo";
    static constexpr const char* kLegacyClassName = "QZMTX_StoreInfo";
    static constexpr const char* kStateFile = "itemState";

    // The live store state of `store`: the item states are read from "itemState" and written back
    // when it goes.
    explicit MTXStoreInfo(StoreContext& store);
    // A copy or a decoded state: it belongs to no store and writes nothing.
    MTXStoreInfo() = default;
    ~MTXStoreInfo() override;
    MTXStoreInfo(const MTXStoreInfo& other);
    MTXStoreInfo& operator=(const MTXStoreInfo&) = delete;

    void LoadStatusData();
    void SaveStatusData();
    int32_t getItemStatus(int32_t sellId);
    void updateItemStatus(int32_t sellId, int32_t state);
    // -1 when the list is missing or holds no such item.
    int32_t findItemIndex(int32_t sellId) const;
    // The sell ids (texts) stored as installed, in the states' order.
    std::vector<std::string> getDownloadedItemsList() const;
    std::optional<std::string> getString(const std::string& name) const;
    std::optional<std::string> getImageName(const std::string& name) const;
    void launchURL(const std::string& link);

    // Platform::Foundation::Object
    const char* className() const override { return kClassName; }
    std::shared_ptr<Platform::Foundation::Object> clone() const override;
    bool encodeWithCoder(Platform::Foundation::KeyedEncoder& coder) const override;
    static std::shared_ptr<Platform::Foundation::Object> initWithCoder(Platform::Foundation::KeyedDecoder& coder);
    static void Register(Platform::Foundation::ClassRegistry& registry);

    Platform::Foundation::Dictionary mtxItemState;
    Platform::Foundation::Dictionary mtxItemVersion;
    std::optional<std::vector<std::shared_ptr<Social::MTXProduct>>> mtxItemsList;
    std::vector<std::shared_ptr<Social::MTXCategory>> mtxCatsList;
    std::vector<std::shared_ptr<Social::Banner>> mtxThumbsList;
    std::optional<std::vector<std::shared_ptr<Social::Ticker>>> mtxTickerList;
    std::shared_ptr<Social::Banner> mtxBanner;
    std::string m_LangCode = "en";
    std::optional<std::string> m_CurrCat;
    std::vector<std::string> m_VisitedCats;

private:
    std::shared_ptr<Social::MTXProduct> FindItem(int32_t sellId) const;

    StoreContext* mpStore = nullptr;
};

}  // namespace QZ::Store
