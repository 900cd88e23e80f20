// The game's listener of social events: the store item table, tickers, the banner, the friends
// who play the game, login progress, the social interface and logo messages, purchases.

#include <cmath>
#include <memory>

#include "core/runtime/NameHash.h"
#include "game/GameSession.h"
#include "game/GameText.h"
#include "game/screens/glue/GlueContext.h"
#include "game/screens/glue/GlueViews.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/ViewController.h"
#include "social/core/Banner.h"
#include "social/core/ISocialCore.h"
#include "social/core/IdentityRecords.h"
#include "social/core/MTXRecords.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/SocialContext.h"
#include "social/data/SocialUser.h"
#include "store/pack/PackFile.h"

namespace QZ::Glue {

using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZ::Social::SocialUser;

namespace {

// The codes the handler acts on.
enum : int32_t {
    kStoreItems = 7,
    kStoreItemsFailed = 8,
    kItemInstalled = 12,
    kPurchaseRecorded = 16,
    kPurchaseFailed = 17,
    kBanner = 21,
    kBannerFailed = 22,
    kBanners = 23,
    kBannerGone = 24,
    kTickers = 25,
    kTickersFailed = 26,
    kServerError = 36,
    kTimedOut = 37,
    kBlockingError = 65,
    kErrorCode = 99,
    kFriendListFailed = 102,
    kFriendList = 103,
    kAppUsers = 106,
    kAppUsersFailed = 107,
    kAvatars = 108,
    kAvatarsFailed = 109,
    kLoginStarted = 117,
    kLoginFinished = 118,
    kLoginFinishedOther = 119,
    kAutoLoginFailed = 120,
    kLoginFinishedLast = 121,
    kSocialUiCovers = 122,
    kSocialUiLeft = 123,
    kRegistered = 128,
    kSignedIn = 129,
    kSignedOut = 130,
    kLogoMessageShown = 131,
    kLogoMessageNotShown = 132,
    kLogoMessageClosed = 133,
    kFriendInvited = 134,
    kInvitationAccepted = 135,
    kFriendDeleted = 136,
    kInAppMessage = 137,
};

// Field widths of the tables the game's natives read, terminator included.
constexpr size_t kTitleField = 128;
constexpr size_t kDescriptionField = 256;
constexpr size_t kCurrencyField = 8;
constexpr size_t kCategoryField = 16;
constexpr size_t kThumbField = 32;
constexpr size_t kTickerField = 1024;
constexpr size_t kUserIdField = 32;
constexpr size_t kAvatarPathField = 512;
constexpr size_t kDisplayNameField = 64;

constexpr double kBannerSideLimit = 140;
// The title of the alert of a purchase that ended without a payment recorded.
constexpr const char* kPurchaseNotCompleted = "Purchase not completed";
constexpr double kRightRotation = 1.5707964;
constexpr double kLeftRotation = 4.712389;

// The text cut at the last whole UTF-8 character that fits a field of `field` bytes with its
// terminator.
std::string Fit(const std::optional<std::string>& text, size_t field) {
    if (!text) return {};
    return text->substr(0, GameText::FitUtf8(text->data(), text->size(), field - 1));
}

// The pack's thumbnail name read as ASCII: bytes up to the first NUL, "none" without the file.
std::string ThumbName(const std::optional<QZ::Platform::Foundation::Bytes>& pack) {
    const auto data = pack ? QZ::Store::GetPackFileData(*pack, "thumbname.txt") : std::nullopt;
    if (!data) return "none";
    std::string name;
    for (uint8_t byte : *data) {
        if (byte == 0 || name.size() + 1 >= kThumbField) break;
        name += byte < 0x80 ? char(byte) : '?';
    }
    return name;
}

std::shared_ptr<SocialUser> UserOf(const Value& value) { return value.As<SocialUser>(SocialUser::kClassName); }

uint32_t FriendKey(const std::string& userId) { return QZ::NameHash(userId); }

const std::string& TextOf(const std::optional<std::string>& text) {
    static const std::string empty;
    return text ? *text : empty;
}

// The path of a URL ("/..." after scheme and authority), and its "scheme://host[:port]" when it
// is an http(s) URL without user info or control characters.
struct ParsedUrl {
    std::string mPath;
    std::string mServer;
};
ParsedUrl ParseUrl(const std::string& url) {
    ParsedUrl parsed;
    const size_t scheme = url.find("://");
    if (scheme == std::string::npos) return parsed;
    const size_t authorityEnd = url.find_first_of("/?#", scheme + 3);
    const std::string authority = url.substr(scheme + 3, authorityEnd == std::string::npos ? std::string::npos
                                                                                           : authorityEnd - scheme - 3);
    if (authorityEnd != std::string::npos) {
        const size_t pathEnd = url.find_first_of("?#", authorityEnd);
        parsed.mPath = url.substr(authorityEnd, pathEnd == std::string::npos ? std::string::npos : pathEnd - authorityEnd);
    }
    std::string schemeText = url.substr(0, scheme);
    for (char& c : schemeText) c = char(std::tolower(static_cast<unsigned char>(c)));
    bool clean = (schemeText == "http" || schemeText == "https") && !authority.empty();
    for (unsigned char c : authority)
        if (c <= 0x20 || c == 0x7f || c == '@' || c == '\\') clean = false;
    if (clean) parsed.mServer = schemeText + "://" + authority;
    return parsed;
}

}  // namespace

void GlueContext::ClearStoreItems() {
    mStoreProducts.clear();
    mStoreItems.reset();
}

void GlueContext::TakeStoreProducts(const Value& data) {
    if (!data.IsArray()) {
        ClearStoreItems();
        mStoreItemsFailed = true;
        return;
    }
    mStoreProducts.clear();
    auto table = std::make_shared<StoreProductList>();
    const auto day = uint32_t(std::floor(mFoundation.Now().SinceReferenceDate() / 86400.0));
    for (const Value& entry : data.GetArray()) {
        auto product = entry.As<QZ::Social::MTXProduct>(QZ::Social::MTXProduct::kClassName);
        if (!product) continue;
        mStoreProducts.push_back(product);
        StoreProduct item;
        item.mReceivedDay = day;
        item.mSellId = product->m_iSellId;
        item.mPrice = product->m_dItemPrice;
        item.mTitle = Fit(product->m_Title, kTitleField);
        item.mDescription = Fit(product->m_Desc, kDescriptionField);
        item.mCurrencySymbol = Fit(product->m_CurrencySymbol, kCurrencyField);
        item.mCategory = Fit(product->m_Category, kCategoryField);
        item.mThumbName = ThumbName(product->m_BinPack);
        table->mProducts.push_back(std::move(item));
    }
    // Adjacent swaps of a strictly greater price until a pass swaps nothing: equal prices keep
    // the list's order.
    auto& items = table->mProducts;
    for (bool swapped = true; swapped;) {
        swapped = false;
        for (size_t i = 1; i < items.size(); ++i) {
            if (items[i - 1].mPrice > items[i].mPrice) {
                std::swap(items[i - 1], items[i]);
                swapped = true;
            }
        }
    }
    mStoreItems = std::move(table);
    mStoreItemsFailed = false;
    RaisePlatformEvent(PlatformEvent::kStoreListReady);
}

void GlueContext::AskStoreItems() {
    mStoreStarted = true;
    if (mStoreListRequest) return;
    if (!mSocial.IsMTXStoreSupported()) {
        // No list will come: the store shows its failure instead of waiting.
        mStoreItemsFailed = true;
        return;
    }
    mStoreListRequest = mSocial.GetAllStoreItems();
}

void GlueContext::AppAskStoreItemsIfMissing() {
    if (!mStoreStarted || mStoreListRequest) return;
    if (mStoreItems && !mStoreItemsFailed) return;
    AppRefreshStoreItems();
}

void GlueContext::StoreItemsFailed() {
    mStoreListRequest.reset();
    ClearStoreItems();
    mStoreItemsFailed = true;
    // A store on show hears of it: with no list it shows the failure and a way to ask again.
    RaisePlatformEvent(PlatformEvent::kStoreListReady);
}

namespace {

// Whether a purchase event is of the game's own payment (its asker is listener 0): another
// asker's (the item shop's) payment is that asker's to record and grant, never the game's.
bool IsGamesPurchase(const Value& data) {
    const Value& asker = data[QZ::Social::kPurchaseAskerKey];
    return asker.IsString() && asker.String() == "0";
}

// The text of a purchase event's member, a number as its decimal text.
std::string MemberText(const Value& data, const char* key) {
    const Value& value = data[key];
    return value.IsString() ? value.String() : value.IsNumber() ? std::to_string(value.IntValue()) : std::string();
}

}  // namespace

void GlueContext::PurchaseRecorded(const Value& data) {
    if (!IsGamesPurchase(data)) return;
    mState.purchaseInProgress = false;
    const std::string transactionId = MemberText(data, "transactionId");
    const std::string sellId = MemberText(data, "itemSellId");
    const std::string receipt = MemberText(data, "receipt");
    // The purchase is its payer's, whoever is signed in at its record's answer.
    const std::string payer = PayerOf(data);
    Dictionary purchase;
    purchase.Set("trID", Value(transactionId));
    purchase.Set("sellID", Value(sellId));
    purchase.Set("reciptBody", Value(receipt));
    purchase.Set("user", Value(payer));
    AppSavePendingTransaction(transactionId, purchase);
    const int32_t sell = data["itemSellId"].IntValue();
    const StoreProduct* item = FindStoreItem(sell);
    if (item) {
        const std::string sellText = std::to_string(sell);
        AppTrackEvent(40006, 2, sellText.c_str(), 3, item->mCategory.c_str());
        AppTrackEvent(40008, 2, sellText.c_str(), 15, "Store Menu");
    }
    // Only the payer's own game session credits it: before the game's login, or while another
    // person's session runs, the receipt waits for the payer's login, whose resubmission sends it.
    if (!IsPayersSession(payer)) return RaisePlatformEvent(PlatformEvent::kPurchaseEnded);
    mCreditingTransaction = transactionId;
    RaisePlatformEvent(PlatformEvent::kPurchaseEnded, PlatformPurchase{transactionId, receipt, sellId});
}

std::string GlueContext::PayerOf(const Value& data) {
    if (data.IsDictionary() && data.GetDictionary().Contains(QZ::Social::kPurchasePayerKey))
        return MemberText(data, QZ::Social::kPurchasePayerKey);
    // A core that names no payer records a payment under the uid signed in at its answer.
    AppRefreshSocialUser();
    return mCurrentSocialUser ? TextOf(mCurrentSocialUser->qzmobileUserId) : std::string();
}

bool GlueContext::IsPayersSession(const std::string& payer) const {
    // A purchase of no known payer is credited to nobody on a guess.
    return mGameLoggedIn && !payer.empty() && mGameSessionUid && *mGameSessionUid == payer;
}

void GlueContext::PurchaseFailed(const Value& data) {
    if (data.IsNull()) {
        mState.purchaseInProgress = false;
        return;
    }
    if (!IsGamesPurchase(data)) return;
    mState.purchaseInProgress = false;
    RaisePlatformEvent(PlatformEvent::kPurchaseEnded);
    const int32_t code = data["resultCode"].IntValue();
    if (code == -3333) return RaisePlatformEvent(PlatformEvent::kPurchaseCancelled);
    const StoreProduct* item = FindStoreItem(data["itemSellId"].IntValue());
    const std::string title = item ? item->mTitle : std::string();
    if (MemberText(data, QZ::Social::kPurchaseRecordRefusedKey) == "1") {
        // The payment was taken and is finished: the person learns that it went, why its record
        // did not, and what to quote; the next Buy pays anew. No title: the alert's whole text
        // room is the message's.
        const std::string reason = MemberText(data, QZ::Social::kPurchaseRefusalMessageKey);
        const std::string transaction = MemberText(data, QZ::Social::kPurchaseTransactionKey);
        std::string message = "The store took your payment" + (title.empty() ? "" : " for " + title) +
                              ", but the server refused its record";
        message += reason.empty() ? "." : ": " + reason + (reason.back() == '.' ? "" : ".");
        message += " Buying again pays again.";
        if (!transaction.empty()) message += " Transaction " + transaction + ".";
        return AppShowAlert("", message);
    }
    // A record that got no answer keeps its payment for the next try; any other end took nothing.
    AppShowAlert(kPurchaseNotCompleted, code == -1111 ? "Your payment is kept and will be recorded at your next try."
                                                      : (title.empty() ? "The item" : title) + " was not bought.");
}

const StoreProduct* GlueContext::FindStoreItem(int32_t sellId) const {
    if (mStoreItems)
        for (const StoreProduct& candidate : mStoreItems->mProducts)
            if (candidate.mSellId == sellId) return &candidate;
    return nullptr;
}

void GlueContext::AppPurchaseStoreItem(int32_t sellId) {
    if (!mStoreItems) return;
    const auto& items = mStoreItems->mProducts;
    for (size_t i = 0; i < items.size(); ++i) {
        if (items[i].mSellId != sellId) continue;
        mSocial.PurchaseStoreItem(sellId);
        mState.purchaseInProgress = true;
        const std::string sellText = std::to_string(sellId);
        AppTrackEvent(40003, 2, sellText.c_str(), 3, items[i].mCategory.c_str());
        AppTrackEvent(40009, 2, sellText.c_str(), 15, std::to_string(i).c_str());
        return;
    }
}

void GlueContext::TakeBanner(const std::shared_ptr<QZ::Social::Banner>& banner) {
    if (!banner || mState.bannerListIgnored || mBannerView) return;
    mBanner = banner;
    auto view = std::make_shared<QZ::Platform::UI::ImageView>();
    double width = 0;
    double height = 0;
    if (banner->m_ImgData) {
        if (auto image = QZ::Platform::UI::Image::FromData(*banner->m_ImgData)) {
            width = std::min<double>(image->Width(), kBannerSideLimit);
            height = std::min<double>(image->Height(), kBannerSideLimit);
            view->SetImage(std::move(image));
        }
    }
    view->SetFrame({{3, 140}, {width, height}});
    if (mState.bannerOrientation == 1)
        PlaceTurned(*view, kRightRotation, {{40, 3}, {height, width}});
    else if (mState.bannerOrientation == 0)
        PlaceTurned(*view, kLeftRotation, {{320 - height - 40, 480 - width - 3}, {height, width}});
    mBannerView = std::move(view);
}

void GlueContext::TakeTickers(const Value& data) {
    mTickerRecords.clear();
    mTickers.reset();
    if (!data.IsArray() || data.GetArray().empty()) return;
    auto table = std::make_shared<std::vector<TickerRecord>>();
    for (const Value& entry : data.GetArray()) {
        auto ticker = entry.As<QZ::Social::Ticker>(QZ::Social::Ticker::kClassName);
        if (!ticker) continue;
        mTickerRecords.push_back(ticker);
        table->push_back({ticker->m_iTickerId, Fit(ticker->m_Message, kTickerField)});
    }
    mTickers = std::move(table);
}

const SocialFriendRecord* GlueContext::FindFriend(const std::string& userId) const {
    if (!mSocialFriends) return nullptr;
    const auto [first, last] = mSocialFriends->equal_range(FriendKey(userId));
    for (auto it = first; it != last; ++it)
        if (it->second.mUserId == userId) return &it->second;
    return nullptr;
}

void GlueContext::AddAppUsersToFriends(const Value& data) {
    mState.avatarsReady = false;
    auto table = std::make_shared<SocialFriendTable>(mSocialFriends ? *mSocialFriends : SocialFriendTable{});
    Array keystoneIds;
    for (const Value& entry : data["userInfo"].GetArray()) {
        const auto user = UserOf(entry);
        if (!user || user->is_app_user != 2) continue;
        const std::string userId = Fit(user->qzmobileUserId, kUserIdField);
        // The same user again ends the list (two users of one key stay two).
        bool known = false;
        const auto [first, last] = table->equal_range(FriendKey(userId));
        for (auto it = first; it != last; ++it) known = known || it->second.mUserId == userId;
        if (known) break;
        SocialFriendRecord record;
        record.mUserId = userId;
        record.mDisplayName = Fit(user->displayname, kDisplayNameField);
        table->emplace(FriendKey(userId), std::move(record));
        keystoneIds.push_back(Value(TextOf(user->keystoneId)));
        mFriendsById.Set(TextOf(user->qzmobileUserId), Value(user));
    }
    mSocialFriends = std::move(table);
    RaisePlatformEvent(PlatformEvent::kFriendListReady);
    mpCore->VELD_GetAvatarsByUserIds(keystoneIds, 0);
}

void GlueContext::TakeFriendAvatars(const Value& data) {
    auto table = std::make_shared<SocialFriendTable>(mSocialFriends ? *mSocialFriends : SocialFriendTable{});
    for (const Value& entry : data["userInfo"].GetArray()) {
        const auto user = UserOf(entry);
        if (!user || !user->qzmobileUserId) continue;
        const Value& known = mFriendsById.Get(*user->qzmobileUserId);
        const auto knownUser = UserOf(known);
        if (!knownUser) continue;
        const std::string url = user->avatar ? TextOf(user->avatar->imageUrlMedium) : std::string();
        const std::string userId = Fit(knownUser->qzmobileUserId, kUserIdField);
        const auto [first, last] = table->equal_range(FriendKey(userId));
        for (auto it = first; it != last; ++it) {
            if (it->second.mUserId != userId) continue;
            const ParsedUrl parsed = ParseUrl(url);
            it->second.mAvatarPath = Fit(parsed.mPath, kAvatarPathField);
            it->second.mAvatarId = user->avatar ? user->avatar->avatarId : 0;
            if (!parsed.mServer.empty()) RaisePlatformEvent(PlatformEvent::kAvatarServer, parsed.mServer);
        }
        mFriendsById.Set(*user->qzmobileUserId, Value(user));
    }
    mSocialFriends = std::move(table);
    mState.avatarsReady = true;
    RaisePlatformEvent(PlatformEvent::kAvatarsReady);
}

void GlueContext::RemoveFriend(const Value& data) {
    const auto user = UserOf(data);
    if (!user) return;
    const std::string& latticeId = TextOf(user->qzmobileUserId);
    mFriendsById.Remove(latticeId);
    const std::string userId = Fit(user->qzmobileUserId, kUserIdField);
    if (!FindFriend(userId)) return;
    auto table = std::make_shared<SocialFriendTable>(*mSocialFriends);
    const auto [first, last] = table->equal_range(FriendKey(userId));
    for (auto it = first; it != last; ++it) {
        if (it->second.mUserId == userId) {
            table->erase(it);
            break;
        }
    }
    mSocialFriends = std::move(table);
    RaisePlatformEvent(PlatformEvent::kFriendRemoved);
}

std::string GlueContext::SignedInUid() {
    if (!mSocial.IsNimbusUserSignedIn()) return {};
    const auto user = mSocial.GetNimbusCurrentUser();
    return user ? TextOf(user->qzmobileUserId) : std::string();
}

namespace {

// What the server said in refusing a sign-in (the failed sign-in's data: a refused step's answer,
// the core's "resultCode" and "message", or the account service's "errorCode" and "errorReason"),
// or empty when no step was refused: the core marks a step without an answer -1, without words;
// a server's own -1 comes with its words (a 403 whose body says {"resultCode": -1, "userMessage"}).
std::string SignInRefusal(const Value& data) {
    if (!data.IsDictionary()) return {};
    int64_t code = 0;
    for (const char* key : {"resultCode", "errorCode"})
        if (const Value* found = data.GetDictionary().Find(key); found && !found->IsNull()) {
            code = found->LongLongValue();
            break;
        }
    if (code >= 0) return {};
    for (const char* key : {"userMessage", "message", "errorReason"})
        if (const Value* words = data.GetDictionary().Find(key); words && words->IsString() && !words->String().empty())
            return words->String();
    if (code == -1) return {};
    if (code <= -400 && code >= -599) return "HTTP " + std::to_string(-code);
    return "result code " + std::to_string(code);
}

}  // namespace

void GlueContext::FollowSocialIdentity() {
    const std::string uid = SignedInUid();
    // Another person signed in: the user the game's login and its purchases name is fetched anew.
    if (!uid.empty() && mCurrentSocialUser && TextOf(mCurrentSocialUser->qzmobileUserId) != uid) {
        mCurrentSocialUser.reset();
        mCurrentAppUser.reset();
    }
    if (mGameSessionUid && *mGameSessionUid != uid) EndGameSession();
}

void GlueContext::EndGameSession() {
    mGameSessionUid.reset();
    mGameRestarted = true;
    // The next session's login resubmits the pending purchases; the store waits on none.
    mGameLoggedIn = false;
    mCreditingTransaction.clear();
    // Whoever signs in next is welcomed back at the first Messages, as at start-up.
    mState.welcomeBackShown = false;
    mState.ratingPromptArmed = true;
    mCurrentSocialUser.reset();
    mCurrentAppUser.reset();
    ClearFriends();
    mState.newsRewardState = 0;
    mState.interstitialCountdown = mState.interstitialInterval;
    RaisePlatformEvent(PlatformEvent::kRestart);
}

bool GlueContext::CountInvitation() {
    if (!mCurrentAppUser) return false;
    mCurrentAppUser->inviteCounter += 1;
    AppSaveAppUser(*mCurrentAppUser);
    return mCurrentAppUser->inviteCounter == 3;
}

void GlueContext::AppOnSocialEvent(QZ::Social::SocialEvent event, int32_t requestId, const Value& data) {
    // Whether the event ends the list request out (an end of another request is not its end).
    const bool listEnds = mStoreListRequest && *mStoreListRequest == requestId;
    switch (int32_t(event)) {
        case kStoreItems:
            // A list under another id (a queue that mixed two askers) is a list all the same.
            if (listEnds || data.IsArray()) mStoreListRequest.reset();
            TakeStoreProducts(data);
            break;
        case kStoreItemsFailed:
            if (mStoreListRequest && !listEnds) break;
            StoreItemsFailed();
            break;
        case kItemInstalled: {
            const int32_t sellId = data["itemSellId"].IntValue();
            for (const auto& product : mStoreProducts)
                if (product->m_iSellId == sellId) AppTrackEvent1(40005, 2, std::to_string(sellId).c_str());
            break;
        }
        case kPurchaseRecorded:
            PurchaseRecorded(data);
            break;
        case kPurchaseFailed:
            PurchaseFailed(data);
            break;
        case kBanner:
            TakeBanner(data.As<QZ::Social::Banner>(QZ::Social::Banner::kClassName));
            break;
        case kBannerFailed:
        case kBannerGone:
            // A banner on screen goes with its record: nothing could take it down later.
            if (mBannerView && mState.bannerOnScreen) mBannerView->RemoveFromSuperview();
            mState.bannerOnScreen = false;
            mBanner.reset();
            mBannerView.reset();
            mState.bannerListIgnored = false;
            break;
        case kBanners:
            if (data.IsArray() && !data.GetArray().empty())
                mBanner = data.GetArray().back().As<QZ::Social::Banner>(QZ::Social::Banner::kClassName);
            break;
        case kTickers:
            TakeTickers(data);
            break;
        case kTickersFailed:
            mTickerRecords.clear();
            mTickers.reset();
            break;
        case kServerError:
        case kTimedOut:
            mSocial.IsNetworkAccessAvailable();
            if (listEnds) StoreItemsFailed();
            break;
        case kBlockingError:
            if (data.IntValue() == -8888 || data.DoubleValue() == -8888) RaisePlatformEvent(PlatformEvent::kBlockingError);
            break;
        case kErrorCode:
            if (data["errorCode"].IntValue() == 503) RaisePlatformEvent(PlatformEvent::kServerFull);
            break;
        case kFriendListFailed:
        case kAppUsersFailed:
        case kAvatarsFailed:
            mSocialFriends.reset();
            mState.avatarsReady = true;
            break;
        case kFriendList: {
            Array ids;
            for (const Value& entry : data["friendsList"].GetArray())
                if (const auto user = UserOf(entry)) ids.emplace_back(TextOf(user->qzmobileUserId));
            mpCore->VELD_IsAppUser(ids, 0);
            break;
        }
        case kAppUsers:
            AddAppUsersToFriends(data);
            break;
        case kAvatars:
            TakeFriendAvatars(data);
            break;
        case kLoginStarted:
            mSignInRefusal.clear();
            mState.socialSignInFailed = false;
            mState.socialLoginEnded = false;
            break;
        case kLoginFinished:
        case kLoginFinishedOther:
        case kLoginFinishedLast:
            mState.signedInAtLogin = mSocial.IsNimbusUserSignedIn();
            // A sign-in that worked leaves the end to the game's own login (AppSetLoginEnded).
            if (!mState.signedInAtLogin || mState.socialSignInFailed || mSocial.IsLoginInProgress())
                mState.socialLoginEnded = true;
            // The server answers again (a sign-in after a failed one): a list it failed goes again.
            AppAskStoreItemsIfMissing();
            FollowSocialIdentity();
            break;
        case kAutoLoginFailed:
            mSignInRefusal = SignInRefusal(data);
            mState.socialSignInFailed = true;
            mState.socialLoginEnded = true;
            FollowSocialIdentity();
            break;
        case kSocialUiCovers:
            mState.socialUiFullScreen = true;
            if (mState.newsRewardState == 1) {
                mState.newsRewardState = 2;
                RaisePlatformEvent(PlatformEvent::kSocialReward, std::string("news"));
            }
            RaisePlatformEvent(PlatformEvent::kSocialUiOpened);
            break;
        case kSocialUiLeft:
            mState.socialUiFullScreen = false;
            if (mState.socialUiShown) {
                AppShowNimbusUI();
            } else {
                mState.socialUiWanted = false;
                mState.socialUiShown = false;
                mpCore->HideNimbusUI();
            }
            // An empty controller presented and dismissed at once makes the game's controller
            // take the device's orientation again.
            if (mpGameViewController) {
                auto empty = std::make_shared<QZ::Platform::UI::ViewController>(mpGameViewController->App());
                mpGameViewController->PresentModalViewController(empty, false);
                mpGameViewController->DismissModalViewController(false);
            }
            break;
        case kRegistered:
            mCurrentSocialUser = mSocial.GetNimbusCurrentUser();
            break;
        case kSignedIn:
            mSignInRefusal.clear();
            mState.socialSignInFailed = false;
            FollowSocialIdentity();
            break;
        case kSignedOut:
            mSocial.ClearNimbusCache();
            // The game restarts, unless it did for this change already and has not logged in since.
            if (mGameSessionUid || !mGameRestarted) EndGameSession();
            mCurrentSocialUser.reset();
            mCurrentAppUser.reset();
            break;
        case kLogoMessageShown:
            mState.logoMessagesAllowed = false;
            if (GameSession* session = GameSession::Peek()) session->ResetLogoMessageTimer();
            if (data.IsString() && data.String() == "zizedeveruzedizev_logo_checknews") {
                if (mCurrentAppUser) {
                    mCurrentAppUser->lastNewsCheck = mFoundation.Now().SinceReferenceDate();
                    AppSaveAppUser(*mCurrentAppUser);
                }
                mState.newsRewardState = 1;
            }
            break;
        case kLogoMessageNotShown:
        case kLogoMessageClosed:
            if (!mState.interstitialOnScreen) mState.logoMessagesAllowed = true;
            if (data.IsString() && data.String() == "nimbus_logo_welcomeback") {
                TriggerGlobalLogoMessage();
                mState.logoMessagesAllowed = false;
            }
            break;
        case kFriendInvited:
            if (CountInvitation()) RaisePlatformEvent(PlatformEvent::kSocialReward, std::string("friends"));
            RaisePlatformEvent(PlatformEvent::kFriendsChanged);
            break;
        case kInvitationAccepted: {
            if (CountInvitation()) RaisePlatformEvent(PlatformEvent::kSocialReward, std::string("friends"));
            const auto user = UserOf(data);
            if (user) mpCore->VELD_IsAppUser(Array{Value(TextOf(user->qzmobileUserId))}, 0);
            RaisePlatformEvent(PlatformEvent::kFriendsChanged);
            break;
        }
        case kFriendDeleted:
            RemoveFriend(data);
            break;
        case kInAppMessage:
            AppDismissNimbusMessage();
            break;
        default:
            break;
    }
}

}  // namespace QZ::Glue
