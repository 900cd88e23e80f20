#pragma once
// The platform store simulator. Products come from the bundle's property list
// "StoreProducts.plist" (identifier -> {"title", "description", "price", "currency"}); what each
// payment, products request and restore does comes from a JSON script (tests, and later the
// program's --store-script):
//
//   {"key": "receipt key text",
//    "products": {"com.qz.mtx.5": {"outcome": "purchased" | "failed" | "deferred",
//                                  "code": 0-4 (failed), "settle": "purchased" | "failed",
//                                  "settleCode": 0-4, "settleAfter": seconds (deferred)}},
//    "productsRequest": {"delay": seconds, "fail": code},
//    "restore": {"owned": ["com.qz.mtx.1", ...], "fail": code}}
//
// Without a script every payment fails with code 4 (payments not allowed): nothing sells by
// accident. Unfinished transactions and owned items live in the state file "StoreState.json" in
// Documents (0600, replaced atomically), each with the application user name its payment was added
// with, and are delivered again to a new observer, as after a relaunch; a payment left purchasing or deferred settles once the next run loads its script. Receipts are deterministic bytes (product, transaction, date) signed with
// HMAC-SHA256 under the script's key, which no interface here returns.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/foundation/FoundationContext.h"

namespace QZ::Platform::Store {

using Foundation::Bytes;
using Foundation::Value;

struct Product {
    std::string mIdentifier;
    std::string mTitle;
    std::string mDescription;
    double mPrice = 0;
    std::string mCurrency;
};

enum class TransactionState { kPurchasing = 0, kPurchased = 1, kFailed = 2, kRestored = 3, kDeferred = 4 };

// Error codes of failed payments: 2 is the user's cancel, 4 payments not allowed.
namespace StoreError {
inline constexpr int kUnknown = 0;
inline constexpr int kClientInvalid = 1;
inline constexpr int kPaymentCancelled = 2;
inline constexpr int kPaymentInvalid = 3;
inline constexpr int kPaymentNotAllowed = 4;
}  // namespace StoreError

struct PaymentTransaction {
    std::string mProductIdentifier;
    // The payment's opaque application user name, set by the application when it added the
    // payment and kept with it until it is finished (also across a relaunch).
    std::string mApplicationUsername;
    TransactionState mState = TransactionState::kPurchasing;
    std::string mIdentifier;  // set once purchased or restored
    double mDate = 0;         // seconds since 1970
    Bytes mReceipt;           // purchased and restored only
    int mErrorCode = -1;      // failed only
    std::shared_ptr<PaymentTransaction> mOriginal;  // restored only: the first purchase
    bool mbFinished = false;
};
using TransactionPtr = std::shared_ptr<PaymentTransaction>;

class PaymentQueue;

// Optional steps have empty bodies.
class TransactionObserver {
public:
    virtual ~TransactionObserver() = default;
    virtual void UpdatedTransactions(PaymentQueue&, const std::vector<TransactionPtr>&) {}
    virtual void RemovedTransactions(PaymentQueue&, const std::vector<TransactionPtr>&) {}
    virtual void RestoreCompletedTransactionsFinished(PaymentQueue&) {}
    virtual void RestoreCompletedTransactionsFailed(PaymentQueue&, int /*code*/) {}
};

class ProductsRequestDelegate {
public:
    virtual ~ProductsRequestDelegate() = default;
    virtual void DidReceiveResponse(const std::vector<Product>&, const std::vector<std::string>& /*invalid*/) {}
    virtual void DidFail(int /*code*/) {}
};

class PaymentQueue {
public:
    static constexpr const char* kProductsFile = "StoreProducts";
    static constexpr const char* kStateFile = "StoreState.json";

    explicit PaymentQueue(Foundation::FoundationContext& foundation);
    ~PaymentQueue();
    PaymentQueue(const PaymentQueue&) = delete;
    PaymentQueue& operator=(const PaymentQueue&) = delete;

    // A script's JSON text; on failure the error names the place ("products.com.qz.mtx.5.outcome:
    // ...") and the queue keeps refusing payments.
    Foundation::Result<bool> LoadScript(const std::string& json);
    bool HasScript() const { return mbScripted; }
    // Checks a script without using it (the program's --store-script): the error names the place.
    static Foundation::Result<bool> CheckScript(const std::string& json);

    static bool CanMakePayments() { return true; }
    // Adding an observer delivers the unfinished transactions to it on the next turn.
    void AddTransactionObserver(TransactionObserver* observer);
    void RemoveTransactionObserver(TransactionObserver* observer);

    // `owner` (a ProductsRequest) can cancel the answer with CancelRequests.
    void RequestProducts(const std::vector<std::string>& identifiers, ProductsRequestDelegate* delegate,
                         const void* owner = nullptr);
    void CancelRequests(const void* owner) { mFoundation.Loop().CancelTimers(owner); }
    void AddPayment(const std::string& productIdentifier, const std::string& applicationUsername = {});
    // Finishing an unknown or finished transaction does nothing.
    void FinishTransaction(const TransactionPtr& transaction);
    void RestoreCompletedTransactions();
    std::vector<TransactionPtr> Transactions() const { return mUnfinished; }
    // Where the state file lives, for the application's own files about its payments.
    const std::string& DocumentsPath() const { return mFoundation.DocumentsPath(); }

    // Checks a receipt against a key: the simulator's own check, as the fake server makes it.
    static bool VerifyReceipt(const Bytes& receipt, const std::string& key);

private:
    struct Outcome {
        std::string mOutcome = "failed";
        int mCode = StoreError::kPaymentNotAllowed;
        std::string mSettle = "purchased";
        int mSettleCode = StoreError::kUnknown;
        double mSettleAfter = 1;
    };

    struct Script {
        std::string mKey;
        std::map<std::string, Outcome> mOutcomes;
        double mRequestDelay = 0;
        int mRequestFail = -1;
        std::vector<std::string> mOwned;
        int mRestoreFail = -1;
    };
    static Foundation::Result<Script> ParseScript(const std::string& json);

    void LoadProducts();
    void LoadState();
    void SaveState() const;
    void Deliver(const std::vector<TransactionPtr>& transactions);
    // The script's outcome of a payment the store holds as purchasing (or deferred, after a relaunch).
    void Process(const TransactionPtr& transaction);
    void Complete(const TransactionPtr& transaction, const std::string& outcome, int code);
    Bytes MakeReceipt(const std::string& product, const std::string& transaction, double date) const;
    std::string NextTransactionId();

    Foundation::FoundationContext& mFoundation;
    std::vector<Product> mProducts;
    bool mbScripted = false;
    std::string mKey;
    std::map<std::string, Outcome> mOutcomes;
    double mRequestDelay = 0;
    int mRequestFail = -1;
    std::vector<std::string> mScriptOwned;
    int mRestoreFail = -1;

    std::vector<TransactionObserver*> mObservers;
    std::vector<TransactionPtr> mUnfinished;
    std::vector<TransactionPtr> mOwned;  // purchased once, for restores
    uint64_t mNextId = 1000000001;
};

// One request for products, answered on the run loop after the script's delay; cancelling (or
// destroying) it means its delegate hears nothing.
class ProductsRequest final : public ProductsRequestDelegate {
public:
    ProductsRequest(PaymentQueue& queue, std::vector<std::string> identifiers, ProductsRequestDelegate* delegate)
        : mQueue(queue), mIdentifiers(std::move(identifiers)), mpDelegate(delegate) {}
    ~ProductsRequest() override { Cancel(); }
    ProductsRequest(const ProductsRequest&) = delete;
    ProductsRequest& operator=(const ProductsRequest&) = delete;

    void Start() { mQueue.RequestProducts(mIdentifiers, this, this); }
    void Cancel() {
        mpDelegate = nullptr;
        mQueue.CancelRequests(this);
    }

    void DidReceiveResponse(const std::vector<Product>& valid, const std::vector<std::string>& invalid) override {
        if (mpDelegate) mpDelegate->DidReceiveResponse(valid, invalid);
    }
    void DidFail(int code) override {
        if (mpDelegate) mpDelegate->DidFail(code);
    }

private:
    PaymentQueue& mQueue;
    std::vector<std::string> mIdentifiers;
    ProductsRequestDelegate* mpDelegate;
};

}  // namespace QZ::Platform::Store
