// The function interface's request wrappers: each starts its social-core operation and binds the
// request id to the caller's listener, so the request's events reach that listener.

#include <cstdlib>

#include "social/core/IdentityRecords.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"
#include "social/core/StepChain.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

// Keystone ids travel as decimal texts; the account layer takes them as numbers.
uint64_t KeystoneNumber(const std::string& text) { return std::strtoull(text.c_str(), nullptr, 10); }

// Turns the categories argument of VELD_GetUserFeeds, which may be one text or an array, into the
// single optional text that GetUserFeeds is given. A text passes through unchanged, even if it
// already holds commas. An array of "a" and "b" becomes "a,b".
std::optional<std::string> CategoriesText(const Fdn::Value& categories) {
    if (categories.IsString()) return categories.String();
    // A null, a number or a dictionary counts as no categories given, not as an error: the caller
    // gets nullopt and the request still starts.
    if (!categories.IsArray()) return std::nullopt;
    std::string joined;
    // The separator is chosen by what has been joined so far, so the first text gets no comma
    // before it. The parentheses are needed: without them the plus would bind to the "," branch
    // alone and the first text would be dropped.
    for (const std::string& text : TextsOf(categories.GetArray())) joined += (joined.empty() ? "" : ",") + text;
    // An empty array ends here with an empty text, which is not the same as the nullopt returned
    // for a value of another type.
    return joined;
}

}  // namespace

// Unlike the VELD_ wrappers, this takes no listener and binds nothing. The account's own result
// goes straight back to the caller.
int32_t SocialContext::KappaSetFacebookId(const std::string& facebookId) {
    return GetKappaAccount().KappaMapFacebookUser(facebookId);
}

// Adapter for callers that hold optional texts. It wraps each one in a Value and hands over to the
// overload that takes Values.
void SocialContext::LogTrackingEvent(int32_t eventType, int32_t keyType1, const std::optional<std::string>& value1,
                                     int32_t keyType2, const std::optional<std::string>& value2, Fdn::Date date) {
    // The wrapping also selects the overload: passing value1 and value2 on as they are would match
    // this function again and recurse without end. An absent text becomes a default-constructed
    // Value, while a present but empty text stays a text Value, so the two remain distinct.
    LogTrackingEvent(eventType, keyType1, value1 ? Fdn::Value(*value1) : Fdn::Value(), keyType2,
                     value2 ? Fdn::Value(*value2) : Fdn::Value(), date);
}

// The pattern of the VELD_ wrappers below: the inner call is an argument, so the operation has
// been started and has returned its id before VELD_MapRequestToListener begins. The id can't be
// bound earlier because it doesn't exist until then. What the caller gets back is the result of
// the mapping call. Note that the listener comes first in that call, though it is the last
// parameter of the wrappers.
int32_t SocialContext::VELD_ForcePostTrackingEvents(int32_t listener) {
    return VELD_MapRequestToListener(listener, ForcePostTrackingEvents());
}

int32_t SocialContext::VELD_GetNimbusDisabledMessage(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetNimbusDisabledMessage());
}
int32_t SocialContext::VELD_GetGeolocation(int32_t listener) { return VELD_MapRequestToListener(listener, GetGeolocation()); }
int32_t SocialContext::VELD_GetSwitchesBasedOnSellId(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetSwitchesBasedOnSellId());
}
int32_t SocialContext::VELD_GetPostStoryPrivacySettings(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetPostStoryPrivacySettings());
}
int32_t SocialContext::VELD_ChangePostStoryPrivacySettings(const Fdn::Dictionary& settings, int32_t listener) {
    return VELD_MapRequestToListener(listener, ChangePostStoryPrivacySettings(settings));
}
// The keystone id stays text here, as in the accept, delete, report and invite wrappers. Only the
// reject and block wrappers convert it to a number.
int32_t SocialContext::VELD_GetAvailableUsername(const std::string& keystoneId, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetAvailableUsername(keystoneId));
}
int32_t SocialContext::VELD_DeleteStory(const std::string& newsFeedId, int32_t listener) {
    return VELD_MapRequestToListener(listener, DeleteStory(newsFeedId));
}
// The id goes through KeystoneNumber, which reads decimal digits up to the first character that
// isn't one: "12a" gives 12, and a text without leading digits gives 0. A number too large for the
// type gives the largest unsigned long long. No error is raised here for such texts, so the
// request starts with whatever number came out.
int32_t SocialContext::VELD_RejectInvitation(const std::string& keystoneId, int32_t listener) {
    return VELD_MapRequestToListener(listener, RejectInvitation(KeystoneNumber(keystoneId)));
}
// pushValues and customValues have the same type and sit side by side, so exchanging them would
// still compile. Keep their order the same here and in AcceptInvite.
int32_t SocialContext::VELD_AcceptInvite(const std::string& keystoneId, const std::string& pushTemplate,
                                         const Fdn::Dictionary& pushValues, const Fdn::Dictionary& customValues,
                                         int32_t listener) {
    return VELD_MapRequestToListener(listener, AcceptInvite(keystoneId, pushTemplate, pushValues, customValues));
}
int32_t SocialContext::VELD_DeleteFriend(const std::string& keystoneId, int32_t listener) {
    return VELD_MapRequestToListener(listener, DeleteFriend(keystoneId));
}
// The avatar id and the listener are both int32_t, so a call with the two exchanged compiles
// without complaint. The same holds for the other wrappers that take an integer just before the
// listener.
int32_t SocialContext::VELD_SetUserAvatar(int32_t avatarId, int32_t listener) {
    return VELD_MapRequestToListener(listener, SetUserAvatar(avatarId));
}
int32_t SocialContext::VELD_ChangeFacebookOptinStatus(bool optIn, int32_t listener) {
    return VELD_MapRequestToListener(listener, ChangeFacebookOptinStatus(optIn));
}
int32_t SocialContext::VELD_GetEmailOptinStatus(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetEmailOptinStatus());
}
// The setting is an integer here, whereas the Facebook counterpart takes a bool. It is forwarded
// without a range check.
int32_t SocialContext::VELD_ChangeEmailOptinStatus(int32_t visibility, int32_t listener) {
    return VELD_MapRequestToListener(listener, ChangeEmailOptinStatus(visibility));
}
int32_t SocialContext::VELD_ChangeEmailDiscoverability(bool discoverable, int32_t listener) {
    return VELD_MapRequestToListener(listener, ChangeEmailDiscoverability(discoverable));
}
int32_t SocialContext::VELD_GetFacebookOptinStatus(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetFacebookOptinStatus());
}
int32_t SocialContext::VELD_GetDefaultAvatarGallery(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetDefaultAvatarGallery());
}
int32_t SocialContext::VELD_GetGameInfo(const Fdn::Array& sellIds, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetGameInfo(sellIds));
}
// The ids are forwarded as the raw array, while VELD_IsAppUser, which also takes latticeIds, first
// reduces its array with TextsOf.
int32_t SocialContext::VELD_GetGamesOwned(const Fdn::Array& latticeIds, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetGamesOwned(latticeIds));
}
int32_t SocialContext::VELD_IsAppUser(const Fdn::Array& latticeIds, int32_t listener) {
    return VELD_MapRequestToListener(listener, IsAppUser(TextsOf(latticeIds)));
}
int32_t SocialContext::VELD_GetSentInvites(int32_t listener) { return VELD_MapRequestToListener(listener, GetSentInvites()); }
int32_t SocialContext::VELD_GetReceivedInvites(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetReceivedInvites());
}
int32_t SocialContext::VELD_ShowMoreGames(const std::string& source, int32_t listener) {
    return VELD_MapRequestToListener(listener, ShowMoreGames(source));
}
int32_t SocialContext::VELD_RestoreStoreItems(int32_t listener) {
    return VELD_MapRequestToListener(listener, RestoreStoreItems());
}
int32_t SocialContext::VELD_DownloadStoreItem(int32_t sellId, int32_t listener) {
    return VELD_MapRequestToListener(listener, DownloadStoreItem(sellId));
}
int32_t SocialContext::VELD_PurchaseStoreItem(int32_t sellId, int32_t listener) {
    return VELD_MapRequestToListener(listener, PurchaseStoreItem(sellId));
}
// The category is wrapped in a Value because GetStoreItemsByCategory is handed one. Through this
// wrapper it is therefore always a text, never a null or an array.
int32_t SocialContext::VELD_GetStoreItemsByCategory(const std::string& category, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetStoreItemsByCategory(Fdn::Value(category)));
}
int32_t SocialContext::VELD_GetOwnedStoreItems(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetOwnedStoreItems());
}
int32_t SocialContext::VELD_GetNewStoreItems(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetNewStoreItems());
}
// Converts the id as VELD_RejectInvitation does, with the same results for malformed texts.
int32_t SocialContext::VELD_BlockUser(const std::string& keystoneId, int32_t listener) {
    return VELD_MapRequestToListener(listener, BlockUser(KeystoneNumber(keystoneId)));
}
// The friend-list chain calls GetFriendList(false) directly and keeps track of the request itself,
// so its requests don't pass through this listener binding.
int32_t SocialContext::VELD_GetFriendList(bool forceRefresh, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetFriendList(forceRefresh));
}
int32_t SocialContext::VELD_GetBanners(int32_t bannerType, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetBanners(bannerType));
}
// The shared pointer is passed on without being checked or dereferenced here, so a null profile
// reaches ChangeUserProfile as null.
int32_t SocialContext::VELD_ChangeUserProfile(const std::shared_ptr<IdentityUserProfile>& profile, int32_t listener) {
    return VELD_MapRequestToListener(listener, ChangeUserProfile(profile));
}
// The operation's optional argument is fixed to nullopt, so callers of this wrapper have no way to
// supply it.
int32_t SocialContext::VELD_GetDynamicLogoMessages(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetDynamicLogoMessages(std::nullopt));
}
int32_t SocialContext::VELD_GetLogoMessages(const std::string& messageType, const Fdn::Dictionary& values,
                                            int32_t listener) {
    return VELD_MapRequestToListener(listener, GetLogoMessages(messageType, values));
}
// latticeIds is one optional text here, not an array as in VELD_GetGamesOwned. An absent
// latticeIds or since is forwarded as absent, and page and pageSize go on without range checks.
int32_t SocialContext::VELD_GetChallengeFeeds(const std::optional<std::string>& latticeIds, bool includeGlobal,
                                              int32_t page, int32_t pageSize, std::optional<Fdn::Date> since,
                                              int32_t listener) {
    return VELD_MapRequestToListener(listener, GetChallengeFeeds(latticeIds, includeGlobal, page, pageSize, since));
}
// Differs from the challenge feeds in its categories, which CategoriesText flattens before the
// request starts. A caller may thus pass "a,b" or an array of "a" and "b" with the same effect.
int32_t SocialContext::VELD_GetUserFeeds(const std::optional<std::string>& latticeIds, const Fdn::Value& categories,
                                         bool includeGlobal, int32_t page, int32_t pageSize,
                                         std::optional<Fdn::Date> since, int32_t listener) {
    return VELD_MapRequestToListener(
        listener, GetUserFeeds(latticeIds, CategoriesText(categories), includeGlobal, page, pageSize, since));
}
int32_t SocialContext::VELD_SetProfileVisibility(int32_t visibility, int32_t listener) {
    return VELD_MapRequestToListener(listener, SetProfileVisibility(visibility));
}
int32_t SocialContext::VELD_GetProfilePrivacy(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetProfilePrivacy());
}
// An absent id is replaced by a fixed text before the call, so GetUserProfile can't tell it from a
// caller passing that same text. The feed wrappers, in contrast, keep absence visible.
int32_t SocialContext::VELD_GetUserProfile(const std::optional<std::string>& keystoneId, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetUserProfile(keystoneId.value_or("")));
}
int32_t SocialContext::VELD_ReportUser(const std::string& keystoneId, int32_t issue, const std::string& message,
                                       int32_t listener) {
    return VELD_MapRequestToListener(listener, ReportUser(keystoneId, issue, message));
}
int32_t SocialContext::VELD_GetMessageFromTemplate(const std::string& templateLabel, const Fdn::Dictionary& values,
                                                   int32_t listener) {
    return VELD_MapRequestToListener(listener, GetMessageFromTemplate(templateLabel, values));
}
int32_t SocialContext::VELD_GetDocument(const std::string& documentType, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetDocument(documentType));
}
int32_t SocialContext::VELD_IsUsernameAvailable(const std::string& userName, int32_t listener) {
    return VELD_MapRequestToListener(listener, IsUsernameAvailable(userName));
}
// Despite the plural, messageTypes is a single text that is forwarded whole. Nothing is split or
// joined here, and the same goes for screenTypes in VELD_GetOptionalRegistrationFields.
int32_t SocialContext::VELD_GetRegistrationMessages(const std::string& messageTypes, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetRegistrationMessages(messageTypes));
}
int32_t SocialContext::VELD_GetRegisteredUsersByEmail(const Fdn::Array& emails, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetRegisteredUsersByEmail(emails));
}
int32_t SocialContext::VELD_GetOptionalRegistrationFields(const std::string& screenTypes, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetOptionalRegistrationFields(screenTypes));
}
int32_t SocialContext::VELD_ChangePassword(const std::string& password, int32_t listener) {
    return VELD_MapRequestToListener(listener, ChangePassword(password));
}
// The flag is fixed to false for callers that come through the function interface. Passing true
// takes a direct call to AnonymousLogin.
int32_t SocialContext::VELD_AnonymousLogin(int32_t listener) {
    return VELD_MapRequestToListener(listener, AnonymousLogin(false));
}
int32_t SocialContext::VELD_ForgotPassword(const std::string& email, int32_t listener) {
    return VELD_MapRequestToListener(listener, ForgotPassword(email));
}
// The first six parameters are texts and the next two are bools, so the compiler won't notice two
// of them being exchanged. Keep the order identical in the forwarding call. birthDate travels as
// text and is not parsed or checked here.
int32_t SocialContext::VELD_RegisterKappaUser(const std::string& userName, const std::string& email,
                                              const std::string& password, const std::string& birthDate,
                                              const std::string& termsVersion, const std::string& status,
                                              bool globalOptIn, bool thirdPartyOptIn,
                                              const NewAccountSettings& settings, int32_t listener) {
    return VELD_MapRequestToListener(listener, RegisterKappaUser(userName, email, password, birthDate, termsVersion,
                                                                 status, globalOptIn, thirdPartyOptIn, settings));
}
// The user name comes last among the texts here but first in VELD_RegisterKappaUser. All three are
// plain strings, so a mix-up would compile.
int32_t SocialContext::VELD_AuthenticateKeystoneOnly(const std::string& email, const std::string& password,
                                                     const std::string& userName, int32_t listener) {
    return VELD_MapRequestToListener(listener, AuthenticateKeystoneOnly(email, password, userName));
}
int32_t SocialContext::VELD_AuthenticateManual(const std::string& email, const std::string& password,
                                               int32_t listener) {
    return VELD_MapRequestToListener(listener, AuthenticateManual(email, password));
}
int32_t SocialContext::VELD_SearchUsersByEmails(const Fdn::Array& emails, int32_t listener) {
    return VELD_MapRequestToListener(listener, SearchUsersByEmails(emails));
}
int32_t SocialContext::VELD_SearchUserByEmailOrUsername(const std::string& text, int32_t page, int32_t listener) {
    return VELD_MapRequestToListener(listener, SearchUserByEmailOrUsername(text, page));
}
int32_t SocialContext::VELD_GetGoogleContacts(const std::string& userName, const std::string& password,
                                              int32_t listener) {
    return VELD_MapRequestToListener(listener, GetGoogleContacts(userName, password));
}
int32_t SocialContext::VELD_FacebookLogout(int32_t listener) { return VELD_MapRequestToListener(listener, FacebookLogout()); }
// An empty permission list means that none were specified: FacebookLogin then gets nullopt and
// never sees an empty list from here. A non-empty list is copied into the optional. The explicit
// optional type is required, since nullopt and a bare vector share no common type for the
// conditional.
int32_t SocialContext::VELD_FacebookLogin(const std::vector<std::string>& permissions, int32_t listener) {
    return VELD_MapRequestToListener(
        listener, FacebookLogin(permissions.empty() ? std::nullopt : std::optional<std::vector<std::string>>(permissions)));
}
int32_t SocialContext::VELD_RequestMessageForPost(const std::string& facebookId, const std::string& templateLabel,
                                                  const Fdn::Dictionary& values, int32_t listener) {
    return VELD_MapRequestToListener(listener, RequestMessageForPost(facebookId, templateLabel, values));
}
// source is an integer here, while VELD_ShowMoreGames takes its source as a text. As with
// VELD_AcceptInvite, the two dictionaries are told apart only by their position.
int32_t SocialContext::VELD_InviteFriend(const std::string& keystoneId, int32_t source, const std::string& pushTemplate,
                                         const Fdn::Dictionary& pushValues, const Fdn::Dictionary& customValues,
                                         int32_t listener) {
    return VELD_MapRequestToListener(listener,
                                     InviteFriend(keystoneId, source, pushTemplate, pushValues, customValues));
}
// The array is reduced with TextsOf before the request starts, unlike the email lookups, which
// forward their arrays untouched.
int32_t SocialContext::VELD_GetAvatarsByUserIds(const Fdn::Array& keystoneIds, int32_t listener) {
    return VELD_MapRequestToListener(listener, GetAvatarsByUserIds(TextsOf(keystoneIds)));
}
int32_t SocialContext::VELD_GetFacebookFriends(int32_t listener) {
    return VELD_MapRequestToListener(listener, GetFacebookFriends());
}

}  // namespace QZ::Social
