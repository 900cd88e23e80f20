#include "store/observer/MTXTransObserver.h"

#include <algorithm>
#include <set>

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
    Platform::Store::ProductsRequest mRequest;
};

MTXTransObserver::MTXTransObserver(Social::IMTXStoreCore& core, Platform::Store::PaymentQueue& queue)
    : mCore(core), mQueue(queue) {
    mQueue.AddTransactionObserver(this);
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

std::unique_ptr<MTXTransObserver::Lookup> MTXTransObserver::TakeLookup(Lookup* lookup) {
    std::unique_ptr<Lookup> taken;
    if (mListLookup.get() == lookup) {
        taken = std::move(mListLookup);
    } else {
        const auto found = std::find_if(mPurchaseLookups.begin(), mPurchaseLookups.end(),
                                        [lookup](const std::unique_ptr<Lookup>& held) { return held.get() == lookup; });
        if (found == mPurchaseLookups.end()) return nullptr;
        taken = std::move(*found);
        mPurchaseLookups.erase(found);
    }
    return taken;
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
    StartProductsRequest(LookupKind::kPurchase, {productIdentifier}).mSellId = mCore.GetCurrentPurchase().mSellId;
}

void MTXTransObserver::restoreCompletedTransactions() { mQueue.RestoreCompletedTransactions(); }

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
        if (!products.empty()) {
            purchaseItem(products.front(), lookup.mRequestId, lookup.mSellId);
        } else {
            mCore.CoreMainLog("Product Not Found on iTunes Connect.");
            returnError(SocialEvent::kPurchaseFailed, -4444, lookup.mRequestId, lookup.mSellId);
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
    if (lookup.mKind == LookupKind::kPurchase)
        returnError(SocialEvent::kPurchaseFailed, -4444, lookup.mRequestId, lookup.mSellId);
    else if (lookup.mKind == LookupKind::kCatalogue)
        mCore.SendStoreItemList(lookup.mRequestId);
}

void MTXTransObserver::purchaseItem(const Product& product, int32_t requestId, int32_t sellId) {
    if (mPurchaseState == 2) {
        returnError(SocialEvent::kPurchaseFailed, -3333, requestId, sellId);
        return;
    }
    if (const auto held = mPayments.find(product.mIdentifier); held != mPayments.end() && held->second.mRecordFailed) {
        // Paid already and its record went unanswered: this purchase finishes that one.
        const auto waiting = mAwaitingRecord.find(held->second.mTransactionId);
        if (waiting != mAwaitingRecord.end()) {
            held->second = Payment{requestId, sellId, held->second.mTransactionId, false};
            mCore.SendEventToGame(SocialEvent::kPurchaseStarted, requestId, Fdn::Value());
            mCore.CoreMainLog("Recording again: " + product.mIdentifier);
            recordTransaction(waiting->second);
            return;
        }
        mPayments.erase(held);
    }
    // One payment at a time for a product: a second (a double tap) would buy it twice.
    if (mPayments.count(product.mIdentifier)) {
        mCore.CoreMainLog("Purchase already in progress: " + product.mIdentifier);
        returnError(SocialEvent::kPurchaseFailed, -3333, requestId, sellId);
        return;
    }
    mPayments[product.mIdentifier] = Payment{requestId, sellId, {}};
    mCore.SendEventToGame(SocialEvent::kPurchaseStarted, requestId, Fdn::Value());
    mTransState = 4;
    mCore.CoreMainLog("Purchase Item: " + product.mIdentifier);
    mQueue.AddPayment(product.mIdentifier);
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

void MTXTransObserver::completeTransaction(const TransactionPtr& transaction) {
    if (Defer([this, transaction] { completeTransaction(transaction); })) return;
    // Delivered again (a new observer, a relaunch) while its record is still waiting: one record.
    if (mAwaitingRecord.count(transaction->mIdentifier)) return;
    mAwaitingRecord[transaction->mIdentifier] = transaction;
    if (const auto payment = mPayments.find(transaction->mProductIdentifier); payment != mPayments.end())
        payment->second.mTransactionId = transaction->mIdentifier;
    recordTransaction(transaction);
}

void MTXTransObserver::transactionRecorded(const std::string& transactionId) {
    const auto found = mAwaitingRecord.find(transactionId);
    if (found == mAwaitingRecord.end()) return;
    const TransactionPtr transaction = found->second;
    mAwaitingRecord.erase(found);
    const auto payment = mPayments.find(transaction->mProductIdentifier);
    if (payment != mPayments.end() && payment->second.mTransactionId == transactionId) mPayments.erase(payment);
    mQueue.FinishTransaction(transaction);
}

void MTXTransObserver::transactionRecordFailed(const std::string& transactionId) {
    const auto found = mAwaitingRecord.find(transactionId);
    if (found == mAwaitingRecord.end()) return;
    // Kept unfinished for the next launch; in this run the product's next purchase records it.
    // One delivered again after a relaunch has no payment of this run: it gets one, so that a
    // purchase of its product does not pay twice either.
    const std::string& product = found->second->mProductIdentifier;
    Payment& payment = mPayments[product];
    if (payment.mTransactionId.empty()) payment = Payment{mRequestId, mCore.GetCurrentPurchase().mSellId, transactionId, false};
    if (payment.mTransactionId == transactionId) payment.mRecordFailed = true;
    mCore.CoreMainLog("Record failed: " + product);
}

void MTXTransObserver::recordTransaction(const TransactionPtr& transaction) {
    mCore.CoreMainLog("Record Transaction");
    auto& purchase = mCore.GetCurrentPurchase();
    purchase.mTransactionId = transaction->mIdentifier;
    purchase.mReceipt = Fdn::Value(transaction->mReceipt).Describe();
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
    // Reported to whoever started this payment; one delivered again after a relaunch has no asker
    // of this run.
    const auto payment = mPayments.find(transaction->mProductIdentifier);
    mCore.AddState(CoreRequestKind::kRecordPurchase, payment != mPayments.end() ? payment->second.mRequestId : mRequestId);
}

void MTXTransObserver::failedTransaction(const TransactionPtr& transaction) {
    if (Defer([this, transaction] { failedTransaction(transaction); })) return;
    mCore.CoreMainLog("failedTransaction: Error: " + std::to_string(transaction->mErrorCode));
    mQueue.FinishTransaction(transaction);
    const int code = transaction->mErrorCode;
    if (const char* text = PurchaseErrorText(code)) mCore.CoreMainLog(text);
    const int32_t result = code == 2 || code == 4 ? -3333 : -4444;
    const auto payment = mPayments.find(transaction->mProductIdentifier);
    if (payment == mPayments.end()) return returnError(SocialEvent::kPurchaseFailed, result);
    const Payment failed = payment->second;
    mPayments.erase(payment);
    returnError(SocialEvent::kPurchaseFailed, result, failed.mRequestId, failed.mSellId);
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
                returnError(SocialEvent::kRestoreFailed, -8888);
            } else {
                purchase.mSellId = record.m_iSellId;
                purchase.mPrice = record.m_dItemPrice;
                purchase.mLocalCurrency = record.m_LocalCurrency.value_or("");
                mCore.SetITotalRestoredItems(mCore.ITotalRestoredItems() + 1);
                mCore.AddState(CoreRequestKind::kRecordRestoredPurchase, mRequestId);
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
    returnError(SocialEvent::kRestoreFailed, code == 2 ? -5555 : -6666);
    mRestoreState = 0;
}

void MTXTransObserver::RestoreCompletedTransactionsFinished(Platform::Store::PaymentQueue&) {
    if (Defer([this] { restoreFinished(); })) return;
    restoreFinished();
}

void MTXTransObserver::restoreFinished() {
    mCore.CoreMainLog("Restoring Finished - Total Restored Items: " + std::to_string(mCore.ITotalRestoredItems()));
    if (restoreAborted()) {
        returnError(SocialEvent::kRestoreFailed, -5555);
        return;
    }
    if (mCore.ITotalRestoredItems() == 0)
        mCore.SendEventToGame(SocialEvent::kRestoreFinished, mRequestId, Fdn::Value(Fdn::Array{}));
    mRestoreState = 0;
}

void MTXTransObserver::returnError(SocialEvent event, int32_t code) {
    returnError(event, code, mRequestId, mCore.GetCurrentPurchase().mSellId);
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
