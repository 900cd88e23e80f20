/*
 * Holds the social client's local cache (users, avatars, profiles, owned games, invites, news and
 * logo messages) and reads and writes it as one keyed archive. Caches with a time limit store
 * KappaCacheEntry objects, a value plus a time stamp: the update methods stamp them through Store,
 * and the getters read them through Valid, which drops what has grown too old.
 * getFullSocialUserWithKeystoneIds joins several of these caches into complete user copies.
 * loadFromData checks the whole archive before it changes a member, and the encrypted token goes
 * to the secret store instead of the archive.
 */
#include "social/data/QZMTX_KAPPAData.h"

#include <algorithm>
#include <set>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/archive/KeyedArchive.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/core/RegistrationMessage.h"
#include "social/core/SocialContext.h"
#include "social/data/KappaCacheEntry.h"

namespace QZ::Social {

namespace {

std::shared_ptr<KappaCacheEntry> EntryOf(const Fdn::Value& value) {
    return value.As<KappaCacheEntry>(KappaCacheEntry::kClassName);
}

// The kinds an entry's value may have in each cache of the file.
enum class Holds { kText, kNumber, kArray, kObject };

// The kind a value must have when the archive is checked. mClassName has to be set for kObject,
// because ValueFits builds a string_view from it and that needs a non-null pointer.
struct Expect {
    Holds mHolds;
    const char* mClassName = nullptr;  // for kObject
};

bool ValueFits(const Fdn::Value& value, const Expect& expect) {
    // Null fits every kind, so a key missing from the archive never makes a load fail.
    // DictionaryFits is stricter and refuses null elements.
    if (value.IsNull()) return true;
    switch (expect.mHolds) {
        case Holds::kText: return value.IsString();
        case Holds::kNumber: return value.IsNumber();
        case Holds::kArray: return value.IsArray();
        case Holds::kObject: return value.IsObject() && value.GetObject() && value.GetObject()->className() == std::string_view(expect.mClassName);
    }
    return false;
}

// Checks two layers: the value must be a KappaCacheEntry, and the data inside it must have the
// expected kind. An entry whose data is null still passes, so the getters test the kind again
// before they use it.
bool EntryFits(const Fdn::Value& value, const Expect& expect) {
    if (value.IsNull()) return true;
    const auto entry = EntryOf(value);
    return entry && ValueFits(entry->mData, expect);
}

// A dictionary whose every value is an entry holding that kind (or whose values fit directly).
bool DictionaryFits(const Fdn::Value& value, const Expect& expect, bool entries) {
    if (value.IsNull()) return true;
    if (!value.IsDictionary()) return false;
    // One bad element rejects the whole dictionary, and through loadFromData the whole archive.
    // The flag chooses whether elements are wrapped in entries with a time stamp or hold the value
    // directly.
    for (const auto& [key, element] : value.GetDictionary().Entries())
        if (element.IsNull() || !(entries ? EntryFits(element, expect) : ValueFits(element, expect))) return false;
    return true;
}

// A missing key and a value of another kind both give nullopt, so callers need no separate check
// for presence.
OptText TextAt(const Fdn::Dictionary& root, const char* key) {
    const Fdn::Value& value = root.Get(key);
    return value.IsString() ? OptText(value.String()) : std::nullopt;
}

OptDate DateAt(const Fdn::Dictionary& root, const char* key) {
    const Fdn::Value& value = root.Get(key);
    return value.IsDate() ? OptDate(value.GetDate()) : std::nullopt;
}

// Takes the dictionary out of the root read from the file (no copy).
Fdn::Dictionary DictionaryAt(Fdn::Dictionary& root, const char* key) {
    // The contents are moved out, so afterwards the dictionary in the root must not be relied on.
    // Anything that needs the complete root, such as the debug dump, has to be taken earlier.
    Fdn::Value* value = root.Find(key);
    if (!value || !value->IsDictionary()) return Fdn::Dictionary();
    return std::move(value->MutableDictionary());
}

std::shared_ptr<KappaCacheEntry> EntryAt(const Fdn::Dictionary& root, const char* key) {
    return EntryOf(root.Get(key));
}

// An absent text writes no key at all, which TextAt reads back as nullopt. That keeps "not known"
// apart from a stored text.
void PutText(Fdn::Dictionary& root, const char* key, const OptText& text) {
    if (text) root.Set(key, *text);
}

void PutDate(Fdn::Dictionary& root, const char* key, const OptDate& date) {
    if (date) root.Set(key, *date);
}

void PutEntry(Fdn::Dictionary& root, const char* key, const std::shared_ptr<KappaCacheEntry>& entry) {
    if (entry) root.Set(key, Fdn::Value(entry));
}

// Seen marks are the texts "true" and "false", not booleans, so the comparison is with a text
// value. Anything other than "false" counts as seen.
bool IsUnseen(const Fdn::Value& value) { return value == Fdn::Value("false"); }

}  // namespace

QZMTX_KAPPAData::QZMTX_KAPPAData(SocialContext& context) : mContext(context) {
    // Each call sets one bit of the mask: 1, 2, 3 and 4 contribute 2, 4, 8 and 16, together 30.
    // The order in the list has no effect.
    for (uint32_t orientation : {1u, 2u, 4u, 3u}) supportsOrientation(orientation);
}

// Stamps and age checks both take the time from the run loop's clock, so they can be compared with
// each other. Mixing in another clock would make entries expire at the wrong moment.
Fdn::Date QZMTX_KAPPAData::Now() const { return Fdn::Date::Now(mContext.GetRunLoop().GetClock()); }

bool QZMTX_KAPPAData::Expired(const KappaCacheEntry& entry, double maxAge) const {
    // An entry without a stamp never expires, unlike Fresh, which treats a missing stamp as out of
    // date.
    if (!entry.mUpdateTimeStamp) return false;
    // This is the same as age > maxAge. With maxAge 60 and a stamp of 100, the entry is still
    // valid at 160 (-60 < -60 is false) and expired at 161.
    return entry.mUpdateTimeStamp->mSince1970 - Now().mSince1970 < -maxAge;
}

// The limit itself is no longer fresh: with maxAge 60, an age of 59 passes and an age of 60 does
// not. A missing stamp is never fresh, so resetting a stamp is enough to mark data as out of date.
bool QZMTX_KAPPAData::Fresh(const OptDate& stamp, double maxAge) const {
    return stamp && Now().mSince1970 - stamp->mSince1970 < maxAge;
}

void QZMTX_KAPPAData::Debug(const std::string& line) const {
    if (auto* foundation = mContext.Foundation()) foundation->Log().Debug(line);
}

// The uid of the signed-in account, or nullopt without a user. Callers that compare it with an
// optional id must first check that it is set, since two empty optionals compare equal.
OptText QZMTX_KAPPAData::AccountUid() const {
    const auto& user = mContext.GetCoreUserInfo();
    return user ? user->m_QZUID : std::nullopt;
}

// Writes a value and renews its stamp. An existing entry object is changed in place, so whoever
// shares that entry sees the new data and stamp. If the key is missing or holds something that is
// not an entry, a new entry takes the place.
void QZMTX_KAPPAData::Store(Fdn::Dictionary& cache, const Fdn::Key& key, Fdn::Value value) {
    if (Fdn::Value* existing = cache.Find(key)) {
        if (auto entry = EntryOf(*existing)) {
            entry->mUpdateTimeStamp = Now();
            entry->mData = std::move(value);
            return;
        }
    }
    auto entry = std::make_shared<KappaCacheEntry>();
    entry->mUpdateTimeStamp = Now();
    entry->mData = std::move(value);
    cache.Set(key, Fdn::Value(entry));
}

// Looks up an entry and returns its data, or a null value when the key is missing, the element is
// not an entry, or the entry is too old. An expired entry is removed during the lookup, so this
// must not be called while iterating over the same cache.
Fdn::Value QZMTX_KAPPAData::Valid(Fdn::Dictionary& cache, const Fdn::Key& key, double maxAge) {
    const Fdn::Value* found = cache.Find(key);
    if (!found) return {};
    const auto entry = EntryOf(*found);
    if (!entry) return {};
    if (Expired(*entry, maxAge)) {
        cache.Remove(key);
        return {};
    }
    return entry->mData;
}

// The counterpart of Valid for a cache that is a single entry instead of a dictionary. An expired
// entry is released here, so the next save no longer writes it.
Fdn::Value QZMTX_KAPPAData::ValidOrDrop(std::shared_ptr<KappaCacheEntry>& entry, double maxAge) {
    if (!entry) return {};
    if (Expired(*entry, maxAge)) {
        entry.reset();
        return {};
    }
    return entry->mData;
}

void QZMTX_KAPPAData::UpdateEntry(std::shared_ptr<KappaCacheEntry>& entry, Fdn::Value value) {
    if (!entry) entry = std::make_shared<KappaCacheEntry>();
    entry->mUpdateTimeStamp = Now();
    entry->mData = std::move(value);
}

// The index order is login, auto login, UI, logo; any index above 3 is clamped to logo. The local
// array holds pointers to members, so the returned reference stays valid after the array is gone.
// The entry it refers to may be null.
const std::shared_ptr<KappaCacheEntry>& QZMTX_KAPPAData::NimbusSwitchEntry(size_t index) const {
    const std::shared_ptr<KappaCacheEntry>* entries[] = {&mNimbusLoginDisabled, &mNimbusAutoLoginDisabled,
                                                         &mNimbusUIDisabled, &mNimbusLogoDisabled};
    return *entries[std::min<size_t>(index, 3)];
}

void QZMTX_KAPPAData::supportsOrientation(uint32_t orientation) {
    // Shifting a 32-bit value by 32 or more is undefined, so larger orientations are ignored here
    // and reported as unsupported by isOrientationSupported.
    if (orientation < 32) mSupportedOrientations |= uint32_t(1) << orientation;
}

bool QZMTX_KAPPAData::isOrientationSupported(uint32_t orientation) const {
    return orientation < 32 && (mSupportedOrientations & (uint32_t(1) << orientation)) != 0;
}

// Reads the secret store on the first call only and answers from memory afterwards. The flag is
// set before the lookup, so a token that is not there is not searched for again.
OptText QZMTX_KAPPAData::encryptedToken() const {
    if (!mbTokenRead) {
        mbTokenRead = true;
        if (auto* foundation = mContext.Foundation()) {
            if (auto token = foundation->Secrets().Get(kTokenSecretKey)) mEncryptedToken = std::move(token);
        }
    }
    return mEncryptedToken;
}

void QZMTX_KAPPAData::setEncryptedToken(const OptText& token) {
    // Marks the token as read even though it was only written, because otherwise the first
    // encryptedToken() call would go to the store and could replace the value set here.
    mbTokenRead = true;
    mEncryptedToken = token;
    auto* foundation = mContext.Foundation();
    if (!foundation) return;
    // No empty secret goes to the store: the log masks every stored value.
    if (token && !token->empty())
        foundation->Secrets().Set(kTokenSecretKey, *token);
    else
        foundation->Secrets().Remove(kTokenSecretKey);
}

// --- The file ---

Fdn::Bytes QZMTX_KAPPAData::getData() {
    Fdn::Dictionary root;
    PutText(root, "qzMobileID", mQZMobileID);
    PutText(root, "keystoneId", mKeystoneId);
    root.Set("newsFeedData", mNewsFeeds);
    root.Set("newsFeedBadgeData", mNewsFeedsBadgeCounter);
    root.Set("challengesFeedData", mChallengesFeedsDisplayed);
    root.Set("challengesFeedBadgeData", mChallengesFeedsBadgeCounter);
    root.Set("invitesBadgeData", mInvitesBadgeCounter);
    // Written only when the optional is set, so "never received" survives a round trip as
    // something different from an empty dictionary.
    if (mInvitesCached) root.Set("invitesCached", *mInvitesCached);
    root.Set("basicUserInfos", mBasicUserInfos);
    root.Set("avatars", mAvatars);
    root.Set("avatarGalleries", mAvatarGalleries);
    root.Set("defaultAvatarGalleryId", mDefaultAvatarGalleryId);
    root.Set("userAvatarMap", mUserAvatarMap);
    root.Set("latticeTempestMap", mLatticeTempestMap);
    root.Set("isAppUser", mIsAppUser);
    root.Set("userProfiles", mUserProfiles);
    root.Set("profileVisibility", mProfileVisibility);
    PutDate(root, "globalLogoMessageLastUpdatedTime", mGlobalLogoMessageLastUpdatedTime);
    PutDate(root, "gameLogoMessageLastUpdatedTime", mGameLogoMessageLastUpdatedTime);
    root.Set("lastGlobalLogoMessageId", mLastGlobalLogoMessageId);
    root.Set("globalLogoMessages", mGlobalLogoMessages);
    root.Set("gameLogoMessages", mGameLogoMessages);
    root.Set("gamesInfo", mGamesInfo);
    root.Set("gamesOwned", mGamesOwned);
    PutText(root, "lastUIDBySetOwnedGame", mLastUIDBySetOwnedGame);
    PutEntry(root, "countryCache", mCountryCache);
    PutEntry(root, "registrationCountryCache", mRegistrationCountryCache);
    // A missing list means the friends are unknown, while an empty one means there are none. Only
    // the second writes a key, and loading restores the same difference.
    if (mCachedAllFriendsIds) {
        Fdn::Array ids(mCachedAllFriendsIds->begin(), mCachedAllFriendsIds->end());
        root.Set("cachedAllFriendsIds", Fdn::Value(std::move(ids)));
    }
    PutDate(root, "cachedAllFriendsIdsTimeStamp", mCachedAllFriendsIdsTimeStamp);
    PutText(root, "cachedNewsFeedLanguage", mCachedNewsFeedLanguage);
    root.Set("mustUpdateNewsFeedsLanguage", mMustUpdateNewsFeedsLanguage);
    PutText(root, "cachedLogoMessageLanguage", mCachedLogoMessageLanguage);
    PutDate(root, "newsFeedsLastReceivedTime", mNewsFeedsLastReceivedTime);
    if (mNimbusDisabledMessage) root.Set("nimbusDisabledMessage", Fdn::Value(mNimbusDisabledMessage));
    PutEntry(root, "nimbusLoginDisabled", mNimbusLoginDisabled);
    PutEntry(root, "nimbusAutoLoginDisabled", mNimbusAutoLoginDisabled);
    PutEntry(root, "nimbusUIDisabled", mNimbusUIDisabled);
    PutEntry(root, "nimbusLogoDisabled", mNimbusLogoDisabled);

    const Fdn::Value rootValue(std::move(root));
    Fdn::Result<Fdn::Bytes> archive = Fdn::ArchiveRootObject(rootValue);
    // Empty bytes are the sign of failure to save(), which then writes nothing and leaves the data
    // stored earlier in place.
    if (!archive.Ok()) archive.value.clear();
    auto* foundation = mContext.Foundation();
    // Describe() walks the whole root, so the text is built only when the debug log will take it.
    if (foundation && foundation->Log().IsDebugEnabled())
        Debug("[getData] bytes(" + std::to_string(archive.value.size()) + ") kappaData = " + rootValue.Describe());
    return std::move(archive.value);
}

bool QZMTX_KAPPAData::save() {
    // The context holds the current state of the four nimbus switches, so they are copied into
    // their entries before getData() archives those entries. load() goes the other way and hands
    // them back to the context.
    updateNimbusLoginDisabled(mContext.IsNimbusLoginDisabled());
    updateNimbusAutoLoginDisabled(mContext.IsNimbusAutoLoginDisabled());
    updateNimbusUIDisabled(mContext.IsNimbusUIDisabled());
    updateNimbusLogoDisabled(mContext.IsNimbusLogoDisabled());
    const Fdn::Bytes data = getData();
    if (!data.empty()) mContext.SaveDataForKey(data, kFileKey, true);
    return true;
}

// Reads the stored bytes, lets loadFromData fill the members, and only then passes the switches to
// the context. When the data is refused, the context is not touched.
bool QZMTX_KAPPAData::load() {
    const std::optional<Fdn::Bytes> data = mContext.LoadDataForKey(kFileKey, true);
    if (!loadFromData(data ? *data : Fdn::Bytes())) return false;
    auto restore = [](const std::shared_ptr<KappaCacheEntry>& entry, auto set) {
        // A switch that was not in the archive leaves the context's own value alone. One without a
        // stamp is passed on with a default-constructed date, together with its value.
        if (entry) set(entry->mData.BoolValue(), entry->mUpdateTimeStamp.value_or(Fdn::Date{}));
    };
    restore(mNimbusLoginDisabled, [this](bool value, Fdn::Date stamp) { mContext.SetNimbusLoginDisabled(value, stamp); });
    restore(mNimbusAutoLoginDisabled,
            [this](bool value, Fdn::Date stamp) { mContext.SetNimbusAutoLoginDisabled(value, stamp); });
    restore(mNimbusUIDisabled, [this](bool value, Fdn::Date stamp) { mContext.SetNimbusUIDisabled(value, stamp); });
    restore(mNimbusLogoDisabled, [this](bool value, Fdn::Date stamp) { mContext.SetNimbusLogoDisabled(value, stamp); });
    return true;
}

// Works in two passes: first every known key is checked, then the members are replaced. A mismatch
// found in the first pass returns false with all members unchanged, so there is never a mix of old
// and new data.
bool QZMTX_KAPPAData::loadFromData(const Fdn::Bytes& data) {
    auto* foundation = mContext.Foundation();
    // Starts out as a failure, so without a foundation, and therefore without the class registry
    // needed to rebuild objects, the load ends in the refusal below.
    Fdn::Result<Fdn::Value> read = Fdn::Result<Fdn::Value>::Fail("no registry");
    if (foundation)
        read = Fdn::UnarchiveRootObject(std::string_view(reinterpret_cast<const char*>(data.data()), data.size()),
                                        foundation->Classes());
    const Fdn::Value& rootValue = read.value;
    // Every key's kind and every record's class, before anything changes.
    bool fits = read.Ok() && (rootValue.IsNull() || rootValue.IsDictionary());
    if (fits && rootValue.IsDictionary()) {
        const Fdn::Dictionary& root = rootValue.GetDictionary();
        for (const char* key : {"qzMobileID", "encryptedToken", "keystoneId", "lastUIDBySetOwnedGame",
                                "cachedNewsFeedLanguage", "cachedLogoMessageLanguage"})
            fits = fits && (root.Get(key).IsNull() || root.Get(key).IsString());
        for (const char* key : {"newsFeedBadgeData", "challengesFeedBadgeData", "invitesBadgeData",
                                "defaultAvatarGalleryId", "lastGlobalLogoMessageId", "mustUpdateNewsFeedsLanguage"})
            fits = fits && (root.Get(key).IsNull() || root.Get(key).IsNumber());
        for (const char* key : {"globalLogoMessageLastUpdatedTime", "gameLogoMessageLastUpdatedTime",
                                "cachedAllFriendsIdsTimeStamp", "newsFeedsLastReceivedTime"})
            fits = fits && (root.Get(key).IsNull() || root.Get(key).IsDate());
        // Values stored from a bool, such as those of isAppUser, are checked as numbers too; their
        // getter tests IsNumber before it converts them back.
        const Expect text{Holds::kText}, number{Holds::kNumber};
        // The last argument of DictionaryFits must match how the cache is filled: false for
        // dictionaries that hold plain values (news, logo messages, seen marks), true for those
        // written through Store. The wrong flag would refuse every archive in which that cache is
        // not empty.
        fits = fits && DictionaryFits(root.Get("newsFeedData"), {Holds::kObject, NewsFeed_Content::kClassName}, false) &&
               DictionaryFits(root.Get("challengesFeedData"), text, false) &&
               DictionaryFits(root.Get("invitesCached"), text, false) &&
               DictionaryFits(root.Get("globalLogoMessages"), {Holds::kObject, LogoMessage::kClassName}, false) &&
               DictionaryFits(root.Get("gameLogoMessages"), {Holds::kObject, LogoMessage::kClassName}, false) &&
               DictionaryFits(root.Get("basicUserInfos"), {Holds::kObject, SocialUser::kClassName}, true) &&
               DictionaryFits(root.Get("avatars"), {Holds::kObject, IdentityAvatar::kClassName}, true) &&
               DictionaryFits(root.Get("avatarGalleries"), {Holds::kObject, IdentityAvatarGallery::kClassName}, true) &&
               DictionaryFits(root.Get("userAvatarMap"), number, true) &&
               DictionaryFits(root.Get("latticeTempestMap"), text, true) &&
               DictionaryFits(root.Get("isAppUser"), number, true) &&
               DictionaryFits(root.Get("userProfiles"), {Holds::kObject, IdentityUserProfile::kClassName}, true) &&
               DictionaryFits(root.Get("profileVisibility"), number, true) &&
               DictionaryFits(root.Get("gamesInfo"), {Holds::kObject, GameInfo::kClassName}, true) &&
               DictionaryFits(root.Get("gamesOwned"), {Holds::kArray}, true) &&
               EntryFits(root.Get("countryCache"), text) && EntryFits(root.Get("registrationCountryCache"), text) &&
               ValueFits(root.Get("nimbusDisabledMessage"), {Holds::kObject, RegistrationMessage::kClassName});
        for (const char* key : {"nimbusLoginDisabled", "nimbusAutoLoginDisabled", "nimbusUIDisabled", "nimbusLogoDisabled"})
            fits = fits && EntryFits(root.Get(key), number);
        const Fdn::Value& friends = root.Get("cachedAllFriendsIds");
        fits = fits && (friends.IsNull() || friends.IsArray());
        // The ids are read with String() during the assignments, so each one has to be a text
        // before that pass starts.
        if (fits && friends.IsArray())
            for (const Fdn::Value& id : friends.GetArray()) fits = fits && id.IsString();
    }
    if (!fits) {
        Debug("[loadFromData] Exception loading from data!");
        return false;
    }

    const bool debug = foundation && foundation->Log().IsDebugEnabled();
    // The dump is made before the assignments because DictionaryAt moves the dictionaries out of
    // the root; taken later, it would show them without their contents.
    const std::string dump = debug ? rootValue.Describe() : std::string();
    // A null or empty root counts as a successful load and changes nothing. Members keep the
    // values they had, they are not reset to defaults.
    if (rootValue.IsDictionary() && !rootValue.GetDictionary().Empty()) {
        Fdn::Dictionary& root = read.value.MutableDictionary();
        mQZMobileID = TextAt(root, "qzMobileID");
        // A token stored by an older version moves to the secret store.
        if (const OptText token = TextAt(root, "encryptedToken")) setEncryptedToken(token);
        mKeystoneId = TextAt(root, "keystoneId");
        mNewsFeeds = DictionaryAt(root, "newsFeedData");
        // The archive may hold more items than the limit allows, so the excess is dropped in one
        // pass right after the news is taken over.
        TrimNewsFeeds(kMaxNewsFeeds);
        mNewsFeedsBadgeCounter = root.Get("newsFeedBadgeData").IntValue();
        mChallengesFeedsDisplayed = DictionaryAt(root, "challengesFeedData");
        mChallengesFeedsBadgeCounter = root.Get("challengesFeedBadgeData").IntValue();
        mInvitesBadgeCounter = root.Get("invitesBadgeData").IntValue();
        // Keeps the optional unset when the key is missing, so that "no invites received yet" is
        // not turned into an empty dictionary.
        mInvitesCached = root.Get("invitesCached").IsDictionary()
                             ? std::optional<Fdn::Dictionary>(root.Get("invitesCached").GetDictionary())
                             : std::nullopt;
        mGlobalLogoMessageLastUpdatedTime = DateAt(root, "globalLogoMessageLastUpdatedTime");
        mGameLogoMessageLastUpdatedTime = DateAt(root, "gameLogoMessageLastUpdatedTime");
        mLastGlobalLogoMessageId = root.Get("lastGlobalLogoMessageId").IntValue();
        mGlobalLogoMessages = DictionaryAt(root, "globalLogoMessages");
        mGameLogoMessages = DictionaryAt(root, "gameLogoMessages");
        mBasicUserInfos = DictionaryAt(root, "basicUserInfos");
        mAvatars = DictionaryAt(root, "avatars");
        mAvatarGalleries = DictionaryAt(root, "avatarGalleries");
        mUserAvatarMap = DictionaryAt(root, "userAvatarMap");
        mLatticeTempestMap = DictionaryAt(root, "latticeTempestMap");
        mIsAppUser = DictionaryAt(root, "isAppUser");
        mUserProfiles = DictionaryAt(root, "userProfiles");
        mProfileVisibility = DictionaryAt(root, "profileVisibility");
        // Without the key the present id stays as it is, because converting a missing value would
        // put some number in the place of the member's own default.
        if (root.Contains("defaultAvatarGalleryId"))
            mDefaultAvatarGalleryId = root.Get("defaultAvatarGalleryId").IntValue();
        mGamesInfo = DictionaryAt(root, "gamesInfo");
        mGamesOwned = DictionaryAt(root, "gamesOwned");
        mLastUIDBySetOwnedGame = TextAt(root, "lastUIDBySetOwnedGame");
        mCountryCache = EntryAt(root, "countryCache");
        mRegistrationCountryCache = EntryAt(root, "registrationCountryCache");
        // Reset first, since the list is filled by appending and a second load would otherwise add
        // to the ids of the first.
        mCachedAllFriendsIds.reset();
        if (root.Get("cachedAllFriendsIds").IsArray()) {
            mCachedAllFriendsIds.emplace();
            for (const Fdn::Value& id : root.Get("cachedAllFriendsIds").GetArray())
                mCachedAllFriendsIds->push_back(id.String());
        }
        mCachedAllFriendsIdsTimeStamp = DateAt(root, "cachedAllFriendsIdsTimeStamp");
        if (root.Contains("mustUpdateNewsFeedsLanguage"))
            mMustUpdateNewsFeedsLanguage = root.Get("mustUpdateNewsFeedsLanguage").BoolValue();
        mCachedNewsFeedLanguage = TextAt(root, "cachedNewsFeedLanguage");
        mCachedLogoMessageLanguage = TextAt(root, "cachedLogoMessageLanguage");
        mNewsFeedsLastReceivedTime = DateAt(root, "newsFeedsLastReceivedTime");
        mNimbusDisabledMessage = root.Get("nimbusDisabledMessage").As<RegistrationMessage>(RegistrationMessage::kClassName);
        mNimbusLoginDisabled = EntryAt(root, "nimbusLoginDisabled");
        mNimbusAutoLoginDisabled = EntryAt(root, "nimbusAutoLoginDisabled");
        mNimbusUIDisabled = EntryAt(root, "nimbusUIDisabled");
        mNimbusLogoDisabled = EntryAt(root, "nimbusLogoDisabled");
    }
    if (debug) Debug("[loadFromData] bytes(" + std::to_string(data.size()) + ") kappaData = " + dump);
    return true;
}

// Removes the stored file and the token as well as the cached content in memory. The country
// entries, the nimbus switches and the user's own ids are not reset here, so they can be written
// again by a later save().
bool QZMTX_KAPPAData::clear() {
    mContext.DeleteDataForKey(kFileKey, true);
    setEncryptedToken(std::string());
    mCachedAllFriendsIds.reset();
    mCachedAllFriendsIdsTimeStamp.reset();
    mAvatarGalleries.Clear();
    mDefaultAvatarGalleryId = -1;
    for (Fdn::Dictionary* cache : {&mBasicUserInfos, &mAvatars, &mUserAvatarMap, &mLatticeTempestMap, &mIsAppUser,
                                   &mUserProfiles, &mProfileVisibility})
        cache->Clear();
    clearNewsFeeds();
    mChallengesFeedsDisplayed.Clear();
    mChallengesFeedsBadgeCounter = 0;
    // Empties the dictionary but keeps the optional set, so from here on the state is "no invites"
    // and not "never received".
    if (mInvitesCached) mInvitesCached->Clear();
    mInvitesBadgeCounter = 0;
    mInviterAcceptedOrDeclined.reset();
    mGlobalLogoMessageLastUpdatedTime.reset();
    mGameLogoMessageLastUpdatedTime.reset();
    mLastGlobalLogoMessageId = -1;
    for (Fdn::Dictionary* cache : {&mGlobalLogoMessages, &mGameLogoMessages, &mGamesInfo, &mGamesOwned}) cache->Clear();
    clearSentInvites();
    clearReceivedInvites();
    return true;
}

// Drops what belongs to the session's users: friends, user records, avatar choices, app-user
// marks, profiles, visibility and owned games. Avatars, galleries, the lattice to tempest map,
// game records and news stay cached, and the stored file is not deleted.
bool QZMTX_KAPPAData::clearSessionCache() {
    clearCachedAllFriendsIds();
    for (Fdn::Dictionary* cache :
         {&mBasicUserInfos, &mUserAvatarMap, &mIsAppUser, &mUserProfiles, &mProfileVisibility, &mGamesOwned})
        cache->Clear();
    clearSentInvites();
    clearReceivedInvites();
    return true;
}

// --- Users, avatars, id maps, profiles, games, invites, country ---

void QZMTX_KAPPAData::updateBasicUserInfoWithSocialUsers(const Fdn::Array& users) {
    const OptText uid = AccountUid();
    for (const Fdn::Value& element : users) {
        const auto user = element.As<SocialUser>(SocialUser::kClassName);
        if (!user) {
            Debug("Attempt to add non-SocialUser to BasicUserInfo cache!");
            continue;
        }
        if (!user->keystoneId) continue;
        // Stores a clone, so later changes to the caller's object do not reach the cache.
        Store(mBasicUserInfos, *user->keystoneId, Fdn::Value(user->clone()));
        // The uid must be set before the comparison; without that test, a user with no
        // qzmobileUserId would equal a missing uid and be taken for the signed-in user.
        if (uid && user->qzmobileUserId == uid) mKeystoneId = user->keystoneId;
    }
}

void QZMTX_KAPPAData::updateKeystoneIdFromLatticeId(const std::string& latticeId) {
    // The cache is keyed by keystone id, so finding a lattice id means looking through all
    // records. The first match wins, and without a match mKeystoneId keeps its value.
    for (const auto& [key, element] : mBasicUserInfos.Entries()) {
        const auto entry = EntryOf(element);
        const auto user = entry ? entry->mData.As<SocialUser>(SocialUser::kClassName) : nullptr;
        if (user && user->qzmobileUserId == latticeId) {
            mKeystoneId = user->keystoneId;
            return;
        }
    }
}

void QZMTX_KAPPAData::clearBasicUserInfosExceptCurrentUser() {
    // The signed-in user is the cached entry of the account's uid.
    Fdn::Value current;
    const OptText uid = AccountUid();
    for (const auto& [key, element] : mBasicUserInfos.Entries()) {
        const auto entry = EntryOf(element);
        const auto user = entry ? entry->mData.As<SocialUser>(SocialUser::kClassName) : nullptr;
        // Holding the user in a local value keeps the record alive through the Clear() that
        // follows.
        if (uid && user && user->qzmobileUserId == uid) current = Fdn::Value(user);
    }
    mBasicUserInfos.Clear();
    // Goes back in through the normal update path, so the record gets a new stamp and mKeystoneId
    // is set again.
    if (!current.IsNull()) updateBasicUserInfoWithSocialUsers(Fdn::Array{current});
}

void QZMTX_KAPPAData::updateAvatarCache(const std::shared_ptr<IdentityAvatar>& avatar) {
    // The avatar is cloned before it is stored, whereas galleries, profiles and games are stored
    // as the same object the caller passed. Changing one of those after the call may therefore
    // change what the cache returns.
    if (avatar) Store(mAvatars, avatar->avatarId, Fdn::Value(avatar->clone()));
}

void QZMTX_KAPPAData::updateAvatarCacheWithAvatarArray(const std::vector<std::shared_ptr<IdentityAvatar>>& avatars) {
    for (const auto& avatar : avatars) updateAvatarCache(avatar);
}

void QZMTX_KAPPAData::addGalleryToAvatarGalleryCache(const std::shared_ptr<IdentityAvatarGallery>& gallery) {
    if (gallery) Store(mAvatarGalleries, gallery->galleryId, Fdn::Value(gallery));
}

void QZMTX_KAPPAData::setDefaultAvatarGallery(const std::shared_ptr<IdentityAvatarGallery>& gallery) {
    if (!gallery) return;
    mDefaultAvatarGalleryId = gallery->galleryId;
    addGalleryToAvatarGalleryCache(gallery);
}

// Links a user to an avatar id only. The avatar itself has to be cached separately with
// updateAvatarCache, otherwise getAvatar finds nothing for the mapped id.
void QZMTX_KAPPAData::updateUserAvatarMapWithKeystoneId(const OptText& keystoneId, int32_t avatarId) {
    if (keystoneId) Store(mUserAvatarMap, *keystoneId, Fdn::Value(avatarId));
}

void QZMTX_KAPPAData::updateUserAvatarMapWithArray(const Fdn::Array& pairs) {
    for (const Fdn::Value& pair : pairs) {
        const auto avatar = pair["avatar"].As<IdentityAvatar>(IdentityAvatar::kClassName);
        if (avatar && pair["keystoneId"].IsString())
            updateUserAvatarMapWithKeystoneId(pair["keystoneId"].String(), avatar->avatarId);
    }
}

void QZMTX_KAPPAData::updateLatticeIdTempestIdMap(const OptText& latticeId, const OptText& tempestId) {
    if (latticeId && tempestId) Store(mLatticeTempestMap, *latticeId, Fdn::Value(*tempestId));
}

void QZMTX_KAPPAData::updateLatticeIdTempestIdMapWithArray(const Fdn::Array& pairs) {
    for (const Fdn::Value& pair : pairs)
        updateLatticeIdTempestIdMap(TextOfValue(pair["latticeId"]), TextOfValue(pair["tempestId"]));
}

void QZMTX_KAPPAData::updateIsAppUserCacheWithLatticeId(const OptText& latticeId, bool isAppUser) {
    if (latticeId) Store(mIsAppUser, *latticeId, Fdn::Value(isAppUser));
}

void QZMTX_KAPPAData::updateIsAppUserCacheWithAppUserLatticeIds(const TextList& appUsers,
                                                               const TextList& notAppUsers) {
    for (const std::string& id : appUsers) updateIsAppUserCacheWithLatticeId(id, true);
    for (const std::string& id : notAppUsers) updateIsAppUserCacheWithLatticeId(id, false);
}

void QZMTX_KAPPAData::updateUserProfileCache(const OptText& keystoneId,
                                             const std::shared_ptr<IdentityUserProfile>& profile) {
    if (keystoneId && profile) Store(mUserProfiles, *keystoneId, Fdn::Value(profile));
}

void QZMTX_KAPPAData::updateProfileVisibilityCacheWithKeystoneId(const OptText& keystoneId, const Fdn::Value& visible) {
    // Refuses anything but a number, which is what the getter and the archive check expect to
    // find.
    if (keystoneId && visible.IsNumber()) Store(mProfileVisibility, *keystoneId, visible);
}

void QZMTX_KAPPAData::updateGamesOwned(const OptText& latticeId, const std::optional<std::vector<int64_t>>& sellIds) {
    // An absent list means the answer is unknown and leaves the cache alone. An empty list is
    // stored and means the user owns no games.
    if (!latticeId || !sellIds) return;
    Fdn::Array unique;
    std::set<int64_t> seen;
    for (int64_t id : *sellIds)
        if (seen.insert(id).second) unique.emplace_back(id);
    Store(mGamesOwned, *latticeId, Fdn::Value(std::move(unique)));
}

void QZMTX_KAPPAData::updateGamesOwnedWithArray(const Fdn::Dictionary& lists) {
    const Fdn::Dictionary snapshot = lists;
    for (const auto& [key, list] : snapshot.Entries()) {
        if (!list.IsArray()) continue;
        std::vector<int64_t> ids;
        for (const Fdn::Value& id : list.GetArray()) ids.push_back(id.LongLongValue());
        updateGamesOwned(key.ToText(), ids);
    }
}

void QZMTX_KAPPAData::updateGameInfo(const std::shared_ptr<GameInfo>& game) {
    if (game) Store(mGamesInfo, game->m_sellId, Fdn::Value(game));
}

void QZMTX_KAPPAData::updateGameInfoWithDictionary(const Fdn::Dictionary& games) {
    const Fdn::Dictionary snapshot = games;
    for (const auto& [key, game] : snapshot.Entries()) updateGameInfo(game.As<GameInfo>(GameInfo::kClassName));
}

// Stamps the list even when it is nullopt, so isFriendListStale() reports it as current until
// kFriendListAge has passed.
void QZMTX_KAPPAData::setCachedAllFriendsIds(std::optional<TextList> ids) {
    mCachedAllFriendsIds = std::move(ids);
    mCachedAllFriendsIdsTimeStamp = Now();
}

void QZMTX_KAPPAData::keepCachedAllFriendsIdsUnread(TextList ids) {
    mCachedAllFriendsIds = std::move(ids);
    mCachedAllFriendsIdsTimeStamp.reset();  // stale: the next read goes to the server
}

// Both countries start from the same value, but each has its own entry because the getters apply
// different age limits and can drop one while the other lives on.
void QZMTX_KAPPAData::updateCountryCache(const std::string& country) {
    UpdateEntry(mCountryCache, Fdn::Value(country));
    UpdateEntry(mRegistrationCountryCache, Fdn::Value(country));
}

// Returns the records found, in the order of the ids. Missing and expired ones are left out, so
// the result can be shorter than the input and positions need not match. A repeated id gives the
// same record again.
std::vector<std::shared_ptr<SocialUser>> QZMTX_KAPPAData::getBasicUserInfoWithKeystoneIds(const TextList& keystoneIds) {
    std::vector<std::shared_ptr<SocialUser>> users;
    for (const std::string& id : keystoneIds) {
        const Fdn::Value* found = mBasicUserInfos.Find(id);
        const auto entry = found ? EntryOf(*found) : nullptr;
        if (!entry) continue;
        // The signed-in user's own record is returned however old it is, so it does not vanish
        // from the cache through ageing.
        if (Expired(*entry, kBasicUserInfoAge) && !(mKeystoneId && *mKeystoneId == id)) {
            mBasicUserInfos.Remove(id);
            continue;
        }
        if (auto user = entry->mData.As<SocialUser>(SocialUser::kClassName)) users.push_back(std::move(user));
    }
    return users;
}

// First collects the matching keystone ids, then reads them through the other getter. The two
// steps are needed because that getter removes expired records, which must not happen while the
// cache is being walked. Results come in cache order, not in the order of the ids asked for.
std::vector<std::shared_ptr<SocialUser>> QZMTX_KAPPAData::getBasicUserInfoWithLatticeIds(const TextList& latticeIds) {
    TextList keystoneIds;
    for (const auto& [key, element] : mBasicUserInfos.Entries()) {
        const auto entry = EntryOf(element);
        const auto user = entry ? entry->mData.As<SocialUser>(SocialUser::kClassName) : nullptr;
        // An id whose number is 0 stands for no real user and is never matched, even if the caller
        // asks for it.
        if (!user || !user->qzmobileUserId || Fdn::IntValueOf(*user->qzmobileUserId) == 0) continue;
        if (std::find(latticeIds.begin(), latticeIds.end(), *user->qzmobileUserId) != latticeIds.end())
            keystoneIds.push_back(key.ToText());
    }
    return getBasicUserInfoWithKeystoneIds(keystoneIds);
}

std::shared_ptr<IdentityAvatar> QZMTX_KAPPAData::getAvatar(int32_t avatarId) {
    return Valid(mAvatars, avatarId, kAvatarAge).As<IdentityAvatar>(IdentityAvatar::kClassName);
}

std::shared_ptr<IdentityAvatarGallery> QZMTX_KAPPAData::getAvatarGallery(int32_t galleryId) {
    return Valid(mAvatarGalleries, galleryId, kAvatarGalleryAge)
        .As<IdentityAvatarGallery>(IdentityAvatarGallery::kClassName);
}

// nullopt means the mapping is not cached or has expired. It must not be read as an avatar id of
// 0.
std::optional<int32_t> QZMTX_KAPPAData::getUserAvatarMapping(const std::string& keystoneId) {
    const Fdn::Value value = Valid(mUserAvatarMap, keystoneId, kUserAvatarMapAge);
    if (!value.IsNumber()) return std::nullopt;
    return value.IntValue();
}

std::shared_ptr<IdentityUserProfile> QZMTX_KAPPAData::getUserProfile(const std::string& keystoneId) {
    return Valid(mUserProfiles, keystoneId, kUserProfileAge).As<IdentityUserProfile>(IdentityUserProfile::kClassName);
}

std::shared_ptr<GameInfo> QZMTX_KAPPAData::getGameInfo(int32_t sellId) {
    return Valid(mGamesInfo, sellId, kGameInfoAge).As<GameInfo>(GameInfo::kClassName);
}

OptText QZMTX_KAPPAData::getLatticeIdTempestIdMapping(const std::string& latticeId) {
    // The id "0" is answered without the cache; getIsAppUserWithLatticeId and getGamesOwned treat
    // it in the same way, as not an app user and as owning no games.
    if (latticeId == "0") return std::string("0");
    const Fdn::Value value = Valid(mLatticeTempestMap, latticeId, kLatticeTempestAge);
    return value.IsString() ? OptText(value.String()) : std::nullopt;
}

// Has three outcomes: true, false, or nullopt when nothing valid is cached. The signed-in account
// is an app user by definition, so its answer does not depend on a cached mark.
std::optional<bool> QZMTX_KAPPAData::getIsAppUserWithLatticeId(const std::string& latticeId) {
    if (latticeId == "0") return false;
    if (AccountUid() == latticeId) return true;
    const Fdn::Value value = Valid(mIsAppUser, latticeId, kIsAppUserAge);
    if (!value.IsNumber()) return std::nullopt;
    return value.BoolValue();
}

std::optional<int64_t> QZMTX_KAPPAData::getProfileVisibilityWithKeystoneId(const std::string& keystoneId) {
    // The user's own profile counts as visible (1) whatever the visibility cache says. This needs
    // the own record in the user cache; without it, the lookup goes on like for any other user.
    if (mKeystoneId) {
        const auto own = getBasicUserInfoWithKeystoneIds({*mKeystoneId});
        if (own.size() == 1 && own[0]->keystoneId == keystoneId) return 1;
    }
    const Fdn::Value value = Valid(mProfileVisibility, keystoneId, kProfileVisibilityAge);
    if (!value.IsNumber()) return std::nullopt;
    return value.LongLongValue();
}

std::optional<std::vector<int64_t>> QZMTX_KAPPAData::getGamesOwned(const std::string& latticeId) {
    if (latticeId == "0") return std::vector<int64_t>();
    const Fdn::Value value = Valid(mGamesOwned, latticeId, kGamesOwnedAge);
    if (!value.IsArray()) return std::nullopt;
    std::vector<int64_t> ids;
    for (const Fdn::Value& id : value.GetArray()) ids.push_back(id.LongLongValue());
    return ids;
}

bool QZMTX_KAPPAData::isFriendListStale() const {
    // Without a stamp the list is stale, which keepCachedAllFriendsIdsUnread relies on. An age of
    // exactly kFriendListAge is still accepted.
    return !mCachedAllFriendsIdsTimeStamp || Now().mSince1970 - mCachedAllFriendsIdsTimeStamp->mSince1970 > kFriendListAge;
}

// Ignores the age of the list, so callers that need current friends ask isFriendListStale() first.
// An unknown list answers false, the same as a list without the id.
bool QZMTX_KAPPAData::isIdInFriendsList(const std::string& keystoneId) const {
    return mCachedAllFriendsIds &&
           std::find(mCachedAllFriendsIds->begin(), mCachedAllFriendsIds->end(), keystoneId) != mCachedAllFriendsIds->end();
}

OptText QZMTX_KAPPAData::getCountry() {
    const Fdn::Value value = ValidOrDrop(mCountryCache, kCountryAge);
    return value.IsString() ? OptText(value.String()) : std::nullopt;
}

OptText QZMTX_KAPPAData::getRegistrationCountry() {
    const Fdn::Value value = ValidOrDrop(mRegistrationCountryCache, kRegistrationCountryAge);
    return value.IsString() ? OptText(value.String()) : std::nullopt;
}

// Sent and received invites go together with the friend list, so every caller that drops the
// friends drops these as well.
void QZMTX_KAPPAData::clearCachedAllFriendsIds() {
    mCachedAllFriendsIds.reset();
    mCachedAllFriendsIdsTimeStamp.reset();
    clearSentInvites();
    clearReceivedInvites();
}

// Collects the cached users for both id lists, adds a bare user for each id that has no record,
// removes duplicates, sorts by name, and then fills copies from the other caches. Every requested
// id is thus represented in the result, though a user reached by two ids appears once.
std::vector<std::shared_ptr<SocialUser>> QZMTX_KAPPAData::getFullSocialUserWithKeystoneIds(
    const std::optional<TextList>& keystoneIds, const std::optional<TextList>& latticeIds) {
    const TextList noIds;
    const TextList& byKeystone = keystoneIds ? *keystoneIds : noIds;
    const TextList& byLattice = latticeIds ? *latticeIds : noIds;

    std::vector<std::shared_ptr<SocialUser>> found;
    std::set<std::string> keystoneFound, latticeFound;
    for (auto& user : getBasicUserInfoWithKeystoneIds(byKeystone)) {
        if (user->keystoneId) keystoneFound.insert(*user->keystoneId);
        found.push_back(std::move(user));
    }
    for (auto& user : getBasicUserInfoWithLatticeIds(byLattice)) {
        if (user->qzmobileUserId) latticeFound.insert(*user->qzmobileUserId);
        found.push_back(std::move(user));
    }
    for (const std::string& id : byKeystone) {
        // insert() fails both for ids that had a record and for ids already handled in this loop,
        // so a repeated unknown id yields a single bare user.
        if (!keystoneFound.insert(id).second) continue;
        auto user = std::make_shared<SocialUser>();
        user->keystoneId = id;
        found.push_back(std::move(user));
    }
    for (const std::string& id : byLattice) {
        if (!latticeFound.insert(id).second) continue;
        auto user = std::make_shared<SocialUser>();
        user->qzmobileUserId = id;
        found.push_back(std::move(user));
    }
    // One result per cached object, however many ids reached it.
    std::vector<std::shared_ptr<SocialUser>> users;
    // Compares addresses, not ids: a user asked for by keystone id and by lattice id is the same
    // cached object and is kept once. Two bare users made from different ids remain separate.
    std::set<const SocialUser*> seen;
    for (auto& user : found)
        if (seen.insert(user.get()).second) users.push_back(std::move(user));
    std::stable_sort(users.begin(), users.end(), [](const auto& a, const auto& b) {
        // Users without a display name come first. When both lack one the result must be false,
        // since the sort needs a strict order; the stable sort then leaves them in the order they
        // were found.
        if (!a->displayname || !b->displayname) return !a->displayname && b->displayname;
        return *a->displayname < *b->displayname;
    });

    std::vector<std::shared_ptr<SocialUser>> result;
    for (const auto& user : users) {
        // Works on a clone, so the friend, app-user and profile fields set below do not leak into
        // the cached record.
        auto copy = std::static_pointer_cast<SocialUser>(user->clone());
        const std::string keystoneId = copy->keystoneId.value_or("");
        const std::string latticeId = copy->qzmobileUserId.value_or("");
        // 2 marks a friend and 1 a user who is not in the friends list.
        copy->is_friend = isIdInFriendsList(keystoneId) ? 2 : 1;
        if (const auto avatarId = getUserAvatarMapping(keystoneId))
            if (auto avatar = getAvatar(*avatarId)) copy->avatar = std::move(avatar);
        copy->tempestUserId = getLatticeIdTempestIdMapping(latticeId);
        const auto appUser = getIsAppUserWithLatticeId(latticeId);
        // 0 means not known, 1 not an app user, 2 an app user. Collapsing the first two would lose
        // the difference between a missing answer and a negative one.
        copy->is_app_user = !appUser ? 0 : *appUser ? 2 : 1;
        // Visibility 1 uses the cached profile, if there is one. Any other known value gets a
        // blank profile, so a cached one is not shown. With unknown visibility the profile that
        // came with the clone stays.
        if (const auto visible = getProfileVisibilityWithKeystoneId(keystoneId)) {
            auto profile = *visible == 1 ? getUserProfile(keystoneId)
                                         : IdentityUserProfile::initBlankValuesWithKeystoneId(copy->keystoneId);
            if (profile) copy->setProfile(std::move(profile));
        }
        // The list is replaced only when ownership is known. Games whose record is missing or
        // expired are logged and left out, so the result can hold fewer games than the user owns.
        if (const auto owned = getGamesOwned(latticeId)) {
            GameList games;
            for (int64_t sellId : *owned) {
                if (auto game = getGameInfo(int32_t(sellId)))
                    games.push_back(std::move(game));
                else
                    Debug("Error, user has ownedGame (sellId:" + std::to_string(sellId) + ") but gameInfo not retrieved!");
            }
            copy->gamesOwned = std::move(games);
        }
        result.push_back(std::move(copy));
    }
    return result;
}

// --- News, badges, logo messages ---

void QZMTX_KAPPAData::checkNewsFeedsCacheOverLimit() {
    // Called before one new item is added, so it leaves room for exactly that one. If the limit
    // were 3 and 3 items were held, it would trim to 2 and the insert would bring the cache back
    // to 3.
    if (mNewsFeeds.Size() >= kMaxNewsFeeds) TrimNewsFeeds(kMaxNewsFeeds - 1);
}

void QZMTX_KAPPAData::TrimNewsFeeds(size_t keep) {
    const std::vector<Fdn::Dictionary::Entry>& entries = mNewsFeeds.Entries();
    // Also guarantees that drop below is at least 1, without which drop - 1 would wrap around.
    if (entries.size() <= keep) return;
    // The smallest ids go, the earlier of equal ones first: what evicting one at a time would
    // leave, in one pass, however many a file brought. Ids compare as 64-bit numbers, so ids
    // past 32 bits still leave room.
    std::vector<std::pair<int64_t, size_t>> order;
    order.reserve(entries.size());
    for (size_t i = 0; i < entries.size(); ++i) order.emplace_back(Fdn::LongLongValueOf(entries[i].first.ToText()), i);
    const size_t drop = entries.size() - keep;
    // Puts the drop smallest pairs in front without sorting the rest; equal ids are ordered by
    // position. For ids 5, 3, 9, 3 and keep 2, the pairs (3,1) and (3,3) come first and are
    // dropped, leaving 5 and 9.
    std::nth_element(order.begin(), order.begin() + std::ptrdiff_t(drop - 1), order.end());
    std::vector<bool> dropped(entries.size());
    for (size_t i = 0; i < drop; ++i) dropped[order[i].second] = true;
    // Builds a new dictionary in the old order. The entries reference points into mNewsFeeds, so
    // the member may only be replaced once the loop has finished.
    Fdn::Dictionary kept;
    for (size_t i = 0; i < entries.size(); ++i)
        if (!dropped[i]) kept.Set(entries[i].first, entries[i].second);
    mNewsFeeds = std::move(kept);
}

// Merges a received list. With item 10 cached and 10 and 11 received, 10 is skipped, 11 is added
// and the badge becomes 1. If the language has to change, 10 is replaced as well, but the badge is
// still 1 because only new ids are counted.
void QZMTX_KAPPAData::updateNewsFeeds(const NewsFeed& list) {
    int32_t fresh = 0;
    const bool wasEmpty = mNewsFeeds.Empty();
    for (const auto& item : list.m_newsFeed) {
        if (!item || !item->m_newsFeedId) continue;
        const std::string& id = *item->m_newsFeedId;
        const bool present = mNewsFeeds.Contains(id);
        if (!present) ++fresh;
        if (!wasEmpty && present && !mMustUpdateNewsFeedsLanguage) continue;
        // Room is made only for new ids; replacing an existing one does not make the cache larger,
        // and trimming then could evict an item needlessly.
        if (!present) checkNewsFeedsCacheOverLimit();
        mNewsFeeds.Set(id, Fdn::Value(item));
    }
    // Cleared only after the loop, which reads it for every item that is already cached.
    mMustUpdateNewsFeedsLanguage = false;
    const auto& user = mContext.GetCoreUserInfo();
    mCachedNewsFeedLanguage = user && user->m_LangCode ? *user->m_LangCode : std::string("en");
    // On a first fill the badge takes the length of the received list. Later updates set it to the
    // number of new ids, replacing the old count and not adding to it.
    mNewsFeedsBadgeCounter = wasEmpty ? int32_t(list.m_newsFeed.size()) : fresh;
    mNewsFeedsLastReceivedTime = Now();
}

std::vector<std::shared_ptr<NewsFeed_Content>> QZMTX_KAPPAData::SortedNewsFeeds() const {
    std::vector<std::shared_ptr<NewsFeed_Content>> items;
    for (const auto& [key, item] : mNewsFeeds.Entries())
        if (auto content = item.As<NewsFeed_Content>(NewsFeed_Content::kClassName)) items.push_back(std::move(content));
    // Sorting 0 puts the largest id first, compared as a number, so "10" ranks above "9". Any
    // other value puts the newest creation date first.
    if (mFeedSorting == 0) {
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            return Fdn::LongLongValueOf(a->m_newsFeedId.value_or("")) > Fdn::LongLongValueOf(b->m_newsFeedId.value_or(""));
        });
    } else {
        std::stable_sort(items.begin(), items.end(), [](const auto& a, const auto& b) {
            // Items without a date get a value below any real time and so end up last.
            const double x = a->m_createdDate ? a->m_createdDate->mSince1970 : -1e300;
            const double y = b->m_createdDate ? b->m_createdDate->mSince1970 : -1e300;
            return x > y;
        });
    }
    return items;
}

// Returns the current page of the sorted items. With 45 items and a page size of 20, page 1 covers
// positions 20 to 39, page 2 the last 5, and page 3 starts at 60 and is empty.
std::vector<std::shared_ptr<NewsFeed_Content>> QZMTX_KAPPAData::getNewsFeeds() const {
    std::vector<std::shared_ptr<NewsFeed_Content>> items = SortedNewsFeeds();
    if (mFeedPageNum < 0 || mFeedPageSize <= 0) return {};
    const size_t start = size_t(mFeedPageNum) * size_t(mFeedPageSize);
    if (start >= items.size()) return {};
    const size_t end = std::min(items.size(), start + size_t(mFeedPageSize));
    return {items.begin() + std::ptrdiff_t(start), items.begin() + std::ptrdiff_t(end)};
}

void QZMTX_KAPPAData::setUserFeedsPaginationNum(int32_t page, int32_t size, int32_t sorting) {
    mFeedPageNum = page;
    mFeedPageSize = size;
    // Every sorting other than 0 is stored as 1, so SortedNewsFeeds has just two cases to handle.
    mFeedSorting = sorting == 0 ? 0 : 1;
}

void QZMTX_KAPPAData::deleteNewsFeed(const std::string& newsId) {
    // The badge goes down only if an item was really removed, so deleting an unknown id does not
    // change the count.
    if (mNewsFeeds.Remove(newsId)) decNewsFeedsBadgeCounter();
}

void QZMTX_KAPPAData::deleteNewsFeedsFromUser(const OptText& latticeId) {
    // Without this test, a missing id would equal the missing owner of items that have none and
    // delete them all.
    if (!latticeId) return;
    // Keys are collected first because removing items inside the loop would change the entries
    // being walked.
    std::vector<Fdn::Key> gone;
    for (const auto& [key, item] : mNewsFeeds.Entries()) {
        const auto content = item.As<NewsFeed_Content>(NewsFeed_Content::kClassName);
        if (content && content->m_owner == latticeId) gone.push_back(key);
    }
    for (const Fdn::Key& key : gone) {
        mNewsFeeds.Remove(key);
        decNewsFeedsBadgeCounter();
    }
}

// Starts with every news owner as a candidate, strikes out those known to be friends, and deletes
// the news of the rest. An owner is struck out only through a cached user record whose keystone id
// is in the friends list, so both caches should be filled before this runs.
void QZMTX_KAPPAData::deleteNewsFeedsFromRemovedFriends() {
    TextList owners;
    for (const auto& [key, item] : mNewsFeeds.Entries()) {
        const auto content = item.As<NewsFeed_Content>(NewsFeed_Content::kClassName);
        if (!content || !content->m_owner) continue;
        const int64_t number = Fdn::LongLongValueOf(*content->m_owner);
        // Owners 0 and -1 are not treated as users, so their news is kept whatever the friends
        // list holds.
        if (number == 0 || number == -1) continue;
        if (std::find(owners.begin(), owners.end(), *content->m_owner) == owners.end()) owners.push_back(*content->m_owner);
    }
    if (owners.empty()) return;
    // The users are fetched once into their own vector before the loop starts, so erasing from
    // owners inside it does not disturb the iteration.
    for (const auto& user : getBasicUserInfoWithLatticeIds(owners))
        if (user->keystoneId && isIdInFriendsList(*user->keystoneId) && user->qzmobileUserId)
            std::erase(owners, *user->qzmobileUserId);
    for (const std::string& owner : owners) deleteNewsFeedsFromUser(owner);
}

void QZMTX_KAPPAData::clearNewsFeeds() {
    mNewsFeeds.Clear();
    mNewsFeedsBadgeCounter = 0;
}

void QZMTX_KAPPAData::setLoginTime() { mLoginTime = Now(); }

int32_t QZMTX_KAPPAData::getNewsFeedsCountNewerThanLoginTime() {
    // Without a recorded login there is nothing to compare with, so no item counts as newer.
    if (!mLoginTime) return 0;
    const int32_t page = mFeedPageNum;
    const int32_t size = mFeedPageSize;
    // getNewsFeeds() returns only the current page, so the page is widened for the count to the
    // first kMaxNewsFeeds items, the size the cache is trimmed to.
    setUserFeedsPaginationNum(0, int32_t(kMaxNewsFeeds));
    int32_t count = 0;
    for (const auto& item : getNewsFeeds())
        if (item->m_createdDate && item->m_createdDate->mSince1970 > mLoginTime->mSince1970) ++count;
    setUserFeedsPaginationNum(page, size);
    return count;
}

// Only notes that the texts are in the wrong language. The cached items stay until the next
// updateNewsFeeds, which replaces the ones it receives again and records the new language.
void QZMTX_KAPPAData::setFeedsLanguage(const std::string& language) {
    if (mCachedNewsFeedLanguage != language) mMustUpdateNewsFeedsLanguage = true;
}

bool QZMTX_KAPPAData::isFriendListUpdatedSinceLastNewsFeedUpdate() const {
    // An unknown friend list or stamp counts as updated, and so does news that was never received.
    if (!mCachedAllFriendsIds || !mCachedAllFriendsIdsTimeStamp) return true;
    return !mNewsFeedsLastReceivedTime || mCachedAllFriendsIdsTimeStamp->mSince1970 > mNewsFeedsLastReceivedTime->mSince1970;
}

// Accepts null for a set of marks that does not exist yet and counts it as 0.
int32_t QZMTX_KAPPAData::CountUnseen(const Fdn::Dictionary* seen) {
    if (!seen) return 0;
    int32_t count = 0;
    for (const auto& [key, value] : seen->Entries())
        if (IsUnseen(value)) ++count;
    return count;
}

// Brings the seen marks in line with the received list. With 1 seen and 2 unseen, a list of 2 and
// 3 removes 1, keeps 2 as it is and adds 3 as unseen. Ids already known keep their mark, so a
// refresh does not make seen items unseen again.
void QZMTX_KAPPAData::updateChallengesFeedsDisplayed(const NewsFeed& list) {
    std::set<std::string> present;
    for (const auto& item : list.m_newsFeed) {
        if (!item || !item->m_newsFeedId) continue;
        if (!mChallengesFeedsDisplayed.Contains(*item->m_newsFeedId))
            mChallengesFeedsDisplayed.Set(*item->m_newsFeedId, "false");
        present.insert(*item->m_newsFeedId);
    }
    // The loop walks a copy because it removes keys from the original. A key that is not a text
    // cannot match a received id and is removed too.
    const Fdn::Dictionary snapshot = mChallengesFeedsDisplayed;
    for (const auto& [key, value] : snapshot.Entries())
        if (!key.IsText() || !present.count(key.Text())) mChallengesFeedsDisplayed.Remove(key);
    setChallengesFeedsBadgeCounter();
}

void QZMTX_KAPPAData::setAllChallengesFeedsAlreadyDisplayed() {
    const Fdn::Dictionary snapshot = mChallengesFeedsDisplayed;
    for (const auto& [key, value] : snapshot.Entries()) mChallengesFeedsDisplayed.Set(key, "true");
    mChallengesFeedsBadgeCounter = 0;
}

void QZMTX_KAPPAData::deleteChallengesFeedsDisplayed(const std::string& newsId) {
    if (mChallengesFeedsDisplayed.Remove(newsId)) setChallengesFeedsBadgeCounter();
}

// Adds unknown inviters as unseen and keeps the marks of known ones. When whole is set, the list
// is taken as complete and inviters missing from it are removed; otherwise they stay, so a partial
// list cannot delete invites.
void QZMTX_KAPPAData::updateInvites(const TextList& inviterIds, bool whole) {
    if (!mInvitesCached) mInvitesCached.emplace();
    for (const std::string& id : inviterIds)
        if (!mInvitesCached->Contains(id)) mInvitesCached->Set(id, "false");
    if (whole) {
        const std::set<std::string> present(inviterIds.begin(), inviterIds.end());
        const Fdn::Dictionary snapshot = *mInvitesCached;
        for (const auto& [key, value] : snapshot.Entries())
            if (!key.IsText() || !present.count(key.Text())) mInvitesCached->Remove(key);
    }
    setInvitesBadgeCounter();
}

void QZMTX_KAPPAData::setInviteAlreadyDisplayed(const std::string& inviterId) {
    if (!mInvitesCached) mInvitesCached.emplace();
    // Also records an inviter not yet cached. updateInvites only adds missing ids, so this mark
    // survives when the invite arrives later.
    mInvitesCached->Set(inviterId, "true");
}

void QZMTX_KAPPAData::setAllInvitesAlreadyDisplayed() {
    if (mInvitesCached) {
        const Fdn::Dictionary snapshot = *mInvitesCached;
        for (const auto& [key, value] : snapshot.Entries()) mInvitesCached->Set(key, "true");
    }
    mInvitesBadgeCounter = 0;
}

// Removes the invite that was just answered. The remembered id is reset last, because the removal
// still needs it; after that, a second call does nothing.
void QZMTX_KAPPAData::removeCurrentInviter() {
    if (!mInviterAcceptedOrDeclined) return;
    if (mInvitesCached) mInvitesCached->Remove(*mInviterAcceptedOrDeclined);
    setInvitesBadgeCounter();
    mInviterAcceptedOrDeclined.reset();
}

// Replaces the whole set and does not merge. Global and game messages share one language field, so
// the latest update of either kind decides it.
void QZMTX_KAPPAData::updateGlobalLogoMessages(Fdn::Dictionary messages, const OptText& language) {
    mCachedLogoMessageLanguage = language;
    mGlobalLogoMessages = std::move(messages);
    mGlobalLogoMessageLastUpdatedTime = Now();
}

void QZMTX_KAPPAData::updateGameLogoMessages(Fdn::Dictionary messages, const OptText& language) {
    mCachedLogoMessageLanguage = language;
    mGameLogoMessages = std::move(messages);
    mGameLogoMessageLastUpdatedTime = Now();
}

// A change of language throws away both sets and their stamps, so Fresh() will not accept them.
// The language stays unset until the next update brings messages and names it.
void QZMTX_KAPPAData::setLogoMessageLanguage(const std::string& language) {
    if (mCachedLogoMessageLanguage == language) return;
    mGlobalLogoMessageLastUpdatedTime.reset();
    mGameLogoMessageLastUpdatedTime.reset();
    mGlobalLogoMessages.Clear();
    mGameLogoMessages.Clear();
    mCachedLogoMessageLanguage.reset();
}

void QZMTX_KAPPAData::updateLastGlobalLogoMessageId() {
    const auto message = mGlobalLogoMessages.Get("nimbus_logo_dynamic").As<LogoMessage>(LogoMessage::kClassName);
    // Without a message under this key the id becomes 0, which differs from the -1 that clear()
    // sets.
    const int32_t id = message ? message->m_messageId : 0;
    Debug("theMessage content = " + (message ? message->description() : std::string("(null)")) +
          ", id = " + std::to_string(id) + ", body = " + (message ? message->m_body.value_or("(null)") : "(null)"));
    mLastGlobalLogoMessageId = id;
}

}  // namespace QZ::Social
