#pragma once
// The store's one contact with the platform store: localises the catalogue, validates newly
// announced items, buys paid items and restores earlier purchases, handing what was paid to the
// social core for recording. A purchased transaction stays in the payment queue until the core
// reports its record answered; callbacks arriving in the background wait for the foreground.
// Each products request and each payment keeps the request id it was started under, so overlapping
// operations report to their own askers; a payment for a product already being paid for is refused,
// and a purchase of a product whose paid transaction went unrecorded records that one again.

#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/storekit/PaymentQueue.h"
#include "social/core/ISocialCore.h"

namespace QZ::Store {

class MTXTransObserver final : public Social::IMTXTransObserver,
                               public Platform::Store::TransactionObserver {
public:
    // Registers itself as an observer of `queue`, which delivers unfinished transactions again.
    MTXTransObserver(Social::IMTXStoreCore& core, Platform::Store::PaymentQueue& queue);
    ~MTXTransObserver() override;
    MTXTransObserver(const MTXTransObserver&) = delete;
    MTXTransObserver& operator=(const MTXTransObserver&) = delete;

    // Social::IMTXTransObserver
    int32_t requestId() const override { return mRequestId; }
    void setRequestId(int32_t requestId) override { mRequestId = requestId; }
    int32_t m_RestoreState() const override { return mRestoreState; }
    void setM_RestoreState(int32_t state) override { mRestoreState = state; }
    int32_t m_TransState() const override { return mTransState; }
    void setM_TransState(int32_t state) override { mTransState = state; }
    int32_t m_PurchaseState() const override { return mPurchaseState; }
    void setM_PurchaseState(int32_t state) override { mPurchaseState = state; }
    bool restoreAborted() const override { return mRestoreState > 1; }
    void requestProductData() override;
    void getProductForPurchase(const std::string& productIdentifier) override;
    void restoreCompletedTransactions() override;
    void transactionRecorded(const std::string& transactionId) override;
    void transactionRecordFailed(const std::string& transactionId) override;
    void resumeAfterBackground() override;

    bool m_RequestingProductForPurchase() const { return mRequestingProductForPurchase; }

    // Platform::Store::TransactionObserver
    void UpdatedTransactions(Platform::Store::PaymentQueue& queue,
                             const std::vector<Platform::Store::TransactionPtr>& transactions) override;
    void RestoreCompletedTransactionsFinished(Platform::Store::PaymentQueue& queue) override;
    void RestoreCompletedTransactionsFailed(Platform::Store::PaymentQueue& queue, int code) override;

private:
    // One products request and what it was started for.
    struct Lookup;
    enum class LookupKind { kCatalogue, kNewItems, kPurchase };
    // A payment under way for a product: from the lookup's answer until its record is answered or
    // it fails. Once its record went unanswered, the next purchase of the product records it
    // again instead of paying a second time.
    struct Payment {
        int32_t mRequestId = 0;
        int32_t mSellId = 0;
        std::string mTransactionId;  // once purchased
        bool mRecordFailed = false;
    };

    // Runs the step now, or after the foreground hook while the application is in the background.
    bool Defer(std::function<void()> step);
    Lookup& StartProductsRequest(LookupKind kind, std::vector<std::string> identifiers);
    // The lookup leaves its list; the caller holds it until its answer is handled.
    std::unique_ptr<Lookup> TakeLookup(Lookup* lookup);
    void LookupAnswered(Lookup* lookup, const std::vector<Platform::Store::Product>& products,
                        const std::vector<std::string>& invalid);
    void LookupFailed(Lookup* lookup, int code);
    void productsResponse(const Lookup& lookup, const std::vector<Platform::Store::Product>& products,
                          const std::vector<std::string>& invalid);
    void productsFailed(const Lookup& lookup, int code);
    void purchaseItem(const Platform::Store::Product& product, int32_t requestId, int32_t sellId);
    void completeTransaction(const Platform::Store::TransactionPtr& transaction);
    void recordTransaction(const Platform::Store::TransactionPtr& transaction);
    void failedTransaction(const Platform::Store::TransactionPtr& transaction);
    void restoreTransaction(const Platform::Store::TransactionPtr& transaction);
    void restoreFailed(int code);
    void restoreFinished();
    void returnError(Social::SocialEvent event, int32_t code);
    void returnError(Social::SocialEvent event, int32_t code, int32_t requestId, int32_t sellId);

    Social::IMTXStoreCore& mCore;
    Platform::Store::PaymentQueue& mQueue;
    // The catalogue's or the new items' request (a new one replaces it), and the purchases' lookups.
    std::unique_ptr<Lookup> mListLookup;
    std::vector<std::unique_ptr<Lookup>> mPurchaseLookups;
    // By product identifier.
    std::map<std::string, Payment> mPayments;
    int32_t mRequestId = 0;
    int32_t mRestoreState = 0;
    int32_t mTransState = 0;
    int32_t mPurchaseState = 0;
    bool mRequestingProductForPurchase = false;
    // Purchased transactions handed over for recording and not yet answered, by identifier.
    std::map<std::string, Platform::Store::TransactionPtr> mAwaitingRecord;
    std::vector<std::function<void()>> mDeferred;
};

// The hook the social core makes its observer with: one on `queue`.
Social::MTXObserverFactory MakeMTXObserverFactory(Platform::Store::PaymentQueue& queue);

// The currency symbol shown for a currency code; the code itself when it has none of its own.
std::string CurrencySymbolFor(const std::string& currencyCode);

}  // namespace QZ::Store
