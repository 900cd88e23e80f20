/*
 * Drives a social-network client for sign-in, permission checks, user queries, page likes and feed
 * posts, and reports the outcomes to an optional delegate. Query answers share one request path,
 * so mState records what the pending answer is for and the client callbacks branch on it. Since
 * there is one such slot, operations that use it go through WhenIdle, which queues them while the
 * agent is busy, and the callbacks end by draining that queue. A sign-in is a chain: the session
 * is stored, both permissions are checked, the user's own row is fetched, and then the delegate
 * hears userLoggedIn.
 */
#include "social/data/FacebookAgent.h"

#include <algorithm>

namespace QZ::Social {

namespace {

constexpr const char* kQueryPath = "fql.query";
constexpr const char* kPublishPath = "stream.publish";
constexpr const char* kPhotoPath = "photos.upload";
// getFriends spells out the same seven columns by hand, so a column added or removed here has to
// change there too, or friend rows and user rows will differ.
constexpr const char* kUserColumns = "uid,name,sex,pic_square,first_name,last_name,is_app_user";

// The user columns of the users the condition picks. Built by appends: gcc 12 at -O2 warns of a
// false out-of-bounds copy when literals are added to a temporary string.
std::string SelectUsers(std::string_view condition) {
    std::string query("SELECT ");
    query += kUserColumns;
    query += " from user WHERE ";
    query += condition;
    return query;
}

// Tokens never reach a log.
std::string Redacted(const std::string& token) { return token.empty() ? "(null)" : Fdn::Log::kMask; }

bool IsDigits(std::string_view text) {
    return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// The list is spliced into query text unquoted, so nothing but digit runs parted by single commas
// may pass. "12,34" checks "12", moves start to 3, checks "34" and returns true. "12," moves start
// to the end of the text, gets an empty piece and returns false, as do "" and "1,,2".
bool IsIdList(std::string_view ids) {
    for (size_t start = 0;;) {
        const size_t comma = ids.find(',', start);
        if (!IsDigits(ids.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start)))
            return false;
        if (comma == std::string_view::npos) return true;
        start = comma + 1;
    }
}

// An answer is a list of rows or one row; the client may wrap the list in {"data": [...]}.
Fdn::Array Rows(const Fdn::Value& result) {
    if (result.IsArray()) return result.GetArray();
    // The wrapper is itself a dictionary, so it has to be opened before the next test, which would
    // otherwise return the wrapper as a single row.
    if (result["data"].IsArray()) return result["data"].GetArray();
    if (result.IsDictionary()) return {result};
    return {};
}

// With no rows this yields a default Value, which the own-row handling tells apart from a real row
// by IsDictionary.
Fdn::Value FirstRow(const Fdn::Value& result) {
    const Fdn::Array rows = Rows(result);
    return rows.empty() ? Fdn::Value() : rows.front();
}

}  // namespace

// Without a permission list the three defaults apply; a list that is present but empty is kept as
// it is. The client is held by reference and calls back into this object, so it has to outlive the
// agent.
FacebookAgent::FacebookAgent(QZ::Platform::Services::ISocialNetworkClient& client, Fdn::FoundationContext& foundation,
                             std::string appId, const std::optional<std::vector<std::string>>& permissions)
    : mClient(client),
      mFoundation(foundation),
      mPermissions(permissions.value_or(std::vector<std::string>{"read_stream", "offline_access", "publish_stream"})),
      mFbApplicationId(std::move(appId)) {
    mClient.SetDelegate(this);
}

FacebookAgent::~FacebookAgent() {
    // The client holds a raw pointer to this agent and the expiry timer's callback captures it, so
    // both ties are cut before the members go away.
    mClient.SetDelegate(nullptr);
    mFoundation.Loop().CancelTimers(this);
}

// Runs the operation at once when idle, otherwise appends it, so waiting operations start in the
// order they were asked for. A queued lambda runs after the caller has returned, which is why
// callers capture their arguments by value.
void FacebookAgent::WhenIdle(std::function<void()> operation) {
    if (isBusy()) return mWaiting.push_back(std::move(operation));
    operation();
}

// It loops because an operation may finish without starting anything, such as fbLogin with a
// session that is already valid; stopping after one would leave the rest waiting.
void FacebookAgent::RunWaiting() {
    while (!isBusy() && !mWaiting.empty()) {
        // The operation leaves the queue before it runs, so a nested call to WhenIdle or
        // RunWaiting can't start it twice or disturb the entry being executed.
        auto operation = std::move(mWaiting.front());
        mWaiting.pop_front();
        operation();
    }
}

// Starts a query without asking whether the agent is busy; callers see to that. The state is set
// before the request goes out, so an answer is matched correctly even if it arrives during the
// call.
void FacebookAgent::Query(RequestState state, const std::string& query) {
    mState = state;
    Fdn::Dictionary parameters;
    parameters.Set("query", query);
    mClient.Request(kQueryPath, Fdn::Value(std::move(parameters)));
}

// The flag stays up until a login or dialog callback clears it, so each way an authorization can
// end must reset it.
void FacebookAgent::Authorize(const std::vector<std::string>& permissions) {
    mbAuthorizing = true;
    mClient.Authorize(permissions);
}

void FacebookAgent::fbLogin() {
    WhenIdle([this] {
        // The session is tested when the operation runs, not when it was queued, because an
        // earlier operation may have signed the user in meanwhile.
        if (!mClient.IsSessionValid()) Authorize(mPermissions);
    });
}

// Doesn't wait for idle. The silent flag is stored before the client is called, and DidLogout uses
// it up to decide whether the delegate is told.
void FacebookAgent::fbLogout(bool silent) {
    mbIgnoreCallback = silent;
    mClient.Logout();
}

void FacebookAgent::fbButtonClicked() {
    if (mButton.mbSignedIn) fbLogout(false);
    else fbLogin();
}

FBLoginButton& FacebookAgent::getLoginButton(int32_t type) {
    mButton.mType = type;
    // The counter goes up at every change of the button's type or sign-in state, so an observer
    // can notice a change by comparing counts.
    ++mButton.mImageUpdates;
    return mButton;
}

void FacebookAgent::fbResume() {
    const std::optional<std::string> token = mFoundation.Secrets().Get(kAccessTokenKey);
    const Fdn::Value& date = mFoundation.Defaults().ObjectForKey(kExpirationDateKey);
    // The stored values go to the client first, with a missing token as empty text and a missing
    // date as none, because the validity test below asks the client about the session it has just
    // been given.
    mClient.SetSession(token.value_or(""), date.IsDate() ? std::optional<Fdn::Date>(date.GetDate()) : std::nullopt);
    mFoundation.Log().Debug("Resume: Access Token: " + Redacted(token.value_or("")));
    mFoundation.Log().Debug("Resume: Exp Date: " + date.Describe());
    if (!token || token->empty() || !date.IsDate() || !mClient.IsSessionValid()) return;
    if (mpDelegate) mpDelegate->userLoggingIn();
    SignedIn();
}

void FacebookAgent::askPermission(int32_t kind) {
    WhenIdle([this, kind] {
        // Kind 1 means offline access and any other number means publishing, so answers come back
        // as kind 1 or 0 whatever was passed in. The state is set before authorizing so that the
        // login callbacks can tell a permission request from a plain sign-in.
        mState = kind == 1 ? kAskOffline : kAskPublish;
        Authorize({kind == 1 ? "offline_access" : "publish_stream"});
    });
}

// The result says that the check was accepted, not that the permission is held. With requested
// true the answer arrives through askPermissionFinished; with false the check continues along the
// sign-in chain.
bool FacebookAgent::userHasPermission(int32_t kind, bool requested) {
    WhenIdle([this, kind, requested] { StartCheck(kind, requested); });
    return true;
}

// Skips the queue on purpose: the callbacks call it in the middle of a chain, where the next step
// has to follow directly, ahead of waiting operations.
void FacebookAgent::StartCheck(int32_t kind, bool requested) {
    mbPermissionRequested = requested;
    if (kind == 1) Query(kCheckOffline, "SELECT offline_access from permissions WHERE uid=me()");
    else Query(kCheckPublish, "SELECT publish_stream from permissions WHERE uid=me()");
}

bool FacebookAgent::getMyInfo() {
    WhenIdle([this] { StartMyInfo(); });
    return true;
}

void FacebookAgent::StartMyInfo() { Query(kMyInfo, SelectUsers("uid = me()")); }

bool FacebookAgent::getFriends() {
    WhenIdle([this] {
        Query(kFriends, "SELECT uid, name, sex, pic_square, first_name, last_name, is_app_user from user WHERE uid IN "
                        "(SELECT uid2 FROM friend WHERE uid1= me()) order by first_name");
    });
    return true;
}

bool FacebookAgent::getUsersInfo(const std::string& userIds) {
    // Checked before queueing, so a malformed list is refused at once even while another operation
    // is running.
    if (!IsIdList(userIds)) {
        if (mpDelegate) mpDelegate->getUsersInfoFailed();
        return false;
    }
    WhenIdle([this, userIds] {
        std::string condition("uid IN (");
        condition += userIds;
        // The ordering travels inside the condition, as SelectUsers appends it last: "12,34" ends
        // the query with "uid IN (12,34) order by first_name".
        condition += ") order by first_name";
        Query(kUsersInfo, SelectUsers(condition));
    });
    return true;
}

bool FacebookAgent::getLikeResult(const std::string& pageId) {
    // Unlike the other queries this one isn't queued: a busy agent or a page id that isn't all
    // digits fails immediately. That keeps mFbLikeId, which is read again when the answer comes,
    // tied to the query in flight.
    if (isBusy() || !IsDigits(pageId)) {
        if (mpDelegate) mpDelegate->getLikeFailed();
        return false;
    }
    mFbLikeId = pageId;
    Query(kLike, "SELECT page_id from page_fan WHERE uid = me() and page_id = " + pageId);
    return true;
}

// Posts by a plain request, so the result comes through RequestDidLoad or RequestDidFail, whereas
// publishFeed opens a dialog and ends in the dialog callbacks. Both use kPublish.
void FacebookAgent::publishFeedDirectly(const std::string& attachment, const std::string& actionLinks) {
    WhenIdle([this, attachment, actionLinks] {
        mState = kPublish;
        Fdn::Dictionary parameters;
        parameters.Set("user_message_prompt", "Share on Facebook");
        parameters.Set("attachment", attachment);
        if (!actionLinks.empty()) parameters.Set("action_links", actionLinks);
        mClient.Request(kPublishPath, Fdn::Value(std::move(parameters)));
    });
}

void FacebookAgent::publishFeed(const std::string& attachment, const std::string& actionLinks,
                                const std::string& targetId) {
    WhenIdle([this, attachment, actionLinks, targetId] {
        mState = kPublish;
        Fdn::Dictionary parameters;
        parameters.Set("user_message_prompt", "Share on Facebook");
        parameters.Set("attachment", attachment);
        if (!actionLinks.empty()) parameters.Set("action_links", actionLinks);
        if (!targetId.empty()) parameters.Set("target_id", targetId);
        mClient.Dialog(kPublishPath, Fdn::Value(std::move(parameters)));
    });
}

// Runs beside other operations without touching mState. Its answers are recognised by path and
// dropped, so the delegate hears nothing of the outcome.
void FacebookAgent::uploadPhoto(const Fdn::Bytes& imageData) {
    Fdn::Dictionary parameters;
    parameters.Set("picture", Fdn::Value(imageData));
    mClient.Request(kPhotoPath, Fdn::Value(std::move(parameters)));
}

std::string FacebookAgent::ExpiryText() const {
    const std::optional<Fdn::Date> date = mClient.ExpirationDate();
    return date ? Fdn::DescribeDate(*date) : "(null)";
}

// Copies whatever the client holds now into storage, after login and logout alike. An empty token
// removes the stored secret, and a missing date stores a null value, which fbResume rejects
// because it isn't a date.
void FacebookAgent::StoreSession() {
    const std::string token = mClient.AccessToken();
    if (token.empty()) mFoundation.Secrets().Remove(kAccessTokenKey);
    else mFoundation.Secrets().Set(kAccessTokenKey, token);
    const std::optional<Fdn::Date> date = mClient.ExpirationDate();
    mFoundation.Defaults().SetObject(kExpirationDateKey, date ? Fdn::Value(*date) : Fdn::Value());
}

void FacebookAgent::ScheduleExpiry() {
    // At most one expiry timer exists, so a renewed session drops the timer of the old one before
    // its own date is read.
    if (mExpiryTimer) mFoundation.Loop().CancelTimer(mExpiryTimer);
    mExpiryTimer = 0;
    const std::optional<Fdn::Date> date = mClient.ExpirationDate();
    if (!date) return;
    // A date already past is clamped to zero: expiry 1000 with now 400 waits 600 seconds, while
    // now 1200 gives -200 and so fires without delay.
    const double delay = std::max(0.0, date->mSince1970 - mFoundation.Now().mSince1970);
    mExpiryTimer = mFoundation.Loop().PerformAfter(
        delay,
        [this] {
            // The handle is cleared before the delegate runs, so a logout or new login started
            // from that callback doesn't cancel a timer that has already fired.
            mExpiryTimer = 0;
            if (mpDelegate) mpDelegate->fbTokenExpired();
        },
        this);
}

// The sign-in succeeded (also after a permission dialog or a resumed session).
void FacebookAgent::SignedIn() {
    mButton.mbSignedIn = true;
    ++mButton.mImageUpdates;
    mFoundation.Log().Debug("Login: Access Token: " + Redacted(mClient.AccessToken()));
    mFoundation.Log().Debug("Login: Exp Date: " + ExpiryText());
    StoreSession();
    ScheduleExpiry();
    // A successful login doesn't say whether the requested permission was granted, so it is
    // queried and reported. A plain sign-in starts the unreported chain with offline access.
    if (mState == kAskOffline) StartCheck(1, true);
    else if (mState == kAskPublish) StartCheck(0, true);
    else StartCheck(1, false);
}

void FacebookAgent::DidLogin(const std::string&) {
    mbAuthorizing = false;
    SignedIn();
    RunWaiting();
}

void FacebookAgent::DidNotLogin(bool cancelled) {
    mbAuthorizing = false;
    const int32_t state = mState;
    // The state is copied and reset before the delegate is called, so the delegate can start a new
    // operation from its callback without having it overwritten here.
    mState = kNone;
    if (mpDelegate) {
        // A permission request is reported as unfinished whether it was cancelled or failed; the
        // two are told apart just for a plain sign-in.
        if (state == kAskOffline) mpDelegate->askPermissionFinished(false, 1);
        else if (state == kAskPublish) mpDelegate->askPermissionFinished(false, 0);
        else if (cancelled) mpDelegate->userLogInCancelled();
        else mpDelegate->userLogInFailed();
    }
    RunWaiting();
}

void FacebookAgent::DidLogout() {
    mButton.mbSignedIn = false;
    ++mButton.mImageUpdates;
    mFoundation.Log().Debug("Logout: Access Token: " + Redacted(mClient.AccessToken()));
    mFoundation.Log().Debug("Logout: Exp Date: " + ExpiryText());
    StoreSession();
    // The session is gone: its expiry means nothing any more.
    if (mExpiryTimer) mFoundation.Loop().CancelTimer(mExpiryTimer);
    mExpiryTimer = 0;
    // The flag is cleared before the callback, so silence covers one logout and a later one is
    // reported normally.
    const bool silent = mbIgnoreCallback;
    mbIgnoreCallback = false;
    if (!silent && mpDelegate) mpDelegate->userLoggedOut();
}

// A permission check ended: the sign-in's checks go on (offline access, then publishing, then
// the own row, whatever their answers), a requested check reports.
void FacebookAgent::CheckAnswered(int32_t kind, bool success, bool granted) {
    (kind == 1 ? mbHasOfflinePermission : mbHasPublishPermission) = granted;
    if (!mbPermissionRequested) {
        if (kind == 1) StartCheck(0, false);
        else StartMyInfo();
        return;
    }
    mState = kNone;
    if (mpDelegate) mpDelegate->askPermissionFinished(success, kind);
}

void FacebookAgent::RequestDidLoad(const std::string& path, const Fdn::Value& result) {
    // An upload can end while a query is pending; without this test its answer would be taken for
    // that query's.
    if (path == kPhotoPath) return;
    FacebookAgentDelegate* delegate = mpDelegate;
    switch (mState) {
        case kMyInfo: {
            const Fdn::Value row = FirstRow(result);
            mState = kNone;
            // An answer without the user's row is no sign-in.
            if (!row.IsDictionary()) {
                // The logout is silent, so the delegate hears of a failed sign-in and not also of
                // a logout.
                fbLogout(true);
                if (delegate) delegate->userLogInFailed();
                break;
            }
            if (delegate) delegate->userLoggedIn(row, mClient.AccessToken());
            break;
        }
        case kFriends:
            mState = kNone;
            if (delegate) delegate->getFriendsFinished(Fdn::Value(Rows(result)));
            break;
        case kUsersInfo:
            mState = kNone;
            if (delegate) delegate->getUsersInfoFinished(Fdn::Value(Rows(result)));
            break;
        case kPublish:
            mState = kNone;
            if (delegate) delegate->postStreamFBFinished(true);
            break;
        case kCheckPublish:
            CheckAnswered(0, true, FirstRow(result)["publish_stream"].BoolValue());
            break;
        case kCheckOffline:
            CheckAnswered(1, true, FirstRow(result)["offline_access"].BoolValue());
            break;
        case kLike: {
            const Fdn::Array rows = Rows(result);
            // No row means the page isn't liked. Otherwise ids are compared as text, since
            // mFbLikeId is a string: asked for "42", a row whose page_id reads "42" gives true.
            const bool liked = !rows.empty() && TextOfValue(rows.front()["page_id"]) == mFbLikeId;
            mState = kNone;
            if (delegate) delegate->getLikeFinished(liked);
            break;
        }
        default:
            break;
    }
    RunWaiting();
}

void FacebookAgent::RequestDidFail(const std::string& path, int code) {
    mFoundation.Log().Debug("Facebook Agent: didFailWithError: " + std::to_string(code));
    if (path == kPhotoPath) return;
    FacebookAgentDelegate* delegate = mpDelegate;
    if (code == 0) {
        mState = kNone;  // cancelled: nothing to report
        return RunWaiting();
    }
    switch (mState) {
        case kMyInfo:
            mState = kNone;
            // Without the user's own row the sign-in can't be completed, so the session is dropped
            // silently and the failure reported, as for an answer with no row.
            fbLogout(true);
            if (delegate) delegate->userLogInFailed();
            break;
        case kFriends:
            mState = kNone;
            if (delegate) delegate->getFriendsFailed();
            break;
        case kUsersInfo:
            mState = kNone;
            if (delegate) delegate->getUsersInfoFailed();
            break;
        case kPublish:
            mState = kNone;
            if (delegate) delegate->postStreamFBFinished(false);
            break;
        case kCheckPublish:
        case kCheckOffline:
            // A check that fails counts as not granted. During sign-in the chain still moves on to
            // its next step; a requested check reports the failure.
            CheckAnswered(mState == kCheckOffline ? 1 : 0, false, false);
            break;
        case kLike:
            mState = kNone;
            if (delegate) delegate->getLikeFailed();
            break;
        default:
            break;
    }
    RunWaiting();
}

void FacebookAgent::DialogWillAppear(const std::string&) {
    if (mpDelegate) mpDelegate->dialogWillAppear();
}

void FacebookAgent::DialogWillDisappear(const std::string&) {
    if (mpDelegate) mpDelegate->dialogWillDisappear();
}

void FacebookAgent::DialogDidComplete(const std::string&) {
    mbAuthorizing = false;
    // A permission dialog may end here instead of in DidLogin, so the same requested check is
    // started to learn what was granted.
    if (mState == kAskOffline) {
        StartCheck(1, true);
    } else if (mState == kAskPublish) {
        StartCheck(0, true);
    } else if (mState == kPublish) {
        mState = kNone;
        if (mpDelegate) mpDelegate->postStreamFBFinished(true);
    } else {
        mState = kNone;
    }
    RunWaiting();
}

void FacebookAgent::DialogDidNotComplete(const std::string&, bool cancelled) {
    mbAuthorizing = false;
    const int32_t state = mState;
    mState = kNone;
    // A permission dialog that was cancelled or failed marks that permission as not held, without
    // asking the service again.
    if (state == kAskOffline) mbHasOfflinePermission = false;
    if (state == kAskPublish) mbHasPublishPermission = false;
    if (FacebookAgentDelegate* delegate = mpDelegate) {
        if (state == kAskOffline || state == kAskPublish) {
            const int32_t kind = state == kAskOffline ? 1 : 0;
            if (cancelled) delegate->askPermissionCancelled(kind);
            else delegate->askPermissionFinished(false, kind);
        } else if (state == kPublish) {
            if (cancelled) delegate->postStreamFBCancelled();
            else delegate->postStreamFBFinished(false);
        } else if (cancelled) {
            delegate->fbDialogCancelled();
        } else {
            delegate->fbDialogFailed();
        }
    }
    RunWaiting();
}

}  // namespace QZ::Social
