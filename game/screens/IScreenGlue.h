#pragma once
// What the screen natives ask of the service glue, under the glue's own names. The glue context
// implements it; until one is installed the defaults below stand in: nothing is posted, logged or
// bought, no rating prompt may be asked for and the premium store has no products. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "game/IAppGlue.h"

// One product of the platform store's list as the glue keeps it.
struct StoreProduct {
    uint32_t mReceivedDay = 0;  // whole days since 2001-01-01 when the list arrived
    int32_t mSellId = 0;
    double mPrice = 0.0;
    std::string mTitle;
    std::string mDescription;
    std::string mCurrencySymbol;
    std::string mCategory;
    std::string mThumbName;  // the pack's "thumbname.txt", "none" without one
};

// The glue's product list with its count. The glue replaces the whole list when a new one arrives
// and never changes one it handed out, so a reader keeps the list it took for as long as it holds it.
struct StoreProductList {
    std::vector<StoreProduct> mProducts;
};
using StoreProductListRef = std::shared_ptr<const StoreProductList>;

// One ticker message of the social layer; the glue replaces the whole list, as the products'.
struct TickerRecord {
    int32_t mId = 0;
    std::string mText;
};
using TickerListRef = std::shared_ptr<const std::vector<TickerRecord>>;

// A friend who plays the game, as the glue's friend table keeps it: the user id (the friend's
// social id in the game), the path of the medium avatar with its id, and the display name.
struct SocialFriendRecord {
    std::string mUserId;
    std::string mAvatarPath;
    int32_t mAvatarId = 0;
    std::string mDisplayName;
};
// The friend table by the FNV-1 key of the user id; two users of one key stay two entries. The
// glue replaces the whole table, as the product list.
using SocialFriendTable = std::multimap<uint32_t, SocialFriendRecord>;
using SocialFriendTableRef = std::shared_ptr<const SocialFriendTable>;

class IScreenGlue {
public:
    virtual ~IScreenGlue() = default;

    // Telemetry: an event with two (key type, value) pairs; a null value is an empty pair.
    virtual void AppTrackEvent(int /*type*/, int /*keyType1*/, const char* /*value1*/, int /*keyType2*/,
                               const char* /*value2*/) {}

    // News posts on behalf of the signed-in social user; they return at once and post nothing
    // without one.
    virtual void AppPostNewsBestPlayerGold(const char* /*playerName*/) {}
    virtual void AppPostNewsSeasonCup(const char* /*season*/) {}
    virtual void AppPostNewsLeagueCompletion(const char* /*leagueName*/) {}
    virtual void AppPostNewsObjectiveComplete(const char* /*title*/) {}
    // True when a rating prompt may be shown now.
    virtual bool AppShouldAskForRating() { return false; }

    // The premium store: the last product list (null before one arrived), its state (1 after a
    // failed list, 0 after a good one) and its count.
    virtual StoreProductListRef AppGetStoreItemList() { return nullptr; }
    virtual int32_t AppGetStoreItemsState() { return 0; }
    virtual int32_t AppGetStoreItemCount() { return 0; }
    // Starts the platform purchase of the product with that sell id; an unknown id starts nothing.
    virtual void AppPurchaseStoreItem(int32_t /*sellId*/) {}
    virtual bool AppIsNetworkAvailable() { return false; }

    // The shell: the launch splash taken down, a social landing page kept from a launch opened,
    // the social session and interface made anew after a restart, and whether the device is newer
    // than the oldest models (false when its machine name cannot be read).
    virtual void AppRemoveSplash() {}
    virtual void AppShowPendingLandingPage() {}
    virtual void AppResetSocialSession() {}
    virtual void AppInitNimbusUI() {}
    virtual bool AppIsBetterThan3G() { return false; }

    // The social layer's interface, sign-in and the game-server login that follows it.
    virtual void AppShowNimbusUI() {}
    virtual void AppHideNimbusUI() {}
    virtual bool AppIsNimbusFullScreen() { return false; }
    virtual bool AppIsUserLoggedIn() { return false; }
    virtual bool AppIsLoginInProgress() { return false; }
    virtual bool AppIsLoginEnded() { return false; }
    // The server's no to the last automatic sign-in: its words, else its status ("HTTP 403") or
    // result code; empty when that sign-in was not refused (no answer is no refusal).
    virtual std::string AppGetSignInRefusal() { return {}; }
    virtual void AppSetLoginEnded() {}
    virtual void AppTouchAppUser() {}
    virtual void AppGetAccountInfo(GameAccountInfo* info) { *info = GameAccountInfo{}; }
    // Nanoseconds since 2001-01-01 00:00:00 UTC.
    virtual double AppGetClockNs() { return 0.0; }
    virtual void AppForceLoginScreen() {}
    virtual void AppLogoutUser() {}
    virtual void AppShowLogoMessage() {}
    virtual void AppOpenMoreGames() {}
    virtual void AppShowAddFriends() {}
    virtual bool AppAreAvatarsReady() { return false; }
    // The friends who play the game (null before a friend list arrived).
    virtual SocialFriendTableRef AppGetSocialFriends() { return nullptr; }
    // Links: 0 licence agreement, 1 privacy policy, 2 terms of service.
    virtual void AppOpenLegalPage(int32_t /*page*/) {}
    // The rating prompt's answer: 0 never, 1 later, 2 rate now.
    virtual void AppRateThisGame(int32_t /*answer*/) {}
    // Tickers: the list (null before one arrived) and its count.
    virtual TickerListRef AppGetTickers() { return nullptr; }
    virtual int32_t AppGetTickerCount() { return 0; }
    virtual void AppOpenTickerLink(int32_t /*tickerId*/) {}
    // The social layer's banner and the banner advertisement.
    virtual bool AppIsBannerVisible() { return false; }
    virtual void AppOpenBannerLink() {}
    virtual void AppDrawBanner(bool /*show*/) {}
    virtual void AppSetBannerHidden(bool /*hidden*/) {}
    // Telemetry opt-out; the events below log nothing while it is set.
    virtual void AppSetLoggingDisabled(bool /*disabled*/) {}
    virtual bool AppIsLoggingDisabled() { return false; }
    virtual void AppTrackEvent1(int /*type*/, int /*keyType*/, const char* /*value*/) {}
    virtual void AppTrackEvent0(int /*type*/) {}
};
