#include "store/observer/MTXTransObserver.h"

#include <algorithm>
#include <optional>
#include <set>

#include "core/io/RegularFile.h"
#include "platform/foundation/defaults/StoredFile.h"
#include "platform/foundation/value/ValueJson.h"

namespace QZ::Store {

namespace Fdn = Platform::Foundation;
using Platform::Store::Product;
using Platform::Store::TransactionPtr;
using Platform::Store::TransactionState;
using Social::CoreRequestKind;
using Social::SocialEvent;

namespace {

const char* PurchaseErrorText(int code) {
    switch (code) {
        case 0: return "Purchase Error: Unknown";
        case 1: return "Purchase Error: Client Invalid";
        case 2: return "Purchase Error: Payment Canceled";
        case 3: return "Purchase Error: Payment Invalid";
        case 4: return "Purchase Error: Payment Not Allowed";
        default: return nullptr;
    }
}

const char* RestoreErrorText(int code) {
    switch (code) {
        case 0: return "Restore Error: Unknown";
        case 1: return "Restore Error: Client Invalid";
        case 2: return "Restore Error: Payment Canceled";
        case 3: return "Restore Error: Payment Invalid";
        case 4: return "Restore Error: Payment Not Allowed";
        default: return nullptr;
    }
}

// The text after the last "." of a product identifier, or nothing without one.
std::optional<std::string> SellIdText(const std::string& identifier) {
    const size_t dot = identifier.rfind('.');
    if (dot == std::string::npos) return std::nullopt;
    return identifier.substr(dot + 1);
}

}  // namespace

std::string CurrencySymbolFor(const std::string& currencyCode) {
    static const std::map<std::string, std::string> kSymbols{
        {"USD", "$"},        {"CAD", "$"},           {"AUD", "$"},       {"NZD", "$"},
        {"EUR", "\xe2\x82\xac"}, {"GBP", "\xc2\xa3"}, {"JPY", "\xc2\xa5"}, {"CNY", "\xc2\xa5"},
    };
    const auto found = kSymbols.find(currencyCode);
    return found != kSymbols.end() ? found->second : currencyCode;
}

// A products request started for one operation: its answer goes back to the observer with it.
struct MTXTransObserver::Lookup final : Platform::Store::ProductsRequestDelegate {
    Lookup(MTXTransObserver& owner, LookupKind kind, std::vector<std::string> identifiers)
        : mOwner(owner), mKind(kind), mRequest(owner.mQueue, std::move(identifiers), this) {}
    // Nothing of the lookup is used after the owner's step: the step may end it.
    void DidReceiveResponse(const std::vector<Product>& products, const std::vector<std::string>& invalid) override {
        mOwner.LookupAnswered(this, products, invalid);
    }
    void DidFail(int code) override { mOwner.LookupFailed(this, code); }

    MTXTransObserver& mOwner;
    const LookupKind mKind;
    int32_t mRequestId = 0;
    int32_t mSellId = 0;  // a purchase's item
    std::string mProduct;  // and its product identifier
    bool mbEnded = false;  // a purchase's asker stopped waiting
    bool mbAnswered = false;  // a purchase ended with its own payment's record, which ended first
    Platform::Store::ProductsRequest mRequest;
};

MTXTransObserver::MTXTransObserver(Social::IMTXStoreCore& core, Platform::Store::PaymentQueue& queue)
    : mCore(core), mQueue(queue), mAskersPath(queue.DocumentsPath() + "/" + kAskersFile) {
    loadAskers();
    mQueue.AddTransactionObserver(this);
}

// {"askers": {transaction id: asker}, "paying": {product identifier: asker}}, an asker being
// {"listener": 0 or 1, "sellId": n, "payerUid": text} (no "payerUid" in a file of an earlier
// version): the purchased payments, and those the store had not settled yet. A damaged file is
// kept aside: its payments are known by what they carry themselves, and one carrying nothing is of
// no known asker. An entry of a payment the store no longer holds unfinished is dropped.
void MTXTransObserver::loadAskers() {
    Fdn::Bytes bytes;
    const IO::FileRead read = IO::ReadRegularFile(mAskersPath.c_str(), 1u << 20, bytes);
    if (read == IO::FileRead::kMissing) return;
    const auto parsed = read == IO::FileRead::kRead ? Fdn::ValueFromJson(std::string(bytes.begin(), bytes.end()))
                                                     : Fdn::Result<Fdn::Value>::Fail("not readable");
    if (!parsed.Ok() || !parsed.value["askers"].IsDictionary()) {
        IO::KeepDamagedFileAside(mAskersPath, parsed.Ok() ? "no askers" : parsed.error);
        return;
    }
    std::set<std::string> unfinished, unsettled;
    for (const TransactionPtr& transaction : mQueue.Transactions()) {
        if (!transaction) continue;
        unfinished.insert(transaction->mIdentifier);
        if (transaction->mState == TransactionState::kPurchasing || transaction->mState == TransactionState::kDeferred)
            unsettled.insert(transaction->mProductIdentifier);
    }
    // An asker of an earlier run: no request id of this run yet.
    const auto askerOf = [](const Fdn::Value& entry) -> std::optional<Asker> {
        const Fdn::Value& listener = entry["listener"];
        const bool known = listener.IsInt() && (listener.IntValue() == Social::kListenerGame ||
                                                listener.IntValue() == Social::kListenerStoreScreens);
        if (!known || !entry["sellId"].IsInt()) return std::nullopt;
        const Fdn::Value& payer = entry["payerUid"];
        return Asker{-1, entry["sellId"].IntValue(), listener.IntValue(), payer.IsString() ? payer.String() : std::string()};
    };
    bool dropped = false;
    for (const auto& [key, entry] : parsed.value["askers"].GetDictionary().Entries()) {
        const auto asker = askerOf(entry);
        if (asker && unfinished.count(key.ToText()) && !key.ToText().empty()) mAskers[key.ToText()] = *asker;
        else dropped = true;
    }
    for (const auto& [key, entry] : parsed.value["paying"].GetDictionary().Entries()) {
        const auto asker = askerOf(entry);
        if (asker && unsettled.count(key.ToText())) mPaying[key.ToText()] = *asker;
        else dropped = true;
    }
    if (dropped) saveAskers();
}

void MTXTransObserver::saveAskers() const {
    const auto entries = [](const std::map<std::string, Asker>& byKey) {
        Fdn::Dictionary table;
        for (const auto& [key, asker] : byKey) {
            Fdn::Dictionary entry;
            entry.Set("listener", asker.mListener);
            entry.Set("sellId", asker.mSellId);
            if (!asker.mPayerUid.empty()) entry.Set("payerUid", asker.mPayerUid);
            table.Set(key, Fdn::Value(std::move(entry)));
        }
        return Fdn::Value(std::move(table));
    };
    Fdn::Dictionary file;
    file.Set("askers", entries(mAskers));
    file.Set("paying", entries(mPaying));
    const auto text = Fdn::ValueToJson(Fdn::Value(std::move(file)), true);
    if (!text.Ok() || !Fdn::WriteFileAtomically(mAskersPath, Fdn::Bytes(text.value.begin(), text.value.end()), 0600))
        mCore.CoreMainLog("Payment askers not saved");
}

MTXTransObserver::~MTXTransObserver() {
    mListLookup.reset();
    mPurchaseLookups.clear();
    mQueue.RemoveTransactionObserver(this);
}

bool MTXTransObserver::Defer(std::function<void()> step) {
    if (!mCore.AppInBackground()) return false;
    mDeferred.push_back(std::move(step));
    return true;
}

void MTXTransObserver::resumeAfterBackground() {
    // A step may send the application back to the background: what it defers again waits anew.
    std::vector<std::function<void()>> steps;
    steps.swap(mDeferred);
    for (auto& step : steps) step();
}

MTXTransObserver::Lookup& MTXTransObserver::StartProductsRequest(LookupKind kind, std::vector<std::string> identifiers) {
    auto lookup = std::make_unique<Lookup>(*this, kind, std::move(identifiers));
    lookup->mRequestId = mRequestId;
    Lookup& started = *lookup;
    if (kind == LookupKind::kPurchase) mPurchaseLookups.push_back(std::move(lookup));
    else mListLookup = std::move(lookup);
    started.mRequest.Start();
    return started;
}

std::shared_ptr<MTXTransObserver::Lookup> MTXTransObserver::TakeLookup(Lookup* lookup) {
    if (mListLookup.get() == lookup) return std::shared_ptr<Lookup>(std::move(mListLookup));
    const auto found = std::find_if(mPurchaseLookups.begin(), mPurchaseLookups.end(),
                                    [lookup](const std::shared_ptr<Lookup>& held) { return held.get() == lookup; });
    return found != mPurchaseLookups.end() ? *found : nullptr;
}

void MTXTransObserver::DropPurchaseLookup(const Lookup& lookup) {
    std::erase_if(mPurchaseLookups, [&lookup](const std::shared_ptr<Lookup>& held) { return held.get() == &lookup; });
}

void MTXTransObserver::setM_PurchaseState(int32_t state) {
    mPurchaseState = state;
    if (state != 2) return;
    for (const auto& lookup : mPurchaseLookups) lookup->mbEnded = true;
    for (auto& [product, waiting] : mWaiting)
        for (Waiting& purchase : waiting) purchase.mbEnded = true;
}

void MTXTransObserver::endWait(int32_t requestId) {
    bool purchaseEnded = false;
    for (auto& [transactionId, record] : mAwaitingRecord)
        for (auto waiter = record.mWaiters.begin(); waiter != record.mWaiters.end(); ++waiter)
            if (waiter->mRequestId == requestId) {
                const Asker ended = *waiter;
                record.mWaiters.erase(waiter);
                returnError(SocialEvent::kPurchaseFailed, -3333, ended.mRequestId, ended.mSellId);
                break;
            }
    for (const auto& lookup : mPurchaseLookups)
        if (lookup->mRequestId == requestId) purchaseEnded = lookup->mbEnded = true;
    for (auto& [product, waiting] : mWaiting)
        for (Waiting& purchase : waiting)
            if (purchase.mAsker.mRequestId == requestId) purchaseEnded = purchase.mbEnded = true;
    // The core's current purchase reads as cancelled when it is the one that ended.
    if (purchaseEnded && requestId == mRequestId) mPurchaseState = 2;
    if (mRestoreState == 1 && requestId == mRestoreRequestId) mRestoreState = 2;
}

void MTXTransObserver::requestProductData() {
    mRequestingProductForPurchase = false;
    std::set<std::string> identifiers;
    if (mTransState == 2) {
        if (mCore.PendingNewItemIds())
            identifiers.insert(mCore.PendingNewItemIds()->begin(), mCore.PendingNewItemIds()->end());
    } else {
        for (const auto& [key, product] : mCore.GetStoreCatalogue()) {
            if (!product || product->m_bFreeItem || !product->m_ProdIdentifier) continue;
            identifiers.insert(*product->m_ProdIdentifier);
            mCore.CoreMainLog("Product Identifier: " + *product->m_ProdIdentifier);
        }
    }
    if (!identifiers.empty()) {
        mCore.CoreMainLog("Requesting Products (" + std::to_string(identifiers.size()) + ") Information");
        StartProductsRequest(mTransState == 2 ? LookupKind::kNewItems : LookupKind::kCatalogue,
                             {identifiers.begin(), identifiers.end()});
    } else if (mTransState != 2) {
        mCore.SendStoreItemList(mRequestId);
    }
}

void MTXTransObserver::getProductForPurchase(const std::string& productIdentifier) {
    mRequestingProductForPurchase = true;
    // The core named the item before asking.
    Lookup& lookup = StartProductsRequest(LookupKind::kPurchase, {productIdentifier});
    lookup.mSellId = mCore.GetCurrentPurchase().mSellId;
    lookup.mProduct = productIdentifier;
}

void MTXTransObserver::restoreCompletedTransactions() {
    mRestoreRequestId = mRequestId;
    mQueue.RestoreCompletedTransactions();
}

void MTXTransObserver::LookupAnswered(Lookup* lookup, const std::vector<Product>& products,
                                      const std::vector<std::string>& invalid) {
    std::shared_ptr<Lookup> held(TakeLookup(lookup));
    if (!held) return;
    if (Defer([this, held, products, invalid] { productsResponse(*held, products, invalid); })) return;
    productsResponse(*held, products, invalid);
}

void MTXTransObserver::LookupFailed(Lookup* lookup, int code) {
    std::shared_ptr<Lookup> held(TakeLookup(lookup));
    if (!held) return;
    if (Defer([this, held, code] { productsFailed(*held, code); })) return;
    productsFailed(*held, code);
}

void MTXTransObserver::productsResponse(const Lookup& lookup, const std::vector<Product>& products,
                                        const std::vector<std::string>& invalid) {
    mCore.CoreMainLog("Received Products Information: nValid Products: " + std::to_string(products.size()) +
                      " :: Invalid Products: " + std::to_string(invalid.size()));
    for (const auto& identifier : invalid) mCore.CoreMainLog("Invalid Identifier: " + identifier);

    if (lookup.mKind == LookupKind::kPurchase) {
        DropPurchaseLookup(lookup);
        if (lookup.mbAnswered) return retryLeftFor(lookup.mProduct);
        if (!products.empty()) {
            // The asker's binding is in place by now: the lookup answers after the call returned.
            purchaseItem(products.front(), Asker{lookup.mRequestId, lookup.mSellId, mCore.ListenerOfRequest(lookup.mRequestId), {}},
                         lookup.mbEnded);
        } else {
            mCore.CoreMainLog("Product Not Found on iTunes Connect.");
            returnError(SocialEvent::kPurchaseFailed, -4444, lookup.mRequestId, lookup.mSellId);
            retryLeftFor(lookup.mProduct);
        }
        return;
    }
    if (lookup.mKind == LookupKind::kNewItems) {
        auto& pending = mCore.PendingNewItemIds();
        if (!pending) return;
        pending->clear();
        for (const auto& product : products) pending->push_back(product.mIdentifier);
        auto& free = mCore.PendingFreeItemIds();
        if (free) pending->insert(pending->end(), free->begin(), free->end());
        free.reset();
        const size_t count = std::min<size_t>(pending->size(), 10);
        mCore.SendEventToGame(SocialEvent::kNewItemsBadge, lookup.mRequestId, Fdn::Value(std::to_string(count)));
        return;
    }

    auto& catalogue = mCore.GetStoreCatalogue();
    std::vector<std::string> keys;
    for (const auto& entry : catalogue) keys.push_back(entry.first);
    for (const auto& key : keys) {
        const auto found = catalogue.find(key);
        if (found == catalogue.end() || !found->second) continue;
        const std::shared_ptr<Social::MTXProduct> record = found->second;
        const auto match = std::find_if(products.begin(), products.end(), [&](const Product& product) {
            return record->m_ProdIdentifier && product.mIdentifier == *record->m_ProdIdentifier;
        });
        if (match != products.end()) {
            record->m_Title = match->mTitle;
            record->m_Desc = match->mDescription;
            record->m_dItemPrice = match->mPrice;
            record->m_CurrencySymbol = CurrencySymbolFor(match->mCurrency);
            record->m_LocalCurrency = match->mCurrency;
        } else if (!record->m_bFreeItem) {
            mCore.RemoveStoreItemFromCategoryLists(*record);
            catalogue.erase(key);
        }
    }
    mCore.SendStoreItemList(lookup.mRequestId);
}

// A failed products request still ends its operation, so the game never waits for ever: the
// purchase fails as for an unknown product, the catalogue is delivered as it stands.
void MTXTransObserver::productsFailed(const Lookup& lookup, int code) {
    mCore.CoreMainLog("Products request failed: " + std::to_string(code));
    if (lookup.mKind == LookupKind::kPurchase) {
        DropPurchaseLookup(lookup);
        if (!lookup.mbAnswered) returnError(SocialEvent::kPurchaseFailed, -4444, lookup.mRequestId, lookup.mSellId);
        retryLeftFor(lookup.mProduct);
    } else if (lookup.mKind == LookupKind::kCatalogue)
        mCore.SendStoreItemList(lookup.mRequestId);
}

void MTXTransObserver::purchaseItem(const Product& product, const Asker& asker, bool ended) {
    const std::string& identifier = product.mIdentifier;
    if (ended) {
        returnError(SocialEvent::kPurchaseFailed, -3333, asker.mRequestId, asker.mSellId);
        retryLeftFor(identifier);
        return;
    }
    const auto ofProduct = [&](const Unrecorded& record) { return record.mTransaction->mProductIdentifier == identifier; };
    // One payment at a time for a product and an asker: a second (a double tap) would buy it twice.
    const auto paying = mPaying.find(identifier);
    const bool ownPaying = paying != mPaying.end() && paying->second.mListener == asker.mListener;
    const auto ownRecord = [&](const Unrecorded& record) {
        return ofProduct(record) && !record.mRecordFailed && record.mAsker.mListener == asker.mListener;
    };
    // Its own payment's record sent again while nobody waited: this Buy waits on it and ends with
    // its outcome, nothing paid twice.
    for (auto& [transactionId, record] : mAwaitingRecord) {
        if (!BuyWaitsOn(record, identifier, asker.mListener)) continue;
        mCore.CoreMainLog("Purchase waits for its payment's record under way: " + transactionId);
        record.mbAwaited = true;
        record.mWaiters.push_back(asker);
        mCore.SendEventToGame(SocialEvent::kPurchaseStarted, asker.mRequestId, Fdn::Value());
        return;
    }
    const bool ownRecording = std::any_of(mAwaitingRecord.begin(), mAwaitingRecord.end(),
                                          [&](const auto& entry) { return ownRecord(entry.second); });
    if (ownPaying || ownRecording) {
        mCore.CoreMainLog("Purchase already in progress: " + identifier);
        returnError(SocialEvent::kPurchaseFailed, -3333, asker.mRequestId, asker.mSellId);
        return;
    }
    // Another asker's payment of the product is under way: this one pays its own after it.
    if (paying != mPaying.end()) {
        mCore.CoreMainLog("Purchase waits for the product's payment under way: " + identifier);
        mWaiting[identifier].push_back(Waiting{product, asker, false});
        return;
    }
    // Payments of the product whose record went unanswered are recorded again, each on its own
    // asker's path: this asker's own finishes this purchase, another's ends at that asker.
    std::vector<std::string> failed;
    for (const auto& [transactionId, record] : mAwaitingRecord)
        if (ofProduct(record) && record.mRecordFailed) failed.push_back(transactionId);
    bool ownRecorded = false;
    for (const std::string& transactionId : failed) {
        const auto found = mAwaitingRecord.find(transactionId);
        if (found == mAwaitingRecord.end()) continue;
        Unrecorded& record = found->second;
        record.mRecordFailed = false;
        record.mbRetryLeft = false;
        // The asker's own only when its payer is the person buying now (or not known).
        const std::string& payer = record.mAsker.mPayerUid;
        if (record.mAsker.mListener == asker.mListener && (payer.empty() || payer == mCore.SignedInUid()) && !ownRecorded) {
            ownRecorded = true;
            record.mAsker = Asker{asker.mRequestId, asker.mSellId, asker.mListener, payer};
            record.mbAwaited = true;
            mCore.SendEventToGame(SocialEvent::kPurchaseStarted, asker.mRequestId, Fdn::Value());
        } else {
            newRequestIdFor(record.mAsker);
            record.mbAwaited = false;
        }
        mCore.CoreMainLog("Recording again: " + transactionId);
        recordTransaction(record);
    }
    if (ownRecorded) return;
    // The person who pays is the one signed in as the payment is added.
    Asker payer = asker;
    payer.mPayerUid = mCore.SignedInUid();
    mPaying[identifier] = payer;
    saveAskers();
    mCore.SendEventToGame(SocialEvent::kPurchaseStarted, asker.mRequestId, Fdn::Value());
    mTransState = 4;
    mCore.CoreMainLog("Purchase Item: " + identifier);
    mQueue.AddPayment(identifier, PaymentUsername(payer));
}

// A Buy of the product by the asker of a payment whose record is under way again, nobody waiting
// on it, waits on that record: a second payment would pay twice for one item.
bool MTXTransObserver::BuyWaitsOn(const Unrecorded& record, const std::string& productIdentifier, int32_t listener) {
    return record.mTransaction->mProductIdentifier == productIdentifier && !record.mRecordFailed &&
           record.mAsker.mListener == listener && !(record.mbAwaited && record.mWaiters.empty());
}

void MTXTransObserver::resumeWaiting(const std::string& productIdentifier) {
    const auto found = mWaiting.find(productIdentifier);
    if (found == mWaiting.end()) return;
    std::vector<Waiting> waiting = std::move(found->second);
    mWaiting.erase(found);
    // The first starts its payment; any later one waits for that one in turn.
    for (const Waiting& purchase : waiting) purchaseItem(purchase.mProduct, purchase.mAsker, purchase.mbEnded);
}

void MTXTransObserver::UpdatedTransactions(Platform::Store::PaymentQueue&, const std::vector<TransactionPtr>& transactions) {
    mCore.CoreMainLog("paymentQueue");
    for (const auto& transaction : transactions) {
        if (!transaction) continue;
        mCore.CoreMainLog("Transaction State: " + std::to_string(int(transaction->mState)) +
                          " -- Trans: " + transaction->mProductIdentifier);
        switch (transaction->mState) {
            case TransactionState::kPurchasing: mCore.CoreMainLog("Purchasing ... "); break;
            case TransactionState::kPurchased:
                mCore.CoreMainLog("Purchased ... ");
                keepAsker(transaction);
                completeTransaction(transaction);
                break;
            case TransactionState::kFailed:
                mCore.CoreMainLog("Failed ... ");
                failedTransaction(transaction);
                break;
            case TransactionState::kRestored:
                mCore.CoreMainLog("Restored ... ");
                restoreTransaction(transaction);
                break;
            default: break;
        }
    }
}

// {"listener": n, "sellId": n, "payerUid": text}: opaque to the platform store, which keeps it with
// the payment until it is finished.
std::string MTXTransObserver::PaymentUsername(const Asker& asker) {
    Fdn::Dictionary name;
    name.Set("listener", asker.mListener);
    name.Set("sellId", asker.mSellId);
    name.Set("payerUid", asker.mPayerUid);
    const auto text = Fdn::ValueToJson(Fdn::Value(std::move(name)));
    return text.Ok() ? text.value : std::string();
}

std::optional<MTXTransObserver::Asker> MTXTransObserver::AskerOfPayment(const Platform::Store::PaymentTransaction& transaction) {
    const std::string& name = transaction.mApplicationUsername;
    if (name.empty() || name.size() > 1024) return std::nullopt;
    const auto parsed = Fdn::ValueFromJson(name);
    if (!parsed.Ok() || !parsed.value.IsDictionary()) return std::nullopt;
    const Fdn::Value& listener = parsed.value["listener"];
    const Fdn::Value& sellId = parsed.value["sellId"];
    const Fdn::Value& payer = parsed.value["payerUid"];
    const bool known = listener.IsInt() && (listener.IntValue() == Social::kListenerGame ||
                                            listener.IntValue() == Social::kListenerStoreScreens);
    if (!known || !sellId.IsInt() || !payer.IsString()) return std::nullopt;
    // An asker of an earlier run: no request id of this run yet.
    return Asker{-1, sellId.IntValue(), listener.IntValue(), payer.String()};
}

// Kept at once, also while the application is in the background: a payment the program ends
// before recording is then recorded for its asker at the next launch. What the payment carries
// wins over the askers file; this run's asker lends it the request id its events go to.
void MTXTransObserver::keepAsker(const TransactionPtr& transaction) {
    const std::string& transactionId = transaction->mIdentifier;
    if (transactionId.empty()) return;
    const std::optional<Asker> own = AskerOfPayment(*transaction);
    if (const auto kept = mAskers.find(transactionId); kept != mAskers.end()) {
        if (own && (kept->second.mListener != own->mListener || kept->second.mPayerUid != own->mPayerUid)) {
            kept->second = *own;
            saveAskers();
        }
        return;
    }
    const auto paying = mPaying.find(transaction->mProductIdentifier);
    const bool payingThis = paying != mPaying.end() && (!own || paying->second.mListener == own->mListener);
    if (!own && !payingThis) return;
    Asker asker = own ? *own : paying->second;
    if (payingThis) {
        asker.mRequestId = paying->second.mRequestId;
        mPaying.erase(paying);
    }
    mAskers[transactionId] = asker;
    saveAskers();
}

void MTXTransObserver::newRequestIdFor(Asker& asker) {
    const int32_t requestId = mCore.NewRequestIdFor(asker.mListener);
    if (requestId >= 0) asker.mRequestId = requestId;
    else if (asker.mRequestId < 0) asker.mRequestId = mRequestId;
}

void MTXTransObserver::completeTransaction(const TransactionPtr& transaction) {
    if (Defer([this, transaction] { completeTransaction(transaction); })) return;
    // Delivered again (a new observer, a relaunch) while its record is still waiting: one record.
    if (mAwaitingRecord.count(transaction->mIdentifier)) return;
    // Delivered again after a relaunch, a payment goes to the asker kept for it, under an id of its
    // own which no other operation's end takes with it. One of no known asker is recorded for
    // nobody (its events reach no listener) and stays unfinished: no guess credits it.
    Unrecorded record;
    record.mTransaction = transaction;
    record.mAsker = Asker{-1, 0, Social::kListenerCore, {}};
    if (const auto kept = mAskers.find(transaction->mIdentifier); kept != mAskers.end()) record.mAsker = kept->second;
    else {
        record.mbNoAsker = true;
        mCore.CoreMainLog("Payment of no known asker: recorded and kept unfinished: " + transaction->mIdentifier);
    }
    // Delivered again with no asker of this run: nobody waits on its record.
    record.mbAwaited = record.mAsker.mRequestId >= 0;
    if (record.mAsker.mRequestId < 0) newRequestIdFor(record.mAsker);
    mAwaitingRecord[transaction->mIdentifier] = record;
    recordTransaction(record);
    resumeWaiting(transaction->mProductIdentifier);
}

// Finished first, then its asker forgotten: a program ending between the two finds no payment of
// no known asker.
void MTXTransObserver::finishRecorded(const std::string& transactionId, bool refused) {
    const auto found = mAwaitingRecord.find(transactionId);
    if (found == mAwaitingRecord.end()) return;
    const TransactionPtr transaction = found->second.mTransaction;
    const bool keep = found->second.mbNoAsker && !refused;
    mAwaitingRecord.erase(found);
    if (keep) return mCore.CoreMainLog("Recorded, kept unfinished for want of its asker: " + transactionId);
    mQueue.FinishTransaction(transaction);
    if (mAskers.erase(transactionId)) saveAskers();
}

void MTXTransObserver::transactionRecorded(const std::string& transactionId) { finishRecorded(transactionId, false); }

// A refused receipt cannot become good by being sent again: the payment is finished, and the
// product's next purchase pays anew.
void MTXTransObserver::transactionRecordRefused(const std::string& transactionId) {
    const auto found = mAwaitingRecord.find(transactionId);
    if (found == mAwaitingRecord.end()) return;
    const std::string product = found->second.mTransaction->mProductIdentifier;
    mCore.CoreMainLog("Record refused: " + product);
    finishRecorded(transactionId, true);
    resumeWaiting(product);
}

void MTXTransObserver::retryUnrecorded() {
    // A purchase of the product by the payment's own asker, its product still being looked up,
    // records that payment itself: recorded here too, its purchase would find it under way.
    const auto ownPurchaseUnderWay = [&](const Unrecorded& record) {
        return std::any_of(mPurchaseLookups.begin(), mPurchaseLookups.end(), [&](const std::shared_ptr<Lookup>& lookup) {
            return !lookup->mbEnded && !lookup->mbAnswered && lookup->mProduct == record.mTransaction->mProductIdentifier &&
                   mCore.ListenerOfRequest(lookup->mRequestId) == record.mAsker.mListener;
        });
    };
    std::vector<std::string> failed;
    for (auto& [transactionId, record] : mAwaitingRecord) {
        if (!record.mRecordFailed) continue;
        record.mbRetryLeft = ownPurchaseUnderWay(record);
        if (!record.mbRetryLeft) failed.push_back(transactionId);
    }
    for (const std::string& transactionId : failed) recordAgain(transactionId, mAwaitingRecord.at(transactionId));
}

void MTXTransObserver::recordAgain(const std::string& transactionId, Unrecorded& record) {
    record.mRecordFailed = false;
    record.mbRetryLeft = false;
    record.mbAwaited = false;
    // The first request id ended with its failure.
    newRequestIdFor(record.mAsker);
    mCore.CoreMainLog("Recording again: " + transactionId);
    recordTransaction(record);
}

void MTXTransObserver::retryLeftFor(const std::string& productIdentifier) {
    std::vector<std::string> left;
    for (const auto& [transactionId, record] : mAwaitingRecord)
        if (record.mbRetryLeft && record.mRecordFailed && record.mTransaction->mProductIdentifier == productIdentifier)
            left.push_back(transactionId);
    for (const std::string& transactionId : left) recordAgain(transactionId, mAwaitingRecord.at(transactionId));
}

std::vector<int32_t> MTXTransObserver::takeRecordWaiters(const std::string& transactionId) {
    const auto found = mAwaitingRecord.find(transactionId);
    if (found == mAwaitingRecord.end()) return {};
    Unrecorded& record = found->second;
    std::vector<int32_t> ids;
    // A Buy that came while the record was under way and whose product is still being looked up
    // waits on it too: it ends with the record's outcome here, rather than pay again once the
    // record is gone.
    for (const auto& lookup : mPurchaseLookups) {
        if (lookup->mbEnded || lookup->mbAnswered ||
            !BuyWaitsOn(record, lookup->mProduct, mCore.ListenerOfRequest(lookup->mRequestId)))
            continue;
        mCore.CoreMainLog("Purchase ends with its payment's record: " + transactionId);
        lookup->mbAnswered = true;
        mCore.SendEventToGame(SocialEvent::kPurchaseStarted, lookup->mRequestId, Fdn::Value());
        ids.push_back(lookup->mRequestId);
    }
    if (!ids.empty()) record.mbAwaited = true;
    for (const Asker& waiter : record.mWaiters) ids.push_back(waiter.mRequestId);
    record.mWaiters.clear();
    return ids;
}

bool MTXTransObserver::recordAwaited(const std::string& transactionId) const {
    const auto found = mAwaitingRecord.find(transactionId);
    return found == mAwaitingRecord.end() || found->second.mbAwaited;
}

void MTXTransObserver::transactionRecordFailed(const std::string& transactionId) {
    const auto found = mAwaitingRecord.find(transactionId);
    if (found == mAwaitingRecord.end()) return;
    // Kept unfinished for the next launch; in this run the product's next purchase records it.
    found->second.mRecordFailed = true;
    mCore.CoreMainLog("Record failed: " + found->second.mTransaction->mProductIdentifier);
}

void MTXTransObserver::recordTransaction(const Unrecorded& record) {
    const TransactionPtr& transaction = record.mTransaction;
    mCore.CoreMainLog("Record Transaction");
    auto& purchase = mCore.GetCurrentPurchase();
    purchase.mTransactionId = transaction->mIdentifier;
    purchase.mReceipt = Fdn::Value(transaction->mReceipt).Describe();
    purchase.mPayerUid = record.mAsker.mPayerUid;
    std::shared_ptr<Social::MTXProduct> match;
    for (const auto& [key, product] : mCore.GetStoreCatalogue())
        if (product && product->m_ProdIdentifier == transaction->mProductIdentifier) {
            match = product;
            break;
        }
    if (match) {
        purchase.mSellId = match->m_iSellId;
        purchase.mPrice = match->m_dItemPrice;
        purchase.mLocalCurrency = match->m_LocalCurrency.value_or("");
    } else {
        // Not in the catalogue: the identifier names the item; no earlier purchase's values.
        const auto sellId = SellIdText(transaction->mProductIdentifier);
        purchase.mSellId = sellId ? Fdn::IntValueOf(*sellId) : 0;
        purchase.mPrice = 0;
        purchase.mLocalCurrency = "USD";
    }
    mCore.AddState(CoreRequestKind::kRecordPurchase, record.mAsker.mRequestId);
}

void MTXTransObserver::failedTransaction(const TransactionPtr& transaction) {
    if (Defer([this, transaction] { failedTransaction(transaction); })) return;
    mCore.CoreMainLog("failedTransaction: Error: " + std::to_string(transaction->mErrorCode));
    mQueue.FinishTransaction(transaction);
    const int code = transaction->mErrorCode;
    if (const char* text = PurchaseErrorText(code)) mCore.CoreMainLog(text);
    const int32_t result = code == 2 || code == 4 ? -3333 : -4444;
    const std::string product = transaction->mProductIdentifier;
    const auto paying = mPaying.find(product);
    // Delivered again after a relaunch: nobody of this run waits for it.
    if (paying == mPaying.end()) return;
    const Asker failed = paying->second;
    mPaying.erase(paying);
    saveAskers();
    if (failed.mRequestId >= 0) returnError(SocialEvent::kPurchaseFailed, result, failed.mRequestId, failed.mSellId);
    resumeWaiting(product);
}

void MTXTransObserver::restoreTransaction(const TransactionPtr& transaction) {
    if (Defer([this, transaction] { restoreTransaction(transaction); })) return;
    const std::string& identifier = transaction->mProductIdentifier;
    if (mRestoreState != 1) {
        mCore.CoreMainLog("Ignoring transaction restore request: " + transaction->mIdentifier + ", sellID: " + identifier);
        mQueue.FinishTransaction(transaction);
        return;
    }
    mCore.CoreMainLog("Restoring Transaction: " + transaction->mIdentifier + ", sellID: " + identifier);
    auto& purchase = mCore.GetCurrentPurchase();
    purchase.mPayerUid = mCore.SignedInUid();
    purchase.mTransactionId = transaction->mIdentifier;
    purchase.mReceipt = Fdn::Value(transaction->mReceipt).Describe();
    if (const auto sellId = SellIdText(identifier)) {
        auto& catalogue = mCore.GetStoreCatalogue();
        const auto found = catalogue.find(*sellId);
        if (found == catalogue.end() || !found->second) {
            mCore.CoreMainLog("Product " + *sellId + " not found.  Unable to restore.");
        } else {
            const auto& record = *found->second;
            const int64_t packSize = record.m_iPackSize;
            if (packSize > 0 && mCore.GetDownloadFreeSpace() < uint64_t(packSize)) {
                mCore.CoreMainLog("Insufficient space - unable to restore: " + *sellId);
                mRestoreState = 3;
                returnError(SocialEvent::kRestoreFailed, -8888, mRestoreRequestId, purchase.mSellId);
            } else {
                purchase.mSellId = record.m_iSellId;
                purchase.mPrice = record.m_dItemPrice;
                purchase.mLocalCurrency = record.m_LocalCurrency.value_or("");
                mCore.SetITotalRestoredItems(mCore.ITotalRestoredItems() + 1);
                mCore.AddState(CoreRequestKind::kRecordRestoredPurchase, mRestoreRequestId);
            }
        }
    }
    mQueue.FinishTransaction(transaction);
}

void MTXTransObserver::RestoreCompletedTransactionsFailed(Platform::Store::PaymentQueue&, int code) {
    if (Defer([this, code] { restoreFailed(code); })) return;
    restoreFailed(code);
}

void MTXTransObserver::restoreFailed(int code) {
    mCore.CoreMainLog("Restore Error: " + std::to_string(code));
    if (const char* text = RestoreErrorText(code)) mCore.CoreMainLog(text);
    returnError(SocialEvent::kRestoreFailed, code == 2 ? -5555 : -6666, mRestoreRequestId, mCore.GetCurrentPurchase().mSellId);
    mRestoreState = 0;
}

void MTXTransObserver::RestoreCompletedTransactionsFinished(Platform::Store::PaymentQueue&) {
    if (Defer([this] { restoreFinished(); })) return;
    restoreFinished();
}

void MTXTransObserver::restoreFinished() {
    mCore.CoreMainLog("Restoring Finished - Total Restored Items: " + std::to_string(mCore.ITotalRestoredItems()));
    if (restoreAborted()) {
        returnError(SocialEvent::kRestoreFailed, -5555, mRestoreRequestId, mCore.GetCurrentPurchase().mSellId);
        return;
    }
    if (mCore.ITotalRestoredItems() == 0)
        mCore.SendEventToGame(SocialEvent::kRestoreFinished, mRestoreRequestId, Fdn::Value(Fdn::Array{}));
    mRestoreState = 0;
}

void MTXTransObserver::returnError(SocialEvent event, int32_t code, int32_t requestId, int32_t sellId) {
    Fdn::Dictionary data;
    data.Set("itemSellId", Fdn::Value(std::to_string(sellId)));
    data.Set("resultCode", Fdn::Value(std::to_string(code)));
    mCore.SendEventToGame(event, requestId, Fdn::Value(std::move(data)));
}

Social::MTXObserverFactory MakeMTXObserverFactory(Platform::Store::PaymentQueue& queue) {
    return [&queue](Social::IMTXStoreCore& core) -> std::unique_ptr<Social::IMTXTransObserver> {
        return std::make_unique<MTXTransObserver>(core, queue);
    };
}

}  // namespace QZ::Store
