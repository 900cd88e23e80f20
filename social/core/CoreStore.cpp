// The store side of the social core: the catalogue of store items with its list modes, category
// badges and categories, the "mtxprods" file, purchases, restores and item downloads, and the
// store's answers (kinds 13 and 26-38).

#include <algorithm>
#include <cmath>
#include <limits>
#include <utility>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/date/DateFormatter.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "platform/services/Services.h"
#include "social/core/ChainedRequestManager.h"
#include "social/core/CoreController.h"
#include "social/core/CoreNetwork.h"
#include "social/core/CoreText.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/Social_Info.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

using Kind = CoreRequestKind;

// The key under which the products file is saved, loaded and measured. All three must use the same
// one.
constexpr const char* kProductsKey = "mtxprods";
// A product released less than 15 days ago counts as new.
constexpr double kNewItemSeconds = 1296000;
// The most products the "new" list (mode 3) holds.
constexpr size_t kNewestCount = 10;

// Chooses the event for a failed answer. Codes from -1 down to -9999 become kRequestTimedOut,
// while -10000 and below give the request's own failure event. Range(-7, 8) is a time-out,
// Range(-10000, 8) is event 8.
SocialEvent Range(int32_t code, int32_t own) {
    return (code <= -1 && code >= -9999) ? SocialEvent::kRequestTimedOut : SocialEvent(own);
}

// A null answer, a missing key and a value of another type all read as an empty list, so callers
// can loop without checks. The empty list is static because a reference to it is returned.
const Fdn::Array& ArrayOf(const Fdn::Dictionary* answer, const char* key) {
    static const Fdn::Array kEmpty;
    const Fdn::Value* value = answer ? answer->Find(key) : nullptr;
    return value && value->IsArray() ? value->GetArray() : kEmpty;
}

// Unlike JoinedOnce() in the plain services, this keeps empty and repeated parts: "3,,5" gives
// "3", "" and "5", and an empty text gives one empty part. Only a missing text gives no parts.
std::vector<std::string> SplitCategories(const std::optional<std::string>& categories) {
    std::vector<std::string> parts;
    if (!categories) return parts;
    size_t start = 0;
    while (true) {
        const size_t comma = categories->find(',', start);
        parts.push_back(categories->substr(start, comma == std::string::npos ? std::string::npos : comma - start));
        if (comma == std::string::npos) break;
        start = comma + 1;
    }
    return parts;
}

// Item 1204 becomes "com.qz.mtx.1204". The catalogue and the new-item badge build their
// identifiers here, so both name a product alike.
std::string ProductIdentifier(int32_t sellId) { return "com.qz.mtx." + std::to_string(sellId); }

// A JSON number as an int32, saturating (the server's sizes are doubles).
int32_t TruncatedInt(const Fdn::Value& value) {
    // A string is read as a whole number, anything else as a double. 12.9 gives 12 and 3000000000
    // gives 2147483647.
    const double number = value.IsString() ? double(value.LongLongValue()) : value.DoubleValue();
    // NaN fails both range checks below and would reach the cast, which is undefined for it.
    if (std::isnan(number)) return 0;
    if (number >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
    if (number <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
    return int32_t(number);
}

// The shared user record, made when the module has not made it yet.
CoreUserInfo& UserOf(std::shared_ptr<CoreUserInfo>& user) {
    if (!user) user = std::make_shared<CoreUserInfo>();
    return *user;
}

// The data of a failed purchase, restore or download. Both members are texts: item 42 with "-4444"
// gives itemSellId "42" and resultCode "-4444".
Fdn::Value ItemSellIdResult(int32_t sellId, const std::string& code) {
    Fdn::Dictionary data;
    data.Set("itemSellId", std::to_string(sellId));
    data.Set("resultCode", code);
    return Fdn::Value(std::move(data));
}

// A restore ends at its first record without an answer, as failed (20, -6666): each record left
// would wait its own limit on a server that does not answer, and the platform store hands every
// owned transaction again at the next Restore. What is still queued under its id is dropped (a
// director put in front of a record among it); a payment's record among it frees its payment, to
// be recorded again, and is told by the restore's end alone. The failure names the record's item.
void EndRestoreAtFailure(SocialContext& context, int32_t requestId, int32_t sellId) {
    CoreController& controller = context.GetController();
    // The watch is stopped first, so it cannot end the same restore a second time.
    context.GetRunLoop().CancelTimers(&controller.iTotalRestoredItems);
    const std::vector<Fdn::Dictionary> dropped = controller.TakeQueued(
        [&](const Fdn::Dictionary& record) { return record.Get("requestId").IntValue() == requestId; });
    for (const Fdn::Dictionary& record : dropped)
        if (record.Get("currState").IntValue() == int32_t(Kind::kRecordPurchase))
            context.KeepUnrecordedPayment(requestId, StringOrEmpty(record.Get("purchase")["transactionId"]));
    // A count of zero is the mark that no restore is running. HandleStoreAnswer() and the watch
    // both test it, so it is reset before the failure is told.
    controller.iTotalRestoredItems = 0;
    context.RestoredItems().clear();
    context.CoreMainLog("Restore failed: no answer for item " + std::to_string(sellId));
    context.SendEventToGame(SocialEvent::kRestoreFailed, requestId, ItemSellIdResult(sellId, "-6666"));
}

// The item of the restore's record that the watch gives up on: the one out, else the next one.
int32_t RestoreItemOf(CoreController& controller, int32_t requestId) {
    // The transfer out under this id may be another kind, such as a uid or director request put in
    // front. Its item is used only when it is a restore record itself.
    if (const CoreNetwork* transfer = controller.GetNetworkObject(requestId);
        transfer && transfer->networkState == int32_t(Kind::kRecordRestoredPurchase))
        return transfer->itemSellId;
    // Otherwise the first restore record queued under the id is the one that would have gone next.
    // If none is found, the controller's current item is named.
    for (const Fdn::Dictionary& record : controller.requestsQ)
        if (record.Get("requestId").IntValue() == requestId &&
            record.Get("currState").IntValue() == int32_t(Kind::kRecordRestoredPurchase))
            return record.Get("sellId").IntValue();
    return controller.mItemSellId;
}

// A restore none of whose records was answered within one request's limit ends the same way,
// also while its records wait behind another request. Each answer arms the watch again; it is
// owned by the restore's count, so the controller's end cancels it.
void WatchRestore(SocialContext& context, int32_t requestId) {
    CoreController& controller = context.GetController();
    QZ::Platform::RunLoop& loop = context.GetRunLoop();
    // Arming replaces the watch before it, so at most one runs for a restore, and its time counts
    // from the last record added or answered.
    loop.CancelTimers(&controller.iTotalRestoredItems);
    loop.PerformAfter(
        controller.dTransferLimit,
        [&context, requestId] {
            CoreController& c = context.GetController();
            // A cancelled restore already told its end.
            const IMTXTransObserver* observer = context.GetStoreObserver();
            // An aborted restore is only marked as over. The check below then leaves without
            // sending a second end.
            if (observer && observer->restoreAborted()) c.iTotalRestoredItems = 0;
            if (c.iTotalRestoredItems <= 0) return;
            // Must come before the transfer is removed and the queue emptied, because
            // RestoreItemOf() looks in both for the item.
            const int32_t sellId = RestoreItemOf(c, requestId);
            context.SetRequestEnd(requestId, RequestEnd::kNoAnswer);
            // Gone with its transfer: a director or upload it held the queue with releases it.
            if (CoreNetwork* transfer = c.GetNetworkObject(requestId)) {
                transfer->CancelRequest();
                c.RemoveNetworkObject(requestId);
            }
            EndRestoreAtFailure(context, requestId, sellId);
            // The id is released only when nothing is held under it any more; a request still
            // holding it keeps it.
            if (!c.HoldsRequestId(requestId)) c.networkRequests.Release(requestId);
        },
        &controller.iTotalRestoredItems);
}

// The catalogue's load ends within one request's limit of being asked for, also when it waits
// behind another request (an upload in flight holds the queue): what is left of it is dropped and
// its asker hears 36, as of a transfer without an answer. The watch is owned by the controller's
// download state, so the controller's end cancels it.
void WatchStoreLoad(SocialContext& context, int32_t requestId) {
    // Unlike WatchRestore(), no earlier timer is cancelled: each load has a watch of its own,
    // which recognises its load by the request id.
    CoreController& controller = context.GetController();
    context.GetRunLoop().PerformAfter(
        controller.dTransferLimit,
        [&context, requestId] {
            CoreController& c = context.GetController();
            const bool answered = std::any_of(c.responseQ.begin(), c.responseQ.end(), [&](const Fdn::Dictionary& record) {
                return record.Get("requestId").IntValue() == requestId;
            });
            // An answer already waiting in responseQ will be handled in its turn, and an id no
            // longer held has already ended. Either way there is nothing left to give up.
            if (answered || !c.HoldsRequestId(requestId)) return;
            // Out itself it may have reached the server; behind an identity request it never left.
            const CoreNetwork* out = c.GetNetworkObject(requestId);
            // This has to be settled while the transfer can still be looked up. If the catalogue
            // request itself is out, the end is kNoAnswer; if a uid request is out under the id,
            // the catalogue request counts as not sent.
            context.SetRequestEnd(requestId, out && out->networkState == int32_t(Kind::kGetAvailableItems)
                                                 ? RequestEnd::kNoAnswer
                                                 : RequestEnd::kNotSent);
            // A uid or director request of its id that held the queue releases it with its transfer.
            if (CoreNetwork* transfer = c.GetNetworkObject(requestId)) {
                transfer->CancelRequest();
                c.RemoveNetworkObject(requestId);
            }
            c.removeRequestFromQ(requestId);
            // The load may still be noted as the follow-up of a uid request. Without this reset, a
            // uid arriving later would start a load whose asker has already been told that it
            // failed.
            if (c.iReturnState == int32_t(Kind::kGetAvailableItems)) {
                c.iReturnState = 0;
                c.mReturnParams.Clear();
            }
            c.networkRequests.Release(requestId);
            context.CoreMainLog("Store items: no answer within " + std::to_string(int(c.dTransferLimit)) + " s");
            context.SendEventToGame(SocialEvent::kRequestTimedOut, requestId, Fdn::Value());
        },
        &controller.mDownload);
}

}  // namespace

// --- The catalogue's lists -------------------------------------------------------------------

int32_t SocialContext::GetAllStoreItems() {
    CheckMTXController();
    // Mode 2 lists the whole catalogue. The mode has to be set before RequestStoreItems(), which
    // builds the list at once from it when the catalogue is still fresh.
    mListMode = 2;
    const int32_t requestId = getNextRequestId();
    RequestStoreItems(requestId);
    return requestId;
}

int32_t SocialContext::GetOwnedStoreItems() {
    CheckMTXController();
    // Asking for another list clears the badges of the category chosen last. The owned list (mode
    // 1) leaves mCurrentCategory as it is.
    ClearCategoryBadges(mCurrentCategory.value_or(""));
    mListMode = 1;
    const int32_t requestId = getNextRequestId();
    RequestStoreItems(requestId);
    return requestId;
}

int32_t SocialContext::GetNewStoreItems() {
    CheckMTXController();
    // The old category is cleared before the new one is set. The other way round, the badges of
    // "new" would be lost on opening it and those of the old category would stay.
    ClearCategoryBadges(mCurrentCategory.value_or(""));
    mCurrentCategory = "new";
    mListMode = 3;
    const int32_t requestId = getNextRequestId();
    RequestStoreItems(requestId);
    return requestId;
}

int32_t SocialContext::GetStoreItemsByCategory(const Fdn::Value& category) {
    CheckMTXController();
    ClearCategoryBadges(mCurrentCategory.value_or(""));
    // A value that is no text becomes an empty category, and SendStoreItemList() answers that with
    // all products.
    mCurrentCategory = StringOrEmpty(category);
    mListMode = 0;
    const int32_t requestId = getNextRequestId();
    RequestStoreItems(requestId);
    return requestId;
}

void SocialContext::RequestStoreItems(int32_t requestId) {
    CoreController& controller = *mController;
    const CoreUserInfo& user = UserOf(mCoreUserInfo);
    // Without a uid, and with no uid request queued, the uid is fetched first under the caller's
    // id, and iReturnState names the catalogue as what follows. If a uid request is already
    // queued, no second one is added and the catalogue request lines up as usual.
    if (!user.m_QZUID && !controller.isUIDReqInQ()) {
        controller.iReturnState = int32_t(Kind::kGetAvailableItems);
        controller.addState(Kind::kGetLatestUid, requestId);
        return WatchStoreLoad(*this, requestId);
    }
    const Fdn::Date now = Fdn::Date::Now(mRunLoop.GetClock());
    // The age may equal mCacheTime: with a limit of 3600 s, a catalogue from second 1000 is still
    // fresh at 4600 and stale at 4601.
    const bool fresh = user.m_ItemsLastUpdatedTime && now.mSince1970 - user.m_ItemsLastUpdatedTime->mSince1970 <= mCacheTime;
    const std::string language = GetUserLanguageCode();
    // A fresh catalogue in another language is loaded again, since the titles and descriptions
    // come from the server's answer.
    if (fresh && mCatalogueLanguage == language) return SendStoreItemList(requestId);
    // Noted when the request is made, not when it is answered. HandleStoreAnswer() resets it if
    // the answer is a failure, so the emptied catalogue is not taken for a fresh one.
    mCatalogueLanguage = language;
    mCategories.clear();
    controller.addState(Kind::kGetAvailableItems, requestId);
    WatchStoreLoad(*this, requestId);
}

void SocialContext::SendStoreItemList(int32_t requestId) {
    std::vector<std::shared_ptr<MTXProduct>> listed;
    // Walks mCatalogueKeys rather than the catalogue itself, so that lists follow the order of the
    // server's entries. Keys without a product are passed over.
    const auto inKeyOrder = [&](auto keep) {
        for (const std::string& key : mCatalogueKeys) {
            const auto found = mStoreCatalogue.find(key);
            if (found != mStoreCatalogue.end() && found->second && keep(*found->second)) listed.push_back(found->second);
        }
    };
    const Fdn::Date now = Fdn::Date::Now(mRunLoop.GetClock());
    // Marks only the products that ended up in the list. Modes 1 and 2 do not call it and leave
    // the marks as they were. A product exactly 15 days old is no longer new, and one without a
    // release date is.
    const auto markNew = [&] {
        for (const auto& product : listed)
            product->m_bItemNew = !product->m_ReleaseDate || now.mSince1970 - product->m_ReleaseDate->mSince1970 < kNewItemSeconds;
    };
    switch (mListMode) {
    case 2:
        inKeyOrder([](const MTXProduct&) { return true; });
        break;
    case 1:
        inKeyOrder([](const MTXProduct& product) { return product.m_bGranted; });
        break;
    case 3: {
        std::vector<std::shared_ptr<MTXProduct>> all;
        // inKeyOrder() fills the captured list, so the two lists change places around the call.
        // Afterwards "all" holds the catalogue and the result list is empty again.
        std::swap(listed, all);
        inKeyOrder([](const MTXProduct&) { return true; });
        std::swap(listed, all);
        // Newest first; a product without a date counts as the oldest, equal dates keep their order.
        const auto earlier = [](const MTXProduct& a, const MTXProduct& b) {
            if (!b.m_ReleaseDate) return false;
            return !a.m_ReleaseDate || a.m_ReleaseDate->mSince1970 < b.m_ReleaseDate->mSince1970;
        };
        // Each product goes in front of the first one released earlier. Dates 10, none, 20 and 10
        // for A, B, C and D give C, A, D, B: D stays behind A because equal dates are not earlier,
        // and B without a date goes last.
        for (const auto& product : all) {
            const auto at = std::find_if(listed.begin(), listed.end(), [&](const std::shared_ptr<MTXProduct>& other) {
                return earlier(*other, *product);
            });
            listed.insert(at, product);
        }
        // The cut must come between the two orderings: by date to choose the ten newest, then by
        // catalogue position to show them. The dates decide which products are listed, not where
        // they stand.
        if (listed.size() > kNewestCount) listed.resize(kNewestCount);
        const auto position = [&](const MTXProduct& product) {
            const auto key = std::find(mCatalogueKeys.begin(), mCatalogueKeys.end(), std::to_string(product.m_iSellId));
            return key - mCatalogueKeys.begin();
        };
        std::stable_sort(listed.begin(), listed.end(),
                         [&](const auto& a, const auto& b) { return position(*a) < position(*b); });
        markNew();
        break;
    }
    // Mode 0, one category. An empty category lists everything; otherwise a product without
    // categories is left out.
    default: {
        const std::string category = mCurrentCategory.value_or("");
        inKeyOrder([&](const MTXProduct& product) {
            return category.empty() || (product.m_Category && product.m_Category->find(category) != std::string::npos);
        });
        markNew();
        break;
    }
    }
    // The list is kept as well as sent, and shares its product objects with the catalogue and the
    // event.
    mItemList = listed;
    Fdn::Array items;
    for (const auto& product : listed) items.push_back(Fdn::Value(product));
    QueueDelayedEvent(SocialEvent::kStoreItemList, requestId, Fdn::Value(std::move(items)));
}

bool SocialContext::IsStoreItemOwned(int32_t sellId) {
    const auto found = mStoreCatalogue.find(std::to_string(sellId));
    if (found == mStoreCatalogue.end() || !found->second) return false;
    // A free item counts as owned even before the server has granted it. An unknown item does not.
    return found->second->m_bFreeItem || found->second->m_bGranted;
}

// --- Category badges and categories ------------------------------------------------------------

void SocialContext::ClearCategoryBadges(const std::string& category) {
    // Removes the entry itself, so CategoryBadges() then answers nullopt, not an empty list.
    if (mCategoryBadges) mCategoryBadges->erase(category);
}

void SocialContext::AddProductToCategoryBadges(const MTXProduct& product) {
    if (!mCategoryBadges) mCategoryBadges.emplace();
    const std::string sellId = std::to_string(product.m_iSellId);
    std::vector<std::string> categories = SplitCategories(product.m_Category);
    // Besides its own categories, a product is counted under "new". Item 7 with categories "3,5"
    // is entered in the lists "3", "5" and "new", once in each even when added twice.
    categories.push_back("new");
    for (const std::string& category : categories) {
        std::vector<std::string>& list = (*mCategoryBadges)[category];
        if (std::find(list.begin(), list.end(), sellId) == list.end()) list.push_back(sellId);
    }
}

void SocialContext::RemoveProductFromCategoryBadges(const MTXProduct& product) {
    if (!mCategoryBadges) return;
    CoreMainLog("Cats Array: " + product.m_Category.value_or("(null)"));
    const std::string sellId = std::to_string(product.m_iSellId);
    std::vector<std::string> categories = SplitCategories(product.m_Category);
    categories.push_back("new");
    for (const std::string& category : categories) {
        const auto list = mCategoryBadges->find(category);
        // Only the id goes and the list stays. A category emptied this way is still present, with
        // a count of zero, unlike one cleared by ClearCategoryBadges().
        if (list != mCategoryBadges->end()) std::erase(list->second, sellId);
    }
}

int32_t SocialContext::GetCategoryBadgeCount(const std::string& category) {
    int32_t count = 0;
    if (mCategoryBadges)
        if (const auto list = mCategoryBadges->find(category); list != mCategoryBadges->end())
            count = int32_t(list->second.size());
    CoreMainLog("Badges Count: Curr Cat: " + category + " :: Badges: " + std::to_string(count));
    return count;
}

std::optional<std::vector<std::string>> SocialContext::CategoryBadges(const std::string& category) const {
    // nullopt means that no list exists for the category; an empty list means that one exists and
    // has run empty. GetCategoryBadgeCount() gives 0 for both.
    if (!mCategoryBadges) return std::nullopt;
    const auto list = mCategoryBadges->find(category);
    if (list == mCategoryBadges->end()) return std::nullopt;
    return list->second;
}

std::shared_ptr<MTXCategory> SocialContext::ParseMTXCategory(const Fdn::Value& entry) {
    auto category = std::make_shared<MTXCategory>();
    category->m_iCategoryId = JsonInt(entry, "categoryId");
    category->m_Title = JsonText(entry, "title");
    if (const OptText on = JsonText(entry, "imageOn")) category->m_SelImgData = base64DataFromString(*on);
    if (const OptText off = JsonText(entry, "imageOff")) category->m_RegImgData = base64DataFromString(*off);
    // Badge lists are keyed by the texts in a product's categories, so the number is turned into
    // text first: category 3 is looked up as "3".
    category->m_BadgesCount = GetCategoryBadgeCount(std::to_string(category->m_iCategoryId));
    return category;
}

std::vector<std::shared_ptr<MTXCategory>> SocialContext::ParseMTXCategories(const Fdn::Dictionary* answer) {
    std::vector<std::shared_ptr<MTXCategory>> categories;
    for (const Fdn::Value& entry : ArrayOf(answer, "gameCategoryData")) {
        if (!entry.IsDictionary()) continue;
        auto category = ParseMTXCategory(entry);
        CoreMainLog("Category Id: " + std::to_string(category->m_iCategoryId) +
                    " :: Category Name: " + category->m_Title.value_or("(null)"));
        categories.push_back(std::move(category));
    }
    return categories;
}

// Only categories that some product in the catalogue names are kept. The catalogue therefore has
// to be filled before this answer is handled; with an empty one, no category is kept.
void SocialContext::HandleCategoriesAnswer(const Fdn::Dictionary* answer, int32_t requestId) {
    std::vector<std::shared_ptr<MTXCategory>> kept;
    for (auto& category : ParseMTXCategories(answer)) {
        const std::string id = std::to_string(category->m_iCategoryId);
        const bool named = std::any_of(mStoreCatalogue.begin(), mStoreCatalogue.end(), [&](const auto& entry) {
            return entry.second && entry.second->m_Category && entry.second->m_Category->find(id) != std::string::npos;
        });
        if (named) kept.push_back(std::move(category));
    }
    // The new list is in place before its event is queued, and it replaces the old one even when
    // nothing was kept.
    mCategories = std::move(kept);
    mCategoriesTime = Fdn::Date::Now(mRunLoop.GetClock());
    Fdn::Array list;
    for (const auto& category : mCategories) list.push_back(Fdn::Value(category));
    QueueDelayedEvent(SocialEvent(29), requestId, Fdn::Value(std::move(list)));
}

// --- Purchases, restores and downloads ---------------------------------------------------------

bool SocialContext::IsMTXStoreSupported() {
    // Worked out on the first call and remembered. The store needs an observer factory, and a
    // "LowVersionHack" entry in the bundle's information that reads as true turns it off. A
    // factory set after the first call no longer changes the answer.
    if (!mbStoreSupported) {
        const Fdn::Value hack =
            mpFoundation ? mpFoundation->MainBundle().ObjectForInfoDictionaryKey("LowVersionHack") : Fdn::Value();
        mbStoreSupported = bool(mMTXObserverFactory) && !(!hack.IsNull() && hack.BoolValue());
    }
    return *mbStoreSupported;
}

// The observer is made on first need and stays owned by the context; callers only borrow the
// pointer. It is null without a factory, so callers have to check it.
IMTXTransObserver* SocialContext::StoreObserver() {
    if (!mStoreObserver && mMTXObserverFactory) mStoreObserver = mMTXObserverFactory(*this);
    return mStoreObserver.get();
}

void SocialContext::StartMTXStore() {
    CheckMTXController();
    // With an empty catalogue the observer is not made here. A later call that needs it makes it
    // through StoreObserver().
    if (!mStoreObserver && !mStoreCatalogue.empty()) StoreObserver();
}

namespace {
constexpr const char* kStoreWarning = "Warning!!!!!!QZ MTX Store requires iPhone OS3.0 or later.";
}

int32_t SocialContext::PurchaseStoreItem(int32_t sellId) {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    if (!IsMTXStoreSupported()) {
        if (mpFoundation) mpFoundation->Log().Always(kStoreWarning);
        // Refusals found here are told by event under the returned id as well: -7777 when the
        // store is not supported and -4444 when the item is not in the catalogue.
        QueueDelayedEvent(SocialEvent::kPurchaseFailed, requestId, ItemSellIdResult(sellId, "-7777"));
        return requestId;
    }
    mController->mItemSellId = sellId;
    // Failures the observer reports name this item, not an earlier purchase's.
    mCurrentPurchase.mSellId = sellId;
    IMTXTransObserver* observer = StoreObserver();
    const auto found = mStoreCatalogue.find(std::to_string(sellId));
    if (found == mStoreCatalogue.end() || !found->second) {
        // Nothing can be bought: the caller hears so rather than waiting for ever.
        QueueDelayedEvent(SocialEvent::kPurchaseFailed, requestId, ItemSellIdResult(sellId, "-4444"));
        return requestId;
    }
    const MTXProduct& product = *found->second;
    CoreMainLog("Purchasing Item: Product Identifier: " + product.m_ProdIdentifier.value_or("(null)"));
    if (product.m_bFreeItem) {
        // A free item has no platform payment, so the values a previous purchase left are cleared.
        // The empty transaction id also tells AddState() and the answer's handlers that no payment
        // hangs on this record.
        mCurrentPurchase.mTransactionId.clear();
        mCurrentPurchase.mReceipt.clear();
        mCurrentPurchase.mPrice = product.m_dItemPrice;
        mCurrentPurchase.mLocalCurrency = product.m_LocalCurrency.value_or("");
        // The payer is fixed now, because someone else may be signed in by the time the record is
        // answered.
        mCurrentPurchase.mPayerUid = SignedInUid();
        AddState(Kind::kRecordPurchase, requestId);
    } else if (observer) {
        // Entered before the observer is asked, so HoldsPaymentId() already knows the id if the
        // observer reports back during the call.
        mPaymentIds.insert(requestId);
        // The state and the id have to be set first: getProductForPurchase() gets only the
        // identifier.
        observer->setM_PurchaseState(1);
        observer->setRequestId(requestId);
        observer->getProductForPurchase(product.m_ProdIdentifier.value_or(""));
    }
    return requestId;
}

int32_t SocialContext::RestoreStoreItems() {
    CheckMTXController();
    const int32_t requestId = getNextRequestId();
    if (!IsMTXStoreSupported()) {
        if (mpFoundation) mpFoundation->Log().Always(kStoreWarning);
        QueueDelayedEvent(SocialEvent::kRestoreFinished, requestId, Fdn::Value(Fdn::Dictionary()));
        return requestId;
    }
    // What an earlier restore collected is dropped, so its items cannot appear in this one's final
    // event.
    mController->iTotalRestoredItems = 0;
    mRestoredItems.clear();
    // Set from the last catalogue answer. When that held no paid item there is nothing to restore,
    // and the restore finishes at once without asking the platform store.
    if (!mHasPaidStoreItems) {
        QueueDelayedEvent(SocialEvent::kRestoreFinished, requestId, Fdn::Value());
        return requestId;
    }
    if (IMTXTransObserver* observer = StoreObserver()) {
        observer->setM_RestoreState(1);
        observer->setRequestId(requestId);
        observer->restoreCompletedTransactions();
    }
    return requestId;
}

int32_t SocialContext::DownloadStoreItem(int32_t sellId) {
    CheckMTXController();
    CoreController& controller = *mController;
    const int32_t requestId = getNextRequestId();
    controller.mItemSellId = sellId;
    // Tells the answer's handler to report by sell id (event 12) and not by item identifier (event
    // 38).
    mbIdentifierDownloads = false;
    // A download takes two requests under one id, or three when a uid is needed first. The kind
    // added here fetches the URL, and its answer in HandleStoreAnswer() adds kDownloadItem.
    if (!UserOf(mCoreUserInfo).m_QZUID && !controller.isUIDReqInQ()) {
        controller.iReturnState = int32_t(Kind::kGetDownloadItemUrl);
        controller.addState(Kind::kGetLatestUid, requestId);
    } else {
        controller.addState(Kind::kGetDownloadItemUrl, requestId);
    }
    return requestId;
}

int32_t SocialContext::GetDownloadProgressPercent(int32_t sellId) {
    const CoreController& controller = *mController;
    // Progress is known for one item only, the controller's current one, and only while the last
    // request sent was a download. Otherwise the answer is 0.
    if (mStoreCatalogue.empty() || sellId != controller.mItemSellId || controller.mLastSentKind != Kind::kDownloadItem)
        return 0;
    const int64_t packSize = GetItemPackSize(sellId);
    // Also guards the division below against an item of unknown or zero size.
    if (packSize <= 0) return 0;
    const int64_t resumed = controller.mDownload.mBuffer ? int64_t(controller.mDownload.mBuffer->size()) : 0;
    // Bytes kept from an interrupted attempt count too: 300000 kept and 200000 received of 1000000
    // give 50. The sum is 64-bit because 30000000 bytes times 100 is already beyond an int32.
    return int32_t((int64_t(controller.mDownload.mReceivedBytes) + resumed) * 100 / packSize);
}

int32_t SocialContext::NewRequestIdFor(int32_t listenerId) {
    const int32_t requestId = getNextRequestId();
    // Ids asked for by the game itself are not mapped to a listener, and neither is a negative id.
    if (requestId >= 0 && listenerId != kListenerGame) mListeners.VELD_MapRequestToListener(listenerId, requestId);
    return requestId;
}

std::string SocialContext::SignedInUid() const {
    return mCoreUserInfo && mCoreUserInfo->m_QZUID ? *mCoreUserInfo->m_QZUID : std::string();
}

void SocialContext::AddState(CoreRequestKind kind, int32_t requestId) {
    // The controller's current item may have been changed by a download or another purchase since,
    // so a record takes its item from the purchase it belongs to.
    if (kind == Kind::kRecordPurchase || kind == Kind::kRecordRestoredPurchase)
        mController->mItemSellId = mCurrentPurchase.mSellId;
    // Only a record with a transaction stands for a payment. A free item's id is not entered.
    if (kind == Kind::kRecordPurchase && !mCurrentPurchase.mTransactionId.empty()) mPaymentIds.insert(requestId);
    mController->addState(kind, requestId);
    // Adding a record starts the restore's time limit afresh.
    if (kind == Kind::kRecordRestoredPurchase) WatchRestore(*this, requestId);
}

int32_t SocialContext::StorePushToken(const Fdn::Bytes& deviceToken, const std::optional<std::string>& revokeId) {
    CheckMTXController();
    CoreController& controller = *mController;
    const int32_t requestId = getNextRequestId();
    if (deviceToken != mPushDeviceToken) mPushDeviceToken = deviceToken;
    // The entry is written only when a uid is to be revoked; without one, whatever is in
    // paramsDictionary is left untouched.
    if (revokeId) {
        CoreMainLog("******** Revoking device token for uid (" + *revokeId + ") ********");
        controller.paramsDictionary.Set("revokeId", *revokeId);
    }
    UserOf(mCoreUserInfo).m_DeviceToken = Fdn::Value(deviceToken).Describe();
    // The same uid-first step as for the catalogue and the downloads: the token request follows
    // once the uid is there.
    if (!UserOf(mCoreUserInfo).m_QZUID && !controller.isUIDReqInQ()) {
        controller.iReturnState = int32_t(Kind::kStorePushToken);
        controller.addState(Kind::kGetLatestUid, requestId);
    } else {
        controller.addState(Kind::kStorePushToken, requestId);
    }
    return requestId;
}

bool SocialContext::HandleOpenURL(const std::string& url) {
    CheckMTXController();
    // The Facebook agent is given the URL before the launch check, so it also sees URLs for which
    // this method returns false.
    if (mpSocialInfo)
        if (FacebookAgent* agent = mpSocialInfo->facebookAgent()) agent->handleOpenURL(url);
    CoreMainLog("HandleOpenURL: URL(" + url + ")");
    const Fdn::Dictionary query = ParseURLQuery(url);
    const Fdn::Value* launch = query.Find("nimbusLaunch");
    if (!launch || !launch->BoolValue()) return false;
    // A missing or null member is logged and read as empty text. The launch is still tracked then,
    // and the result is whatever LogTrackingEvent() returns.
    const auto member = [&](const char* key, const char* missing) {
        const Fdn::Value* value = query.Find(key);
        if (value && !value->IsNull()) return value->Describe();
        CoreMainLog(missing);
        return std::string();
    };
    const std::string product =
        member("nimbusLaunchSourceAppProdId", "*** Received nimbusLaunch URL without source app product ID! ***");
    const std::string sourceUI = member("nimbusLaunchSourceUI", "*** Received nimbusLaunch URL without source UI! ***");
    return LogTrackingEvent(20004, 15, Fdn::Value(sourceUI), 12, Fdn::Value(product), Fdn::Date::Now(mRunLoop.GetClock()));
}

// --- The products file ------------------------------------------------------------------------

Fdn::Bytes SocialContext::ProductsArchive() {
    CheckMTXController();
    if (!mCategoryBadges) mCategoryBadges.emplace();
    Fdn::Dictionary catalogue;
    // Products go in by mCatalogueKeys first, so that the file keeps the list order;
    // LoadProductsCache() rebuilds the keys from the order of the entries. Products without a
    // listed key follow.
    for (const std::string& key : mCatalogueKeys)
        if (const auto found = mStoreCatalogue.find(key); found != mStoreCatalogue.end() && found->second)
            catalogue.Set(key, Fdn::Value(found->second));
    for (const auto& [key, product] : mStoreCatalogue)
        if (product && !catalogue.Contains(key)) catalogue.Set(key, Fdn::Value(product));
    // Values from the loaded file that were not products are written back, unless a product now
    // has the same key.
    for (const auto& [key, value] : mCatalogueOtherValues.Entries())
        if (!catalogue.Contains(key)) catalogue.Set(key, value);
    Fdn::Dictionary badges;
    for (const auto& [category, ids] : *mCategoryBadges) {
        Fdn::Array list;
        for (const std::string& id : ids) list.push_back(Fdn::Value(id));
        badges.Set(category, Fdn::Value(std::move(list)));
    }
    // The order is the file's format: user, catalogue, badges. LoadProductsCache() reads them by
    // position, and a missing user is written as null so that the other two do not move.
    Fdn::Array root;
    root.push_back(mCoreUserInfo ? Fdn::Value(mCoreUserInfo) : Fdn::Value());
    root.push_back(Fdn::Value(std::move(catalogue)));
    root.push_back(Fdn::Value(std::move(badges)));
    Fdn::Result<Fdn::Bytes> archive = Fdn::ArchiveRootObject(Fdn::Value(std::move(root)));
    // An empty result means that archiving failed.
    return archive.Ok() ? std::move(archive.value) : Fdn::Bytes();
}

void SocialContext::SaveProductsCache() {
    CoreMainLog("Saving Products Data... Start");
    const Fdn::Bytes data = ProductsArchive();
    // After a failed archive nothing is written, and the file saved before stays as it is.
    if (!data.empty()) SaveDataForKey(data, kProductsKey, false);
    CoreMainLog("Saving Products Data... Done");
}

bool SocialContext::CanSaveProductsCache() {
    const std::optional<Fdn::Bytes> current = LoadDataForKey(kProductsKey, false);
    const uint64_t now = current ? current->size() : 0;
    const uint64_t next = ProductsArchive().size();
    // Only the growth needs room: a file going from 4000 to 4600 bytes needs more than 600 free.
    // One that shrinks or keeps its size counts as 0, which still requires some free space.
    const uint64_t growth = next > now ? next - now : 0;
    return GetDownloadFreeSpace() > growth;
}

void SocialContext::LoadProductsCache() {
    CoreMainLog("Loading products data...");
    const std::optional<Fdn::Bytes> data = LoadDataForKey(kProductsKey, false);
    if (!data || data->empty() || !mpFoundation) return;
    const Fdn::Result<Fdn::Value> read = Fdn::UnarchiveRootObject(
        std::string_view(reinterpret_cast<const char*>(data->data()), data->size()), mpFoundation->Classes());
    // A file that cannot be read, or whose root does not have its three parts, leaves what is in
    // memory unchanged.
    if (!read.Ok()) {
        mpFoundation->Log().Always("Exception unarchiving products data: " + read.error);
        return;
    }
    if (!read.value.IsArray() || read.value.GetArray().size() < 3) return;
    const Fdn::Array& root = read.value.GetArray();
    // The three parts are taken over one by one. A part of the wrong type is passed over and does
    // not stop the others.
    if (const auto user = root[0].As<CoreUserInfo>(CoreUserInfo::kClassName)) mCoreUserInfo = user->copy();
    if (root[1].IsDictionary()) {
        mStoreCatalogue.clear();
        mCatalogueKeys.clear();
        mCatalogueOtherValues.Clear();
        for (const auto& [key, value] : root[1].GetDictionary().Entries()) {
            if (!key.IsText()) continue;
            const auto product = value.As<MTXProduct>(MTXProduct::kClassName);
            if (!product) {
                // Only what can be written again: one value that cannot would cost the whole file.
                if (Fdn::ArchiveRootObject(value).Ok()) mCatalogueOtherValues.Set(key, value);
                continue;
            }
            // Tested before the product is stored, because storing it makes the key known.
            // Otherwise new keys would never enter the order list, and the products would be
            // missing from every list built from it.
            if (!mStoreCatalogue.count(key.Text())) mCatalogueKeys.push_back(key.Text());
            mStoreCatalogue[key.Text()] = std::static_pointer_cast<MTXProduct>(product->clone());
        }
    }
    if (root[2].IsDictionary()) {
        // The saved badges replace those in memory instead of joining them. A category whose value
        // is no list still gets an empty one.
        mCategoryBadges.emplace();
        for (const auto& [category, ids] : root[2].GetDictionary().Entries()) {
            if (!category.IsText()) continue;
            std::vector<std::string>& list = (*mCategoryBadges)[category.Text()];
            if (ids.IsArray())
                for (const Fdn::Value& id : ids.GetArray())
                    if (id.IsString()) list.push_back(id.String());
        }
    }
}

// --- The store's answers ------------------------------------------------------------------------

void SocialContext::FillProductData(const Fdn::Dictionary* answer, int32_t requestId) {
    // This time is what RequestStoreItems() measures freshness by. It is set even when the answer
    // lists no products.
    UserOf(mCoreUserInfo).m_ItemsLastUpdatedTime = Fdn::Date::Now(mRunLoop.GetClock());
    mHasPaidStoreItems = false;
    const Fdn::DateFormatter released("yyyyMMdd");
    // The new catalogue is built beside the old one, which is still needed below to carry over
    // what is known of each item, and is then swapped in whole.
    StoreCatalogue catalogue;
    std::vector<std::string> keys;
    int32_t position = 0;
    for (const Fdn::Value& entry : ArrayOf(answer, "productData")) {
        if (!entry.IsDictionary()) continue;
        auto product = std::make_shared<MTXProduct>();
        product->m_iSellId = JsonInt(entry, "sellId");
        product->m_ProdIdentifier = ProductIdentifier(product->m_iSellId);
        product->m_Title = JsonText(entry, "title");
        product->m_Desc = JsonText(entry, "desc");
        product->m_Version = JsonText(entry, "ver");
        if (const OptText date = JsonText(entry, "released")) product->m_ReleaseDate = released.Parse(*date);
        if (const OptText pack = JsonText(entry, "binaryPack")) product->m_BinPack = base64DataFromString(*pack);
        product->m_Category = JsonText(entry, "categories");
        product->m_iPackSize = TruncatedInt(entry["size"]);
        product->m_bFreeItem = JsonBool(entry, "free");
        product->m_bConsumable = JsonBool(entry, "consumable");
        // An item of size 0 has nothing to download.
        product->m_bDownlodable = product->m_iPackSize != 0;
        // Starting values; no price is read from the server's entry.
        product->m_dItemPrice = 0.0;
        product->m_CurrencySymbol = "$";
        product->m_LocalCurrency = "USD";
        if (!product->m_bFreeItem) mHasPaidStoreItems = true;
        CoreMainLog("Idx Pos: " + std::to_string(position++) + " :: Title: " + product->m_Title.value_or("(null)") +
                    " :: SellId: " + std::to_string(product->m_iSellId) +
                    " :: isFree: " + std::to_string(product->m_bFreeItem ? 1 : 0) +
                    " :: Categories: " + product->m_Category.value_or("(null)"));
        const std::string key = std::to_string(product->m_iSellId);
        // A known item keeps its granted mark, which the entry does not carry. Only an item not
        // seen before gets badges, so reloading the catalogue does not bring back badges already
        // cleared.
        if (const auto old = mStoreCatalogue.find(key); old != mStoreCatalogue.end() && old->second)
            product->m_bGranted = old->second->m_bGranted;
        else
            AddProductToCategoryBadges(*product);
        // When a sell id comes twice, the later entry replaces the earlier, but the key keeps its
        // first place and is listed once.
        if (!catalogue.count(key)) keys.push_back(key);
        catalogue[key] = std::move(product);
    }
    mStoreCatalogue = std::move(catalogue);
    mCatalogueKeys = std::move(keys);
    mCatalogueOtherValues.Clear();
    // With paid items the platform store is asked for its product data next, and no list is sent
    // from here. State 1 marks the question as the catalogue's; the badge count uses 2. Otherwise
    // the list goes out at once.
    if (IsMTXStoreSupported() && mHasPaidStoreItems) {
        if (IMTXTransObserver* observer = StoreObserver()) {
            observer->setRequestId(requestId);
            observer->setM_TransState(1);
            observer->requestProductData();
            return;
        }
    }
    SendStoreItemList(requestId);
}

void SocialContext::KeepUnrecordedPayment(int32_t requestId, const std::string& transactionId) {
    if (!mStoreObserver) return;
    // Without an observer there is no payment to keep, so nothing below is marked either.
    mStoreObserver->transactionRecordFailed(transactionId);
    mbRecordUnanswered = true;
    // The id is remembered in a set of its own, so HoldsPaymentId() still answers for it after it
    // has left mPaymentIds. A record without a transaction has no payment and is not entered.
    if (!transactionId.empty()) mKeptPaymentIds.insert(requestId);
}

namespace {
// The purchase events name the payer of the record they end, where it was known.
void SetPayer(Fdn::Dictionary& data, const Fdn::Value& purchase) {
    const std::string payer = StringOrEmpty(purchase["payerUid"]);
    // An unknown payer leaves the key out, so a receiver can tell it from a known one.
    if (!payer.empty()) data.Set(kPurchasePayerKey, payer);
}
}  // namespace

std::vector<int32_t> SocialContext::PurchaseEndReceivers(int32_t requestId, const std::string& transactionId) {
    std::vector<int32_t> waiters;
    // Decides who hears a record's end. If record 20 has the waiters 31 and 32, those two are told
    // and 20 is dropped; with no waiters, 20 itself is told.
    if (mStoreObserver && !transactionId.empty()) waiters = mStoreObserver->takeRecordWaiters(transactionId);
    if (waiters.empty()) return {requestId};
    // Nobody waits on the record's own id: it is done with.
    mPaymentIds.erase(requestId);
    return waiters;
}

void SocialContext::SendPurchaseEnd(SocialEvent event, const std::vector<int32_t>& receivers, const Fdn::Value& data) {
    for (const int32_t id : receivers) SendEventToGame(event, id, data);
}

void SocialContext::EndUnrecordedPurchase(int32_t requestId, int32_t sellId, const Fdn::Value& purchase) {
    const std::string transactionId = StringOrEmpty(purchase["transactionId"]);
    // Has to be asked before PurchaseEndReceivers() takes the waiters. Without an observer or a
    // transaction, the record counts as awaited and its end is told.
    const bool recordAwaited = !mStoreObserver || transactionId.empty() || mStoreObserver->recordAwaited(transactionId);
    const std::vector<int32_t> receivers = PurchaseEndReceivers(requestId, transactionId);
    // A Buy that came while this record was under way waits on it, and hears its end.
    const bool awaited = recordAwaited || receivers != std::vector<int32_t>{requestId};
    KeepUnrecordedPayment(requestId, transactionId);
    // Nobody waits for this record any more: its payment is kept, but no second failure is sent.
    if (!awaited) {
        CoreMainLog("Record unanswered again, kept as told: " + transactionId);
        mPaymentIds.erase(requestId);
        return;
    }
    // The code -1111 stands for a record without an answer; a refusal carries the server's own
    // code.
    Fdn::Dictionary data = ItemSellIdResult(sellId, "-1111").GetDictionary();
    SetPayer(data, purchase);
    SendPurchaseEnd(SocialEvent::kPurchaseFailed, receivers, Fdn::Value(std::move(data)));
}

void SocialContext::SignInAgainForRecord(const Fdn::Value& purchase) {
    const std::string payer = StringOrEmpty(purchase["payerUid"]);
    const std::string uid = mCoreUserInfo && mCoreUserInfo->m_QZUID ? *mCoreUserInfo->m_QZUID : std::string();
    // Signing in whoever is here now does nothing for another person's record, and must not use
    // up the one fresh sign-in her own record would get.
    if (!payer.empty() && payer != uid) return;
    // Tests and sets the flag in one step, so only one sign-in is started until the server answers
    // a purchase record again, which resets the flag.
    if (std::exchange(mbRecordSignInMade, true)) return;
    CoreMainLog("Record refused as unauthorized: signing in again before recording again");
    // A login already running is joined by taking over its id, rather than starting a second one
    // beside it.
    if (IsLoginInProgress()) {
        mRecordSignInId = GetLoginRequestId();
        return;
    }
    mRecordSignInId = getNextRequestId();
    StartAutoLoginChain(mRecordSignInId);
}

bool SocialContext::IsRecordSignInUnderWay() const {
    // A negative id means that no such sign-in was made. Otherwise it is under way as long as the
    // chained request manager still holds its id.
    return mRecordSignInId >= 0 && mChainedRequestManager && mChainedRequestManager->HoldsRequestId(mRecordSignInId, nullptr);
}

bool SocialContext::HoldsPaymentId(int32_t requestId) const {
    // The two sets cover payments still under way and those whose record went unanswered.
    return mPaymentIds.count(requestId) || mKeptPaymentIds.count(requestId);
}

// A receipt the server refused cannot become good by being sent again: the payment is finished
// (before the asker hears, so its next Buy pays anew) and the asker is told that the store took
// it but the server refused its record, with the transaction to quote. A free item's record has
// no payment to speak of.
void SocialContext::RefusePurchaseRecord(int32_t requestId, int32_t sellId, int32_t code,
                                         const std::string& transactionId, const Fdn::Dictionary* answer) {
    // The receivers are collected before the observer finishes the transaction, since the observer
    // is what knows who waits on it.
    const std::vector<int32_t> receivers = PurchaseEndReceivers(requestId, transactionId);
    if (mStoreObserver && !transactionId.empty()) {
        mStoreObserver->transactionRecordRefused(transactionId);
    }
    Fdn::Dictionary data = ItemSellIdResult(sellId, std::to_string(code)).GetDictionary();
    // The payer comes from the record being answered, as the current purchase may be a newer one.
    SetPayer(data, mpCurrentResponse ? mpCurrentResponse->Get("purchase") : Fdn::Value());
    // The refusal marks are added only where a payment exists. A refused free item is told with
    // its code alone.
    if (!transactionId.empty()) {
        data.Set(kPurchaseRecordRefusedKey, "1");
        data.Set(kPurchaseTransactionKey, transactionId);
        // The first of the two that is a text and not empty is passed on: userMessage if there is
        // one, else message.
        for (const char* key : {"userMessage", "message"}) {
            const Fdn::Value* reason = answer ? answer->Find(key) : nullptr;
            if (!reason || !reason->IsString() || reason->String().empty()) continue;
            data.Set(kPurchaseRefusalMessageKey, reason->String());
            break;
        }
    }
    SendPurchaseEnd(SocialEvent::kPurchaseFailed, receivers, Fdn::Value(std::move(data)));
}

void SocialContext::ApplyGrantAnswer(CoreRequestKind kind, const Fdn::Dictionary* answer, int32_t requestId) {
    const int32_t sellId = mController->mItemSellId;
    const auto found = mStoreCatalogue.find(std::to_string(sellId));
    const std::shared_ptr<MTXProduct> product = found != mStoreCatalogue.end() ? found->second : nullptr;
    // An answer that is null or lacks "granted" withdraws the mark. An item not in the catalogue
    // is passed over here and reported below as not granted.
    if (product) product->m_bGranted = answer && answer->Get("granted").BoolValue();
    // Other kinds, such as kAcquireGrant, change only the mark and send no purchase event from
    // here.
    if (kind != Kind::kRecordPurchase && kind != Kind::kRecordRestoredPurchase) return;
    // The values this request was built with, not those of a purchase made since.
    const Fdn::Value purchase = mpCurrentResponse ? mpCurrentResponse->Get("purchase") : Fdn::Value();
    const std::string transactionId = StringOrEmpty(purchase["transactionId"]);
    Fdn::Dictionary data;
    data.Set("itemSellId", std::to_string(sellId));
    data.Set("granted", product && product->m_bGranted ? "1" : "0");
    data.Set("receipt", StringOrEmpty(purchase["receipt"]));
    data.Set("transactionId", transactionId);
    SetPayer(data, purchase);
    // Restored items are collected and told together when the last record is answered, so no event
    // goes out for one alone.
    if (kind == Kind::kRecordRestoredPurchase) {
        mRestoredItems.push_back(Fdn::Value(std::move(data)));
        return;
    }
    if (mpAttribution && !IsUserLoggingDisabled())
        mpAttribution->TrackPurchase("", purchase["price"].DoubleValue(), StringOrEmpty(purchase["currency"]));
    SendPurchaseEnd(SocialEvent::kPurchaseRecorded, PurchaseEndReceivers(requestId, transactionId), Fdn::Value(std::move(data)));
}

void SocialContext::ApplyOwnedSellIds(const Fdn::Dictionary* answer, bool granted, int32_t requestId) {
    CoreController& controller = *mController;
    // Only revoked ids go into the text that confirms revoked items: an owned item is never
    // confirmed as revoked.
    std::string owned;
    std::string& text = granted ? owned : controller.mRevokedSellIds;
    bool first = true;
    for (const Fdn::Value& entry : ArrayOf(answer, "sellIds")) {
        // An entry of the wrong form reads as item 0. Ids without a product in the catalogue
        // change nothing and are not added to the text.
        const int32_t sellId = entry.IsDictionary() ? entry["sellId"].IntValue() : 0;
        const auto found = mStoreCatalogue.find(std::to_string(sellId));
        if (found != mStoreCatalogue.end() && found->second) {
            found->second->m_bGranted = granted;
            text += (first ? "" : ",") + std::to_string(sellId);
        }
        first = false;
    }
    // Revoked ids lead to one more request, which confirms them under the same id; the list is
    // then sent by that answer if someone waits for it.
    if (!granted) return controller.addState(Kind::kConfirmRevokedItems, requestId);
    // Set when a catalogue request waits for the owned items. It is cleared before sending, so the
    // list goes out once. This list is the whole catalogue in key order, whatever the list mode.
    if (controller.iReturnState == int32_t(Kind::kGetAvailableItems)) {
        controller.iReturnState = 0;
        Fdn::Array items;
        for (const std::string& key : mCatalogueKeys)
            if (const auto found = mStoreCatalogue.find(key); found != mStoreCatalogue.end() && found->second)
                items.push_back(Fdn::Value(found->second));
        SendEventToGame(SocialEvent::kStoreItemList, requestId, Fdn::Value(std::move(items)));
    }
}

void SocialContext::HandleBadgeCountAnswer(const Fdn::Dictionary* answer, int32_t requestId) {
    const auto identifiers = [&](const char* key) {
        std::vector<std::string> ids;
        for (const Fdn::Value& entry : ArrayOf(answer, key)) {
            const int32_t sellId = entry.IntValue();
            // Only items the catalogue does not have yet count as new.
            if (mStoreCatalogue.empty() || !mStoreCatalogue.count(std::to_string(sellId)))
                ids.push_back(ProductIdentifier(sellId));
        }
        return ids;
    };
    std::vector<std::string> fresh = identifiers("sellId");
    // The badge stops at ten: 14 new items are told as "10".
    const size_t count = std::min<size_t>(fresh.size(), 10);
    if (count == 0) return SendEventToGame(SocialEvent::kNewItemsBadge, requestId, Fdn::Value("0"));
    if (IsMTXStoreSupported())
        if (IMTXTransObserver* observer = StoreObserver()) {
            // The identifiers are left for the observer's product request, marked as state 2, and
            // no event is sent from here. The count was taken above because the list is moved
            // away.
            mPendingNewItemIds = std::move(fresh);
            mPendingFreeItemIds = identifiers("sellIdFree");
            observer->setRequestId(requestId);
            observer->setM_TransState(2);
            observer->requestProductData();
            return;
        }
    // Without a usable store the server's count is told as it is.
    SendEventToGame(SocialEvent::kNewItemsBadge, requestId, Fdn::Value(std::to_string(count)));
}

bool SocialContext::HandleStoreAnswer(CoreRequestKind kind, const Fdn::Dictionary* answer, int32_t code,
                                      int32_t requestId) {
    // Returns true for a store kind it handled, even where a failure is passed over in silence,
    // and false for any other kind. The helpers below send under the request's id and name the
    // controller's current item.
    CoreController& controller = *mController;
    const Fdn::Value codeText(std::to_string(code));
    const int32_t sellId = controller.mItemSellId;
    const auto send = [&](SocialEvent event, const Fdn::Value& data) { SendEventToGame(event, requestId, data); };
    const auto failed = [&] { return ItemSellIdResult(sellId, codeText.String()); };
    switch (kind) {
    case Kind::kDownloadItem: {
        if (code < 0) return send(SocialEvent(13), failed()), true;
        Fdn::Dictionary data;
        const Fdn::Value* pack = answer ? answer->Find("binaryPack") : nullptr;
        data.Set("content", base64DataFromString(pack && pack->IsString() ? pack->String() : std::string()));
        const Fdn::Value* identifier = mpCurrentResponse ? mpCurrentResponse->Find("itemIdentifier") : nullptr;
        // The same download answers in two forms: event 38 with the item's identifier for
        // downloads asked for by identifier, and event 12 with the sell id for the others.
        if (mbIdentifierDownloads) {
            if (identifier) data.Set("itemIdentifier", *identifier);
            return send(SocialEvent(38), Fdn::Value(std::move(data))), true;
        }
        data.Set("itemSellId", std::to_string(sellId));
        return send(SocialEvent(12), Fdn::Value(std::move(data))), true;
    }
    case Kind::kGetAvailableItems:
        // A failed load leaves no catalogue behind. Resetting the language makes the next request
        // go to the server, even if the last update is still within the cache time.
        if (code < 0) {
            mStoreCatalogue.clear();
            mCatalogueKeys.clear();
            mCatalogueOtherValues.Clear();
            mCatalogueLanguage.reset();
            return send(Range(code, 8), codeText), true;
        }
        return FillProductData(answer, requestId), true;
    case Kind::kGetPurchasedItems:
        if (code < 0) return send(Range(code, 10), codeText), true;
        return send(SocialEvent(9), answer ? answer->Get("sellIds") : Fdn::Value()), true;
    case Kind::kGetPurchasedItemsSellIds:
    case Kind::kGetRevokedItemsSellIds:
        // A failure is not told to the game, and the list's time stays as it was.
        if (code < 0) return true;
        UserOf(mCoreUserInfo).m_ListLastUpdatedTime = Fdn::Date::Now(mRunLoop.GetClock());
        return ApplyOwnedSellIds(answer, kind == Kind::kGetPurchasedItemsSellIds, requestId), true;
    case Kind::kGetDownloadItemUrl: {
        if (code < 0) return send(SocialEvent(13), failed()), true;
        const Fdn::Value info = answer ? answer->Get("infoData") : Fdn::Value();
        // These four values go along to the download request. They are copied only where present,
        // so a missing one does not overwrite an entry with null.
        for (const char* key : {"fileSize", "fileVersion", "numberOfFile", "productName"})
            if (info.IsDictionary() && info.GetDictionary().Contains(key)) controller.paramsDictionary.Set(key, info[key]);
        const Fdn::Value& urls = info["fileURL"];
        // Without a usable first URL the download ends here with -9999. The parameters are cleared
        // so that the values just copied do not reach a later request.
        if (!urls.IsArray() || urls.GetArray().empty() || !urls.GetArray().front().IsString()) {
            controller.paramsDictionary.Clear();
            return send(SocialEvent(13), ItemSellIdResult(sellId, "-9999")), true;
        }
        // Only the first URL is used. It has to be stored before kDownloadItem is added, because
        // the request gets it through paramsDictionary.
        controller.paramsDictionary.Set("fileURL", urls.GetArray().front());
        return controller.addState(Kind::kDownloadItem, requestId), true;
    }
    case Kind::kRecordPurchase: {
        const Fdn::Value purchase = mpCurrentResponse ? mpCurrentResponse->Get("purchase") : Fdn::Value();
        const std::string transactionId = StringOrEmpty(purchase["transactionId"]);
        // The server answers records again: a later 401 may sign in afresh.
        mbRecordSignInMade = false;
        // An answered refusal is final and finishes the payment. A record without any answer is
        // the business of EndUnrecordedPurchase(), which keeps it.
        if (code < 0) return RefusePurchaseRecord(requestId, sellId, code, transactionId, answer), true;
        ApplyGrantAnswer(kind, answer, requestId);
        // Recorded: only now may the platform transaction finish.
        if (mStoreObserver) mStoreObserver->transactionRecorded(transactionId);
        return true;
    }
    case Kind::kAcquireGrant:
        if (code < 0) return send(Range(code, 13), codeText), true;
        ApplyGrantAnswer(kind, answer, requestId);
        // A grant is followed at once by the item's download, under the same id.
        return controller.addState(Kind::kDownloadItem, requestId), true;
    case Kind::kConfirmRevokedItems:
        // The list is sent only when a catalogue request waited for the revoked items to be
        // confirmed; otherwise the confirmation ends quietly.
        if (controller.iReturnState == int32_t(Kind::kGetAvailableItems)) {
            controller.iReturnState = 0;
            Fdn::Array items;
            for (const auto& [key, product] : mStoreCatalogue) items.push_back(Fdn::Value(product));
            send(SocialEvent::kStoreItemList, Fdn::Value(std::move(items)));
        }
        return true;
    case Kind::kRecordRestoredPurchase:
        if (code < 0)
            CoreMainLog("Failed to restore item: " + std::to_string(sellId) + " :: Error Code: " + std::to_string(code));
        else
            ApplyGrantAnswer(kind, answer, requestId);
        // A late answer of a restore that already ended changes only its item.
        if (controller.iTotalRestoredItems <= 0) return mRestoredItems.clear(), true;
        // A record without an answer ends the restore.
        if (mpCurrentResponse && mpCurrentResponse->Get("error").BoolValue())
            return EndRestoreAtFailure(*this, requestId, sellId), true;
        // Answers count down, refused records included: of three, the first two leave 2 and 1 and
        // start the time limit again, and the third leaves 0 and finishes the restore.
        if (--controller.iTotalRestoredItems > 0) return WatchRestore(*this, requestId), true;
        // The watch is stopped before the end is told, and the collected items are cleared only
        // after they have been sent.
        mRunLoop.CancelTimers(&controller.iTotalRestoredItems);
        send(SocialEvent::kRestoreFinished, Fdn::Value(mRestoredItems));
        mRestoredItems.clear();
        return true;
    case Kind::kGetMTXGameCategories:
        if (code < 0) return send(SocialEvent(30), codeText), true;
        return HandleCategoriesAnswer(answer, requestId), true;
    case Kind::kGetBadgeCount:
        if (code < 0) return send(Range(code, 32), codeText), true;
        return HandleBadgeCountAnswer(answer, requestId), true;
    default:
        // Not a store kind: nothing was sent or changed.
        return false;
    }
}

}  // namespace QZ::Social
