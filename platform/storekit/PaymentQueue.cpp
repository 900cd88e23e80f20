/*
 * Runs a simulated store's payments on the run loop. A payment joins the unfinished list, is
 * delivered to the observers, gets the outcome its script names and is delivered again, until the
 * application finishes it. A purchase also leaves a finished copy in the owned list, from which
 * restores make new transactions. Both lists and the next identifier are written to the state file
 * as they change, and the constructor reads them back, so LoadScript can carry on with payments an
 * earlier run left unsettled.
 */
#include "platform/storekit/PaymentQueue.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "net/lib/CryptHmac.h"
#include "platform/foundation/defaults/StoredFile.h"
#include "platform/foundation/value/ValueJson.h"

namespace QZ::Platform::Store {

namespace {

using Foundation::Array;
using Foundation::Dictionary;

// Two lower-case digits a byte, high half first, so 0x3f becomes "3f". Unhex reads only lower case
// and VerifyReceipt compares signatures as text, so the case of the digits matters to both.
std::string Hex(const uint8_t* data, size_t size) {
    static const char kHex[] = "0123456789abcdef";
    std::string out;
    for (size_t i = 0; i < size; ++i) {
        out += kHex[data[i] >> 4];
        out += kHex[data[i] & 15];
    }
    return out;
}

// The reverse of Hex. An odd length or any character but 0-9 and a-f gives false, and out may then
// hold the bytes read so far, so a caller must drop it. Empty text is valid and gives no bytes,
// which is what a transaction without a receipt stores.
bool Unhex(const std::string& text, Bytes& out) {
    if (text.size() % 2) return false;
    out.clear();
    // Gives -1 for a character that is no digit; 'c' gives 'c' - 'a' + 10 = 12.
    auto nibble = [](char c) { return c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1; };
    for (size_t i = 0; i < text.size(); i += 2) {
        const int high = nibble(text[i]), low = nibble(text[i + 1]);
        if (high < 0 || low < 0) return false;
        // "3f" gives 3 * 16 + 15 = 63.
        out.push_back(uint8_t(high * 16 + low));
    }
    return true;
}

// HMAC-SHA256 gives 32 bytes, so the result has 64 digits. MakeReceipt and VerifyReceipt share
// this function; a change to its form would stop receipts already in the state file from
// verifying.
std::string Signature(const std::string& body, const std::string& key) {
    uint8_t mac[32];
    CryptHmac::Compute(CryptHash::kSha256, reinterpret_cast<const uint8_t*>(key.data()), int32_t(key.size()), body.data(),
                       uint32_t(body.size()), mac, 32);
    return Hex(mac, 32);
}

// The finished flag is not written: the list an entry lies in tells it, and LoadState sets it
// again for owned ones.
Value ToValue(const PaymentTransaction& tx) {
    Dictionary d;
    d.Set("product", tx.mProductIdentifier);
    if (!tx.mApplicationUsername.empty()) d.Set("applicationUsername", tx.mApplicationUsername);
    // The enum's number is part of the file format, so renumbering TransactionState would change
    // the meaning of stored files.
    d.Set("state", int(tx.mState));
    d.Set("id", tx.mIdentifier);
    d.Set("date", tx.mDate);
    d.Set("receipt", Hex(tx.mReceipt.data(), tx.mReceipt.size()));
    d.Set("error", tx.mErrorCode);
    return Value(std::move(d));
}

// Null for an entry without a product string, with a state outside the enum or with a receipt that
// is not hex. LoadState skips such an entry and keeps the others.
TransactionPtr FromValue(const Value& v) {
    if (!v.IsDictionary() || !v["product"].IsString()) return nullptr;
    auto tx = std::make_shared<PaymentTransaction>();
    tx->mProductIdentifier = v["product"].String();
    // A state file of an earlier version has none.
    if (v["applicationUsername"].IsString()) tx->mApplicationUsername = v["applicationUsername"].String();
    const int state = v["state"].IntValue();
    // Checked before the cast, since 4 (kDeferred) is the highest state there is.
    if (state < 0 || state > 4) return nullptr;
    tx->mState = TransactionState(state);
    tx->mIdentifier = v["id"].String();
    tx->mDate = v["date"].DoubleValue();
    tx->mErrorCode = v["error"].IntValue();
    if (!Unhex(v["receipt"].String(), tx->mReceipt)) return nullptr;
    return tx;
}

}  // namespace

// The state is read before any script can be loaded, because the first LoadScript looks through
// mUnfinished for payments to resume.
PaymentQueue::PaymentQueue(Foundation::FoundationContext& foundation) : mFoundation(foundation) {
    LoadProducts();
    LoadState();
}

// Pending callbacks hold a bare this pointer; those scheduled with the queue as their owner are
// cancelled by that same key.
PaymentQueue::~PaymentQueue() { mFoundation.CancelOwner(this); }

// Without a readable list there are no products, and a scripted payment then fails with
// kPaymentInvalid.
void PaymentQueue::LoadProducts() {
    const auto list = mFoundation.MainBundle().LoadPropertyList(kProductsFile);
    if (!list.Ok()) return;
    for (const auto& [key, entry] : list.value.GetDictionary().Entries()) {
        // The values follow the member order of Product. Title, description and currency are all
        // strings, so a changed order would still compile.
        mProducts.push_back({key.ToText(), entry["title"].String(), entry["description"].String(), entry["price"].DoubleValue(),
                             entry["currency"].String()});
    }
}

// A file that is absent or does not parse leaves the lists empty and mNextId at its initial value,
// which is also how a first run starts.
void PaymentQueue::LoadState() {
    Bytes bytes;
    if (!Foundation::ReadWholeFile(mFoundation.DocumentsPath() + "/" + kStateFile, 4u << 20, bytes)) return;
    const auto state = Foundation::ValueFromJson(std::string(bytes.begin(), bytes.end()));
    if (!state.Ok()) return;
    // Raised to at least 1 before the cast, as a negative number would become a huge unsigned one:
    // -5 gives 1. If the entry is no integer, the initial value stays.
    if (state.value["nextId"].IsInt()) mNextId = uint64_t(std::max<int64_t>(1, state.value["nextId"].LongLongValue()));
    for (const Value& v : state.value["unfinished"].GetArray())
        if (TransactionPtr tx = FromValue(v)) mUnfinished.push_back(tx);
    for (const Value& v : state.value["owned"].GetArray())
        if (TransactionPtr tx = FromValue(v)) {
            tx->mbFinished = true;
            mOwned.push_back(tx);
        }
}

// Writes the whole state from memory, so it must come after the change it is to keep. Callers save
// before they deliver: if the program ends inside an observer, the next run still finds what that
// observer was told.
void PaymentQueue::SaveState() const {
    Dictionary state;
    state.Set("nextId", int64_t(mNextId));
    Array unfinished, owned;
    for (const auto& tx : mUnfinished) unfinished.push_back(ToValue(*tx));
    for (const auto& tx : mOwned) owned.push_back(ToValue(*tx));
    state.Set("unfinished", Value(std::move(unfinished)));
    state.Set("owned", Value(std::move(owned)));
    const auto text = Foundation::ValueToJson(Value(std::move(state)), true);
    if (!text.Ok()) return;
    Foundation::WriteFileAtomically(mFoundation.DocumentsPath() + "/" + kStateFile, Bytes(text.value.begin(), text.value.end()),
                                    0600);
}

// Fills a Script of its own and touches no queue, so CheckScript can use it and LoadScript can
// refuse a script before changing anything. It stops at the first error and names its place.
Foundation::Result<PaymentQueue::Script> PaymentQueue::ParseScript(const std::string& json) {
    using Out = Foundation::Result<Script>;
    const auto script = Foundation::ValueFromJson(json);
    if (!script.Ok()) return Out::Fail("script: " + script.error);
    if (!script.value.IsDictionary()) return Out::Fail("script: not an object");
    Out result;
    Script& parsed = result.value;
    parsed.mKey = script.value["key"].String();
    // VerifyReceipt refuses an empty key, so no receipt made under one could ever verify.
    if (parsed.mKey.empty()) return Out::Fail("script: key: a receipt key is needed");
    for (const auto& [name, entry] : script.value["products"].GetDictionary().Entries()) {
        const std::string where = "script: products." + name.ToText();
        Outcome outcome;
        outcome.mOutcome = entry["outcome"].String();
        // Process and Complete compare these same words later, and Complete takes everything but
        // "purchased" as a failure, so a misspelt word has to be caught here.
        if (outcome.mOutcome != "purchased" && outcome.mOutcome != "failed" && outcome.mOutcome != "deferred")
            return Out::Fail(where + ".outcome: unknown outcome '" + outcome.mOutcome + "'");
        const Value& code = entry["code"];
        if (!code.IsNull() && (!code.IsInt() || code.IntValue() < 0 || code.IntValue() > 4))
            return Out::Fail(where + ".code: a code from 0 to 4 is needed");
        // A missing code means kUnknown (0), not the kPaymentNotAllowed that a fresh Outcome
        // holds.
        outcome.mCode = code.IsNull() ? StoreError::kUnknown : code.IntValue();
        if (!entry["settle"].IsNull()) outcome.mSettle = entry["settle"].String();
        // "deferred" is not allowed here, so a deferred payment settles after one wait.
        if (outcome.mSettle != "purchased" && outcome.mSettle != "failed")
            return Out::Fail(where + ".settle: unknown outcome '" + outcome.mSettle + "'");
        outcome.mSettleCode = entry["settleCode"].IntValue();
        if (!entry["settleAfter"].IsNull()) outcome.mSettleAfter = entry["settleAfter"].DoubleValue();
        // Written as a negation so that NaN is refused too; a plain test for less than 0 would let
        // it through.
        if (!(outcome.mSettleAfter >= 0)) return Out::Fail(where + ".settleAfter: a delay in seconds is needed");
        parsed.mOutcomes[name.ToText()] = outcome;
    }
    parsed.mRequestDelay = std::max(0.0, script.value["productsRequest"]["delay"].DoubleValue());
    // -1 stands for no failure because 0 is itself a code (kUnknown); the users of both fail
    // fields test for >= 0.
    parsed.mRequestFail = script.value["productsRequest"]["fail"].IsNull() ? -1 : script.value["productsRequest"]["fail"].IntValue();
    for (const Value& owned : script.value["restore"]["owned"].GetArray()) {
        if (!owned.IsString()) return Out::Fail("script: restore.owned: product identifiers are needed");
        parsed.mOwned.push_back(owned.String());
    }
    parsed.mRestoreFail = script.value["restore"]["fail"].IsNull() ? -1 : script.value["restore"]["fail"].IntValue();
    return result;
}

Foundation::Result<bool> PaymentQueue::CheckScript(const std::string& json) {
    const auto parsed = ParseScript(json);
    if (!parsed.Ok()) return Foundation::Result<bool>::Fail(parsed.error);
    return Foundation::Result<bool>{true, {}};
}

// Members change only after the whole text has parsed, so a refused script leaves the one before
// it in force.
Foundation::Result<bool> PaymentQueue::LoadScript(const std::string& json) {
    auto parsed = ParseScript(json);
    if (!parsed.Ok()) return Foundation::Result<bool>::Fail(parsed.error);
    Script& script = parsed.value;
    mKey = std::move(script.mKey);
    mOutcomes = std::move(script.mOutcomes);
    mRequestDelay = script.mRequestDelay;
    mRequestFail = script.mRequestFail;
    mScriptOwned = std::move(script.mOwned);
    mRestoreFail = script.mRestoreFail;
    // Read before the flag is set, so only the first script resumes old payments. On a later load
    // a deferred payment may already have its settling timer, and a second Process would complete
    // it twice.
    const bool resume = !mbScripted;
    mbScripted = true;
    // Payments an earlier run left purchasing or deferred settle now, as the store goes on with
    // them whether the application runs or not.
    if (resume)
        for (const TransactionPtr& tx : mUnfinished)
            if (tx->mState == TransactionState::kPurchasing || tx->mState == TransactionState::kDeferred)
                mFoundation.Loop().PerformAfter(0, [this, tx] { Process(tx); }, this);
    // Items the script says the user owns are owned purchases of their own.
    for (const std::string& product : mScriptOwned) {
        // Keeps one script-made entry a product: mOwned also holds what the state file brought
        // back and what this loop just added, so loading the same script again, or naming a
        // product twice, adds nothing.
        const bool known = std::any_of(mOwned.begin(), mOwned.end(), [&](const auto& tx) { return tx->mProductIdentifier == product; });
        if (known) continue;
        auto tx = std::make_shared<PaymentTransaction>();
        tx->mProductIdentifier = product;
        tx->mState = TransactionState::kPurchased;
        // The identifier and the date come before the receipt, which is signed over both.
        tx->mIdentifier = NextTransactionId();
        tx->mDate = mFoundation.Now().mSince1970;
        tx->mReceipt = MakeReceipt(product, tx->mIdentifier, tx->mDate);
        tx->mbFinished = true;
        mOwned.push_back(tx);
    }
    SaveState();
    return Foundation::Result<bool>{true, {}};
}

// Null and repeated observers are ignored, so one observer hears each delivery once. The pointer
// is not owned: an observer must be removed before it is destroyed.
void PaymentQueue::AddTransactionObserver(TransactionObserver* observer) {
    if (!observer || std::find(mObservers.begin(), mObservers.end(), observer) != mObservers.end()) return;
    mObservers.push_back(observer);
    // Those unfinished now (as after a relaunch), still unfinished when the turn comes.
    const std::vector<TransactionPtr> waiting = mUnfinished;
    if (waiting.empty()) return;
    mFoundation.Loop().PerformAfter(0, [this, observer, waiting] {
        // The observer may have been removed and destroyed since the call, so its pointer is only
        // compared until it is found in the list.
        if (std::find(mObservers.begin(), mObservers.end(), observer) == mObservers.end()) return;
        std::vector<TransactionPtr> unfinished;
        for (const auto& tx : waiting)
            if (!tx->mbFinished) unfinished.push_back(tx);
        if (!unfinished.empty()) observer->UpdatedTransactions(*this, unfinished);
    }, this);
}

void PaymentQueue::RemoveTransactionObserver(TransactionObserver* observer) { std::erase(mObservers, observer); }

// Goes through a copy, as an observer may add or remove observers while it is called, which would
// invalidate an iterator into mObservers. One removed by an earlier callback is skipped; one added
// meanwhile waits for the next delivery.
void PaymentQueue::Deliver(const std::vector<TransactionPtr>& transactions) {
    const std::vector<TransactionObserver*> observers = mObservers;
    for (TransactionObserver* observer : observers) {
        if (std::find(mObservers.begin(), mObservers.end(), observer) != mObservers.end())
            observer->UpdatedTransactions(*this, transactions);
    }
}

// The delay is read now, but the failure code and the products only when the answer is due, so a
// script loaded in between decides the answer. With no owner given the queue is the owner, and its
// destructor cancels the request.
void PaymentQueue::RequestProducts(const std::vector<std::string>& identifiers, ProductsRequestDelegate* delegate,
                                   const void* owner) {
    mFoundation.Loop().PerformAfter(mRequestDelay, [this, identifiers, delegate] {
        if (!delegate) return;
        if (mRequestFail >= 0) {
            delegate->DidFail(mRequestFail);
            return;
        }
        std::vector<Product> valid;
        std::vector<std::string> invalid;
        for (const std::string& identifier : identifiers) {
            // Both result lists keep the order of the request, and an identifier asked for twice
            // is answered twice.
            const auto found = std::find_if(mProducts.begin(), mProducts.end(), [&](const Product& p) { return p.mIdentifier == identifier; });
            if (found == mProducts.end()) invalid.push_back(identifier);
            else valid.push_back(*found);
        }
        delegate->DidReceiveResponse(valid, invalid);
    }, owner ? owner : this);
}

// Returns the number before it is raised: a fresh state gives "1000000001" and keeps 1000000002
// for the next. Callers save the state afterwards, or the next run would hand out the same
// identifier again.
std::string PaymentQueue::NextTransactionId() { return std::to_string(mNextId++); }

// The signature covers all the text before "&signature=", and VerifyReceipt relies on it coming
// last.
Bytes PaymentQueue::MakeReceipt(const std::string& product, const std::string& transaction, double date) const {
    char stamp[64];
    // Three decimals, so 1700000000.5 is written as "1700000000.500" and equal dates give equal
    // bytes.
    std::snprintf(stamp, sizeof stamp, "%.3f", date);
    const std::string body = "product=" + product + "&transaction=" + transaction + "&date=" + stamp;
    const std::string receipt = body + "&signature=" + Signature(body, mKey);
    return Bytes(receipt.begin(), receipt.end());
}

bool PaymentQueue::VerifyReceipt(const Bytes& receipt, const std::string& key) {
    const std::string text(receipt.begin(), receipt.end());
    // The last occurrence is the split: the product text could contain the same words, while the
    // hex digits after the mark cannot.
    const size_t at = text.rfind("&signature=");
    if (at == std::string::npos || key.empty()) return false;
    const std::string expected = Signature(text.substr(0, at), key);
    // 11 is the length of "&signature=": one for the ampersand, nine for the word, one for the
    // equals sign.
    const std::string given = text.substr(at + 11);
    if (given.size() != expected.size()) return false;
    unsigned difference = 0;
    // Equal characters give 0 under XOR. The loop gathers all differences and does not stop at the
    // first, so its time does not tell where the texts part.
    for (size_t i = 0; i < given.size(); ++i) difference |= unsigned(given[i] ^ expected[i]);
    return difference == 0;
}

// The payment is saved as purchasing at once, so a later run can settle it if this one ends first.
// Observers hear of it from the run loop, first as purchasing and then with its outcome.
void PaymentQueue::AddPayment(const std::string& productIdentifier, const std::string& applicationUsername) {
    auto tx = std::make_shared<PaymentTransaction>();
    tx->mProductIdentifier = productIdentifier;
    tx->mApplicationUsername = applicationUsername;
    mUnfinished.push_back(tx);
    SaveState();
    mFoundation.Loop().PerformAfter(0, [this, tx] {
        Deliver({tx});
        Process(tx);
    }, this);
}

// The refusals are tried in order: no script gives code 4, a product missing from the list gives
// 3, and a listed product without a scripted outcome gives 0.
void PaymentQueue::Process(const TransactionPtr& tx) {
    const bool known = std::any_of(mProducts.begin(), mProducts.end(), [&](const Product& p) { return p.mIdentifier == tx->mProductIdentifier; });
    const auto scripted = mOutcomes.find(tx->mProductIdentifier);
    if (!mbScripted) return Complete(tx, "failed", StoreError::kPaymentNotAllowed);
    if (!known) return Complete(tx, "failed", StoreError::kPaymentInvalid);
    if (scripted == mOutcomes.end()) return Complete(tx, "failed", StoreError::kUnknown);
    // A copy, because the settling timer needs it later and an observer called by Deliver may load
    // another script, which replaces mOutcomes.
    const Outcome outcome = scripted->second;
    if (outcome.mOutcome != "deferred") return Complete(tx, outcome.mOutcome, outcome.mCode);
    tx->mState = TransactionState::kDeferred;
    SaveState();
    Deliver({tx});
    // The wait is not stored: a payment still deferred after a relaunch goes through Process again
    // and waits the full time anew.
    mFoundation.Loop().PerformAfter(outcome.mSettleAfter, [this, tx, outcome] { Complete(tx, outcome.mSettle, outcome.mSettleCode); }, this);
}

void PaymentQueue::Complete(const TransactionPtr& tx, const std::string& outcome, int code) {
    if (outcome == "purchased") {
        tx->mState = TransactionState::kPurchased;
        tx->mIdentifier = NextTransactionId();
        tx->mDate = mFoundation.Now().mSince1970;
        tx->mReceipt = MakeReceipt(tx->mProductIdentifier, tx->mIdentifier, tx->mDate);
        // A copy and not the same pointer: the finished flag set on it would otherwise mark the
        // live transaction, and FinishTransaction would then ignore it.
        auto owned = std::make_shared<PaymentTransaction>(*tx);
        owned->mbFinished = true;
        mOwned.push_back(owned);
    } else {
        tx->mState = TransactionState::kFailed;
        tx->mErrorCode = code;
    }
    SaveState();
    Deliver({tx});
}

void PaymentQueue::FinishTransaction(const TransactionPtr& transaction) {
    if (!transaction || transaction->mbFinished) return;
    const auto found = std::find(mUnfinished.begin(), mUnfinished.end(), transaction);
    if (found == mUnfinished.end()) return;
    // An unsettled payment has to stay, since a pending callback still holds it and would deliver
    // an update after its removal.
    if (transaction->mState == TransactionState::kPurchasing || transaction->mState == TransactionState::kDeferred) return;
    // The turn scheduled by AddTransactionObserver reads this flag to leave out what was finished
    // while it waited.
    transaction->mbFinished = true;
    mUnfinished.erase(found);
    SaveState();
    const std::vector<TransactionObserver*> observers = mObservers;
    for (TransactionObserver* observer : observers) observer->RemovedTransactions(*this, {transaction});
}

// Each owned item becomes a new unfinished transaction with its own identifier and receipt, which
// the application must finish like a payment. Observers get the updates before the closing call;
// with nothing owned they get the closing call alone.
void PaymentQueue::RestoreCompletedTransactions() {
    mFoundation.Loop().PerformAfter(0, [this] {
        if (!mbScripted || mRestoreFail >= 0) {
            // Without a script mRestoreFail is still -1, which is no code to report.
            const int code = mbScripted ? mRestoreFail : StoreError::kPaymentNotAllowed;
            const std::vector<TransactionObserver*> observers = mObservers;
            for (TransactionObserver* observer : observers) observer->RestoreCompletedTransactionsFailed(*this, code);
            return;
        }
        std::vector<TransactionPtr> restored;
        for (const TransactionPtr& original : mOwned) {
            auto tx = std::make_shared<PaymentTransaction>();
            tx->mProductIdentifier = original->mProductIdentifier;
            tx->mState = TransactionState::kRestored;
            tx->mIdentifier = NextTransactionId();
            tx->mDate = mFoundation.Now().mSince1970;
            tx->mReceipt = MakeReceipt(tx->mProductIdentifier, tx->mIdentifier, tx->mDate);
            tx->mOriginal = original;
            restored.push_back(tx);
            mUnfinished.push_back(tx);
        }
        SaveState();
        if (!restored.empty()) Deliver(restored);
        const std::vector<TransactionObserver*> observers = mObservers;
        for (TransactionObserver* observer : observers) observer->RestoreCompletedTransactionsFinished(*this);
    }, this);
}

}  // namespace QZ::Platform::Store
