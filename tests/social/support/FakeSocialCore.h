#pragma once
// A scriptable social core for the layers above it: it keeps the store state, records every
// event and queued request as a line, and drives the purchase observer in the core's call orders.

#include <fstream>
#include <iterator>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "social/core/ISocialCore.h"

namespace QZTest {

class FakeSocialCore : public QZ::Social::ISocialCore {
public:
    struct QueuedRecord {
        QZ::Social::CoreRequestKind mKind;
        int32_t mRequestId;
        QZ::Social::CurrentPurchase mPurchase;  // the record's own copy
    };

    // ISocialCore
    void CoreMainLog(const std::string& text) override { mLog.push_back(text); }
    void SendEventToGame(QZ::Social::SocialEvent event, int32_t requestId,
                         const QZ::Platform::Foundation::Value& data) override {
        mEventData.push_back(data);
        mEvents.push_back(std::to_string(int(event)) + " " + std::to_string(requestId) +
                          (data.IsNull() ? std::string() : " " + Compact(data)));
    }
    QZ::Social::StoreCatalogue& GetStoreCatalogue() override { return mCatalogue; }
    QZ::Social::CurrentPurchase& GetCurrentPurchase() override { return mCurrentPurchase; }
    bool AppInBackground() const override { return mbInBackground; }
    std::optional<std::vector<std::string>>& PendingNewItemIds() override { return mPendingNew; }
    std::optional<std::vector<std::string>>& PendingFreeItemIds() override { return mPendingFree; }
    void SendStoreItemList(int32_t requestId) override { mEvents.push_back("7 " + std::to_string(requestId)); }
    void RemoveStoreItemFromCategoryLists(const QZ::Social::MTXProduct& product) override {
        mRemovedFromLists.push_back(product.m_iSellId);
    }
    uint64_t GetDownloadFreeSpace() override { return mFreeSpace; }
    void AddState(QZ::Social::CoreRequestKind kind, int32_t requestId) override {
        mQueued.push_back({kind, requestId, mCurrentPurchase});
    }
    int32_t ITotalRestoredItems() const override { return mTotalRestored; }
    void SetITotalRestoredItems(int32_t count) override { mTotalRestored = count; }
    void SetMTXObserverFactory(QZ::Social::MTXObserverFactory factory) override { mFactory = std::move(factory); }
    void QueueDelayedEvent(QZ::Social::SocialEvent event, int32_t requestId,
                           const QZ::Platform::Foundation::Value& data) override {
        mEvents.push_back("delayed " + std::to_string(int(event)) + " " + std::to_string(requestId) +
                          (data.IsNull() ? std::string() : " " + Compact(data)));
    }
    bool IsNimbusInitialized() const override { return mbNimbusInitialized; }
    bool IsNimbusUserSignedIn() const override { return mbNimbusUserSignedIn; }
    int32_t CacheTime() const override { return mCacheTime; }
    void SetFacebookSignedIn(bool signedIn) override { mbFacebookSignedIn = signedIn; }
    void SetFriendLeaderboardRequested(bool requested) override { mbFriendLeaderboardRequested = requested; }
    void SetBResponseInPending(bool pending) override { mbResponseInPending = pending; }
    int32_t KappaSetFacebookId(const std::string& facebookId) override {
        mEvents.push_back("setFacebookId " + facebookId);
        return 0;
    }
    // Kept in mFiles, or as real files when the test set mDocumentsPath and mCachesPath.
    std::optional<QZ::Platform::Foundation::Bytes> LoadDataForKey(const std::string& key, bool inCaches) override {
        const std::string& folder = inCaches ? mCachesPath : mDocumentsPath;
        if (!folder.empty()) {
            std::ifstream in(folder + "/" + key, std::ios::binary);
            if (!in) return std::nullopt;
            return QZ::Platform::Foundation::Bytes(std::istreambuf_iterator<char>(in), {});
        }
        const auto found = mFiles.find((inCaches ? "Caches/" : "Documents/") + key);
        if (found == mFiles.end()) return std::nullopt;
        return found->second;
    }
    void SaveDataForKey(const QZ::Platform::Foundation::Bytes& data, const std::string& key, bool inCaches) override {
        const std::string& folder = inCaches ? mCachesPath : mDocumentsPath;
        if (folder.empty()) {
            mFiles[(inCaches ? "Caches/" : "Documents/") + key] = data;
            return;
        }
        std::ofstream out(folder + "/" + key, std::ios::binary | std::ios::trunc);
        out.write(reinterpret_cast<const char*>(data.data()), std::streamsize(data.size()));
        mLog.push_back("Data Saved -- Key: " + key);
    }
    QZ::Social::QZMTX_KAPPAData* GetKappaData() override { return mpKappaData; }
    void StartRenewTempestToken(const QZ::Social::RenewTempestTokenRequest& request) override {
        mEvents.push_back("renew lattice=" + request.mLatticeId.value_or("(null)") +
                          " tempest=" + request.mTempestUserId.value_or("(null)") + " method=" + request.mAuthMethod +
                          " id=" + std::to_string(request.mRequestId) + " events=" +
                          std::to_string(int(request.mSuccessEvent)) + "/" + std::to_string(int(request.mErrorEvent)) +
                          (request.mbRemoveRequestIdOnFinish ? " remove" : " keep"));
        mRenewAuthParams = request.mAuthParams;
    }
    void StartGetFacebookFriends(const std::vector<std::shared_ptr<QZ::Social::FacebookUser>>& friends,
                                 int32_t requestId, QZ::Social::SocialEvent success,
                                 QZ::Social::SocialEvent error) override {
        mEvents.push_back("facebookFriends " + std::to_string(friends.size()) + " id=" + std::to_string(requestId) +
                          " events=" + std::to_string(int(success)) + "/" + std::to_string(int(error)));
    }
    void StartGetGoogleContacts(const std::vector<std::shared_ptr<QZ::Social::GoogleUser>>& contacts,
                                int32_t requestId, QZ::Social::SocialEvent success,
                                QZ::Social::SocialEvent error) override {
        mEvents.push_back("googleContacts " + std::to_string(contacts.size()) + " id=" + std::to_string(requestId) +
                          " events=" + std::to_string(int(success)) + "/" + std::to_string(int(error)));
    }
    void SetCatalogueHooks(QZ::Social::CatalogueHooks hooks) override { mCatalogueHooks = std::move(hooks); }
    void VELD_RegisterListener(QZ::Social::SocialListener callback, int32_t listenerId) override {
        mListeners[listenerId] = std::move(callback);
    }
    void VELD_UnregisterListener(int32_t listenerId) override { mListeners.erase(listenerId); }
    // "track TYPE K1=V1 K2=V2", a nil value written "(null)".
    void LogTrackingEvent(int32_t eventType, int32_t keyType1, const std::optional<std::string>& value1,
                          int32_t keyType2, const std::optional<std::string>& value2,
                          QZ::Platform::Foundation::Date) override {
        mTracking.push_back("track " + std::to_string(eventType) + " " + std::to_string(keyType1) + "=" +
                            value1.value_or("(null)") + " " + std::to_string(keyType2) + "=" +
                            value2.value_or("(null)"));
    }
    int32_t VELD_ForcePostTrackingEvents(int32_t listenerId) override {
        mEvents.push_back("post " + std::to_string(listenerId));
        mPostListener = listenerId;
        return ++mLastRequestId;
    }
    std::string GetVeldDeviceId() override { return mDeviceId; }
    // The end of the telemetry upload, to the listener that asked for it.
    void FinishTrackingPost(QZ::Social::SocialEvent event = QZ::Social::SocialEvent::kTrackingPosted) {
        const auto found = mListeners.find(mPostListener);
        if (found != mListeners.end()) found->second(event, mLastRequestId, QZ::Platform::Foundation::Value());
    }

    // The core's lazy creation of the observer (made once, through the hook).
    QZ::Social::IMTXTransObserver* CheckMTXController() {
        if (!mObserver && mFactory) mObserver = mFactory(*this);
        return mObserver.get();
    }
    void DropObserver() { mObserver.reset(); }

    // The core's call orders.
    void LocaliseCatalogue(int32_t requestId) {
        bool paid = false;
        for (const auto& entry : mCatalogue) paid = paid || !entry.second->m_bFreeItem;
        if (!paid) return SendStoreItemList(requestId);
        auto* observer = CheckMTXController();
        observer->setRequestId(requestId);
        observer->setM_TransState(1);
        observer->requestProductData();
    }
    void ValidateNewItems(int32_t requestId, std::vector<std::string> paid, std::vector<std::string> free) {
        mPendingNew = std::move(paid);
        mPendingFree = std::move(free);
        auto* observer = CheckMTXController();
        observer->setRequestId(requestId);
        observer->setM_TransState(2);
        observer->requestProductData();
    }
    void Purchase(int32_t requestId, int32_t sellId) {
        mCurrentPurchase.mSellId = sellId;
        auto* observer = CheckMTXController();
        observer->setM_PurchaseState(1);
        observer->setRequestId(requestId);
        const auto found = mCatalogue.find(std::to_string(sellId));
        observer->getProductForPurchase(found != mCatalogue.end() ? found->second->m_ProdIdentifier.value_or("")
                                                                  : "com.qz.mtx." + std::to_string(sellId));
    }
    void Restore(int32_t requestId) {
        mTotalRestored = 0;
        auto* observer = CheckMTXController();
        observer->setM_RestoreState(1);
        observer->setRequestId(requestId);
        observer->restoreCompletedTransactions();
    }
    void CancelAll() {
        if (!mObserver) return;
        mObserver->setM_RestoreState(2);
        mObserver->setM_PurchaseState(2);
    }
    // The sender of queued requests: a kind 35 of an aborted restore is dropped; the others are
    // sent and held until answered.
    void SendQueued() {
        for (auto& record : mQueued) {
            if (record.mKind == QZ::Social::CoreRequestKind::kRecordRestoredPurchase && mObserver &&
                mObserver->restoreAborted()) {
                mEvents.push_back("dropped 35 " + record.mPurchase.mTransactionId);
                continue;
            }
            mSent.push_back(record);
        }
        mQueued.clear();
    }
    // The server's answer to the sent record `index`: the purchase is reported from the record's
    // own values, then the observer hears of it.
    void AnswerRecord(size_t index, bool granted) {
        const QueuedRecord record = mSent.at(index);
        if (record.mKind == QZ::Social::CoreRequestKind::kRecordPurchase) {
            mEvents.push_back("16 " + std::to_string(record.mRequestId) + " sellId=" +
                              std::to_string(record.mPurchase.mSellId) + " granted=" + (granted ? "1" : "0") +
                              " transactionId=" + record.mPurchase.mTransactionId);
        } else if (--mTotalRestored == 0) {
            mEvents.push_back("19 " + std::to_string(record.mRequestId));
        }
        if (mObserver) mObserver->transactionRecorded(record.mPurchase.mTransactionId);
    }
    void EnterBackground() { mbInBackground = true; }
    void EnterForeground() {
        mbInBackground = false;
        if (mObserver) mObserver->resumeAfterBackground();
    }

    std::vector<std::string> TakeEvents() {
        std::vector<std::string> events;
        events.swap(mEvents);
        return events;
    }

    QZ::Social::StoreCatalogue mCatalogue;
    QZ::Social::CurrentPurchase mCurrentPurchase;
    bool mbInBackground = false;
    std::optional<std::vector<std::string>> mPendingNew;
    std::optional<std::vector<std::string>> mPendingFree;
    uint64_t mFreeSpace = uint64_t(1) << 30;
    int32_t mTotalRestored = 0;
    std::vector<std::string> mLog;
    std::vector<std::string> mEvents;
    std::vector<QZ::Platform::Foundation::Value> mEventData;  // each sent event's data, in order
    std::vector<int32_t> mRemovedFromLists;
    std::vector<QueuedRecord> mQueued;
    std::vector<QueuedRecord> mSent;
    QZ::Social::MTXObserverFactory mFactory;
    QZ::Social::CatalogueHooks mCatalogueHooks;
    std::map<int32_t, QZ::Social::SocialListener> mListeners;
    std::vector<std::string> mTracking;
    int32_t mPostListener = -1;
    int32_t mLastRequestId = 100;
    std::string mDeviceId = "0123456789abcdef";
    std::string mDocumentsPath, mCachesPath;
    std::unique_ptr<QZ::Social::IMTXTransObserver> mObserver;
    // The social session's side.
    bool mbNimbusInitialized = false;
    bool mbNimbusUserSignedIn = false;
    int32_t mCacheTime = 600;
    bool mbFacebookSignedIn = false;
    bool mbFriendLeaderboardRequested = false;
    bool mbResponseInPending = false;
    std::string mRenewAuthParams;
    std::map<std::string, QZ::Platform::Foundation::Bytes> mFiles;  // "Documents/key" or "Caches/key"
    QZ::Social::QZMTX_KAPPAData* mpKappaData = nullptr;

private:
    // A text as itself, a dictionary as "key=value,...", an array as "[count]".
    static std::string Compact(const QZ::Platform::Foundation::Value& data) {
        if (data.IsString()) return data.String();
        if (data.IsArray()) return "[" + std::to_string(data.GetArray().size()) + "]";
        std::string out;
        for (const auto& [key, value] : data.GetDictionary().Entries())
            out += (out.empty() ? "" : ",") + key.ToText() + "=" + value.Describe();
        return out;
    }
};

}  // namespace QZTest
