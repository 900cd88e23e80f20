// The social core's forwards to the account layer.

#include "social/core/CoreUserInfo.h"
#include "social/core/KappaAccount.h"
#include "social/core/SocialContext.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

// Built on first use, with its hooks filled in before anyone receives the reference, so the
// account layer can start chains from its first call on. The hooks capture `this`; the account is
// held by this context and must not outlive it.
KappaAccount& SocialContext::GetKappaAccount() {
    if (!mKappaAccount) {
        mKappaAccount = std::make_unique<KappaAccount>(*this);
        // An activation with an expired token signs in again.
        mKappaAccount->GetHooks().mStartAutoLogin = [this] { StartAutoLogin(); };
        // The hooks let the account layer start work that belongs to this context without calling
        // it directly. Each forwards its arguments unchanged, so a new parameter has to be added
        // on both sides.
        mKappaAccount->GetHooks().mStartRenewAuthToken = [this](const std::optional<std::string>& uid,
                                                                const std::string& token) {
            StartRenewAuthToken(uid, token);
        };
        // Invitations and Facebook-id searches come back with their users' full records.
        mKappaAccount->GetHooks().mStartInviteGetUserInfo = [this](Fdn::Array invites, int32_t id, SocialEvent event) {
            StartInviteGetUserInfo(invites, id, event);
        };
        // The chain started here ends with 213 or 214 under the given id, which is what a waiting
        // Facebook-friends chain listens for.
        mKappaAccount->GetHooks().mStartRegisteredUsersByFacebookId = [this](Fdn::Array results, int32_t id) {
            StartRegisteredUsersByFacebookId(results, id);
        };
    }
    return *mKappaAccount;
}

void SocialContext::InitKappaModule() { GetKappaAccount().KappaInit(); }

// Asking for the state does not create the account layer: before its first use the answer is
// simply false. The same holds for the sign-in test and, with an empty optional, for the token.
bool SocialContext::IsNimbusInitialized() const { return mKappaAccount && mKappaAccount->KappaIsInitialized(); }

bool SocialContext::IsNimbusUserSignedIn() const { return mKappaAccount && mKappaAccount->KappaIsSignedIn(); }

// Unlike the state queries above, this creates the account layer when there is none yet.
std::shared_ptr<SocialUser> SocialContext::GetNimbusCurrentUser() { return GetKappaAccount().KappaGetCurrentUser(); }

std::optional<std::string> SocialContext::GetNimbusAuthToken() const {
    return mKappaAccount ? mKappaAccount->KappaGetAuthToken() : std::nullopt;
}

void SocialContext::ClearNimbusCache() { GetKappaAccount().KappaClearCache(); }

// The result is the constant 1, so it tells nothing about how the shutdown went. Called before any
// use, it first builds the account layer and then shuts it down.
int SocialContext::ShutdownNimbus() {
    GetKappaAccount().KappaShutdown();
    return 1;
}

namespace {

// The entry point's id, or a delayed failure with "-21003" when the account layer refused.
int32_t OrRefused(SocialContext& context, int32_t requestId, int32_t errorEvent) {
    // Ids from 0 up pass unchanged. If KappaDeleteFriend returns -1, for instance, the caller gets
    // what QueueDelayedError returns for event 204 instead of the -1.
    return requestId < 0 ? context.QueueDelayedError(SocialEvent(errorEvent), -21003) : requestId;
}

}  // namespace

int32_t SocialContext::ReportNimbusUser(uint64_t keystoneId, int32_t /*issue*/, const std::string& message,
                                        const std::optional<std::string>& country) {
    return OrRefused(*this, GetKappaAccount().KappaReportUser(keystoneId, message, country), 240);
}

int32_t SocialContext::RequestDeleteFriend(uint64_t friendId) {
    // This runs on each call of these forwards, not just the first, so KappaInit has to bear being
    // repeated.
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaDeleteFriend(friendId), 204);
}

int32_t SocialContext::RequestInviteFriend(uint64_t friendId, int32_t source) {
    InitKappaModule();
    // The position is the source number less one: 1 gives "mobile", 2 "googlecontact" and 3
    // "facebook". Keep the range test below in step when a source is added.
    static const char* const kSources[] = {"mobile", "googlecontact", "facebook"};
    std::optional<std::string> sourceText;
    // A number outside 1 to 3 is logged but does not stop the invitation, which then goes out
    // without a source.
    if (source >= 1 && source <= 3)
        sourceText = kSources[source - 1];
    else
        CoreMainLog("****** Friend source not specified in friend invitation ******");
    return OrRefused(*this, GetKappaAccount().KappaInviteFriend(friendId, std::nullopt, std::nullopt, sourceText), 101);
}

int32_t SocialContext::RequestConfirmInvitation(uint64_t inviterId) {
    InitKappaModule();
    // The number at the end is the error event of this one request. Confirming uses 200 and
    // rejecting 202, so a screen can tell which of the two was refused.
    return OrRefused(*this, GetKappaAccount().KappaConfirmInvitation(inviterId, std::nullopt), 200);
}

int32_t SocialContext::RejectInvitation(uint64_t inviterId) {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaRejectInvitation(inviterId), 202);
}

int32_t SocialContext::RequestReceivedInvites() {
    InitKappaModule();
    // Received invitations fail with 172 and sent ones, which the account layer calls pending
    // friends, with 170.
    return OrRefused(*this, GetKappaAccount().KappaRetrieveInvitations(), 172);
}

int32_t SocialContext::RequestSentInvites() {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaGetPendingFriends(), 170);
}

int32_t SocialContext::BlockUser(uint64_t otherId) {
    InitKappaModule();
    // Blocking is refused with 208 and unblocking with 210; the two are separate requests, not one
    // with a flag.
    return OrRefused(*this, GetKappaAccount().KappaBlockUser(otherId), 208);
}

int32_t SocialContext::UnblockUser(uint64_t otherId) {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaUnblockUser(otherId), 210);
}

int32_t SocialContext::GetFacebookOptinStatus() {
    InitKappaModule();
    // Reading the Facebook setting fails with 216, changing it below with 218.
    return OrRefused(*this, GetKappaAccount().KappaGetFacebookOptinStatus(), 216);
}

int32_t SocialContext::ChangeFacebookOptinStatus(bool discoverable) {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaChangeFacebookOptinStatus(discoverable), 218);
}

int32_t SocialContext::RequestAvatarGalleries(const std::optional<std::string>& locale) {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaGetAvatarGalleries(locale), 222);
}

int32_t SocialContext::GetEmailOptinStatus() {
    InitKappaModule();
    // The e-mail settings have three error events: 174 for reading, 226 for discoverability and
    // 228 for the opt-in value.
    return OrRefused(*this, GetKappaAccount().KappaGetEmailOptinStatus(), 174);
}

int32_t SocialContext::ChangeEmailDiscoverability(bool discoverable) {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaChangeEmailDiscoverability(discoverable), 226);
}

int32_t SocialContext::ChangeEmailOptinStatus(int32_t visible) {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaChangeEmailOptinStatus(visible), 228);
}

int32_t SocialContext::RequestFriendProfileVisibility(const std::string& friendKeystoneId) {
    InitKappaModule();
    // Another person's visibility fails with 256, the user's own with 180 and a change of it with
    // 258.
    return OrRefused(*this, GetKappaAccount().KappaGetFriendProfileVisibility(friendKeystoneId), 256);
}

int32_t SocialContext::RequestProfileVisibility() {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaGetProfileVisibility(), 180);
}

int32_t SocialContext::SetProfileVisibility(int32_t visible) {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaSetProfileVisibility(visible), 258);
}

int32_t SocialContext::ChangeKappaPassword(const std::string& newPassword) {
    InitKappaModule();
    return OrRefused(*this, GetKappaAccount().KappaChangePassword(newPassword), 195);
}

// From here on the forwards go straight to the module and return its id as it is. A refusal
// reaches the caller as a negative number, with no delayed error event queued here.
int32_t SocialContext::GetRegisteredUsersByEmail(const Fdn::Array& emails) {
    InitKappaModule();
    return GetKappaAccount().Module()->GetRegisteredUsersByEmail(emails);
}

int32_t SocialContext::IsUsernameAvailable(const std::string& userName) {
    InitKappaModule();
    // The second argument is the same fixed text for each call; only the name varies.
    return GetKappaAccount().Module()->IsUsernameAvailable(userName, std::string("cem_qz_id"));
}

int32_t SocialContext::SearchUserByEmailOrUsername(const std::string& text, int32_t page) {
    InitKappaModule();
    return GetKappaAccount().Module()->SearchUserByEmailOrUsername(text, page);
}

int32_t SocialContext::ForgotPassword(const std::string& email) {
    InitKappaModule();
    return GetKappaAccount().Module()->ForgotPassword(email);
}

int32_t SocialContext::GetDocument(const std::string& documentType) {
    InitKappaModule();
    // The document is asked for in the user's language; without user info, or without a language
    // in it, the module gets an empty optional.
    return GetKappaAccount().Module()->GetDocument(documentType, mCoreUserInfo ? mCoreUserInfo->m_LangCode : std::nullopt);
}

int32_t SocialContext::SearchUsersByFacebookIds(const Fdn::Array& facebookIds) {
    InitKappaModule();
    // The negative id must stay visible here and in SearchUsersByEmails: the contacts chains test
    // for it in Waiting and end with their own error event. Wrapping it in OrRefused would make
    // them wait under the id of a queued error.
    return GetKappaAccount().Module()->SearchUsersByFacebookIds(facebookIds);
}

int32_t SocialContext::SearchUsersByEmails(const Fdn::Array& emails) {
    InitKappaModule();
    return GetKappaAccount().Module()->SearchUsersByEmails(emails);
}

int32_t SocialContext::GetAvailableUsername(const std::string& keystoneUid) {
    InitKappaModule();
    return GetKappaAccount().Module()->GetAvailableUsername(keystoneUid);
}

}  // namespace QZ::Social
