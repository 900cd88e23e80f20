#pragma once
// The store's one contact with the platform store: localises the catalogue, validates newly
// announced items, buys paid items and restores earlier purchases, handing what was paid to the
// social core for recording. A purchased transaction stays in the payment queue until the core
// reports its record answered; callbacks arriving in the background wait for the foreground.
// Each products request and each payment keeps the request id it was started under, so overlapping
// operations report to their own askers. A payment belongs to the listener that asked for it (the
// game, the store screens): a second payment of a product its asker is already paying for is
// refused; another asker's purchase waits until that payment went through, then pays its own. A
// payment whose record went unanswered is recorded again, on its own asker's path, when the social
// server answers again or at the product's next purchase: the asker that paid it gets that payment
// instead of paying twice, another asker's payment ends at that asker under a request id of its
// own. A record the server refused finishes its payment: the next purchase pays anew.
// A payment also belongs to the person who paid (the uid signed in when it was added): its record
// goes out under that uid whoever is signed in, and its events name it. The asker and the payer
// travel with the payment itself, as its application user name in the platform store's own record
// of it, so a payment delivered again or settled after a relaunch is recorded for its own asker and
// payer; the askers file in Documents ("StorePaymentAskers.json", replaced atomically) keeps them
// for the payments of an earlier version, which carry none. A payment of no known asker is
// recorded, kept unfinished and logged, never handed to the game on a guess.

#include <functional>
#include <map>
#include <memory>
#include <optional>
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
    // State 2 (everything cancelled) ends every purchase not yet paid for.
    void setM_PurchaseState(int32_t state) override;
    bool restoreAborted() const override { return mRestoreState > 1; }
    void requestProductData() override;
    void getProductForPurchase(const std::string& productIdentifier) override;
    void restoreCompletedTransactions() override;
    void transactionRecorded(const std::string& transactionId) override;
    void transactionRecordFailed(const std::string& transactionId) override;
    void transactionRecordRefused(const std::string& transactionId) override;
    void retryUnrecorded() override;
    bool recordAwaited(const std::string& transactionId) const override;
    std::vector<int32_t> takeRecordWaiters(const std::string& transactionId) override;
    void endWait(int32_t requestId) override;
    void resumeAfterBackground() override;

    static constexpr const char* kAskersFile = "StorePaymentAskers.json";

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
    // Who a payment's events go to: the request id they carry (none, -1, for an asker of an
    // earlier run), its item, and the listener that asked (which a new request id for it reaches
    // once the first one has ended).
    struct Asker {
        int32_t mRequestId = 0;
        int32_t mSellId = 0;
        int32_t mListener = Social::kListenerGame;
        std::string mPayerUid;  // empty: not known (a payment of an earlier version)
    };
    // A purchased transaction handed over for recording, until its record is answered. Once its
    // record went unanswered, the product's next purchase records it again.
    struct Unrecorded {
        Platform::Store::TransactionPtr mTransaction;
        Asker mAsker;
        bool mRecordFailed = false;
        bool mbNoAsker = false;  // recorded, and kept unfinished once recorded
        bool mbAwaited = true;   // its asker waits on the record under way
        // Buys of the product by its asker made while the record went out again: they hear its end.
        std::vector<Asker> mWaiters;
        // Left out of a retry for its asker's purchase of the product under way.
        bool mbRetryLeft = false;
    };
    // A purchase waiting for another asker's payment of its product to go through; its asker may
    // stop waiting meanwhile.
    struct Waiting {
        Platform::Store::Product mProduct;
        Asker mAsker;
        bool mbEnded = false;
    };

    // Runs the step now, or after the foreground hook while the application is in the background.
    bool Defer(std::function<void()> step);
    Lookup& StartProductsRequest(LookupKind kind, std::vector<std::string> identifiers);
    // The caller holds the lookup until its answer is handled; the catalogue's leaves its place.
    std::shared_ptr<Lookup> TakeLookup(Lookup* lookup);
    void DropPurchaseLookup(const Lookup& lookup);
    void LookupAnswered(Lookup* lookup, const std::vector<Platform::Store::Product>& products,
                        const std::vector<std::string>& invalid);
    void LookupFailed(Lookup* lookup, int code);
    void productsResponse(const Lookup& lookup, const std::vector<Platform::Store::Product>& products,
                          const std::vector<std::string>& invalid);
    void productsFailed(const Lookup& lookup, int code);
    // `ended`: the asker stopped waiting before the product was found; nothing is paid.
    void purchaseItem(const Platform::Store::Product& product, const Asker& asker, bool ended);
    // Kept payments of the product left out of a retry for the asker's purchase under way, which
    // ended without paying: recorded again now.
    void retryLeftFor(const std::string& productIdentifier);
    // Records a kept payment again while nobody waits on it (a fresh request id of its asker's).
    void recordAgain(const std::string& transactionId, Unrecorded& record);
    // Whether a Buy of the product by the listener waits on the record (its own payment's, under
    // way again) rather than pay.
    static bool BuyWaitsOn(const Unrecorded& record, const std::string& productIdentifier, int32_t listener);
    // The purchases that waited for the product's payment under way, once it went through.
    void resumeWaiting(const std::string& productIdentifier);
    // A purchased transaction's asker, kept from the moment the platform store reports it.
    void keepAsker(const Platform::Store::TransactionPtr& transaction);
    void completeTransaction(const Platform::Store::TransactionPtr& transaction);
    // The payment's record was answered or refused: finished, its asker forgotten.
    // `refused`: the server refused it, which finishes even a payment of no known asker.
    void finishRecorded(const std::string& transactionId, bool refused);
    // A request id reaching the asker's listener, for a payment whose first id has ended.
    void newRequestIdFor(Asker& asker);
    void recordTransaction(const Unrecorded& record);
    void failedTransaction(const Platform::Store::TransactionPtr& transaction);
    void restoreTransaction(const Platform::Store::TransactionPtr& transaction);
    void restoreFailed(int code);
    void restoreFinished();
    void returnError(Social::SocialEvent event, int32_t code, int32_t requestId, int32_t sellId);
    // The asker and payer a payment carries in its application user name, and that name.
    static std::optional<Asker> AskerOfPayment(const Platform::Store::PaymentTransaction& transaction);
    static std::string PaymentUsername(const Asker& asker);
    void loadAskers();
    void saveAskers() const;

    Social::IMTXStoreCore& mCore;
    Platform::Store::PaymentQueue& mQueue;
    // The catalogue's or the new items' request (a new one replaces it), and the purchases' lookups.
    // A purchase's lookup stays listed until its answer is handled (also while that waits for the
    // foreground), so a cancel finds it.
    std::unique_ptr<Lookup> mListLookup;
    std::vector<std::shared_ptr<Lookup>> mPurchaseLookups;
    // Payments asked for and not yet purchased or failed, by product identifier (also those of an
    // earlier run the store has not settled yet).
    std::map<std::string, Asker> mPaying;
    std::map<std::string, std::vector<Waiting>> mWaiting;
    int32_t mRequestId = 0;
    // The restore under way reports under its own id, whatever the core asks for meanwhile.
    int32_t mRestoreRequestId = 0;
    int32_t mRestoreState = 0;
    int32_t mTransState = 0;
    int32_t mPurchaseState = 0;
    bool mRequestingProductForPurchase = false;
    // Purchased transactions handed over for recording and not yet answered, by identifier.
    std::map<std::string, Unrecorded> mAwaitingRecord;
    // The asker of each purchased payment not yet finished, by transaction identifier, as kept in
    // the askers file.
    std::map<std::string, Asker> mAskers;
    std::string mAskersPath;
    std::vector<std::function<void()>> mDeferred;
};

// The hook the social core makes its observer with: one on `queue`.
Social::MTXObserverFactory MakeMTXObserverFactory(Platform::Store::PaymentQueue& queue);

// The currency symbol shown for a currency code; the code itself when it has none of its own.
std::string CurrencySymbolFor(const std::string& currencyCode);

}  // namespace QZ::Store
