// The account layer's request module: descriptors, builders and replies.

#include "social/core/QZMTX_KAPPAModule.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cstdio>
#include <memory>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/date/DateFormatter.h"
#include "platform/foundation/xml/XmlDocument.h"
#include "social/core/CoreController.h"
#include "social/core/CoreText.h"
#include "social/core/IdentityRecords.h"
#include "social/core/SocialContext.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

using Type = KappaRequestType;

// Picks the base address in CreateRequestDescriptor. The friends and avatar bases are fixed by the
// constructor, while the user base is asked of the context again for each descriptor.
enum Service : uint8_t { kUser, kFriends, kAvatar };
// Besides the verb, this sets the descriptor's "apiVersion": a kPost row gets 1.0.2, kGet and kPut
// rows get 1.0.0.
enum Method : uint8_t { kGet, kPost, kPut };
// Decides what goes into "postdict": nothing, the whole parameter dictionary, an empty dictionary,
// or the BYPASS_POST_DATA entry alone. With kNoBody the key is absent; with kEmptyJsonBody it is
// present but empty.
enum Body : uint8_t { kNoBody, kJsonBody, kEmptyJsonBody, kBypassBody };

// One row feeds both the outgoing descriptor (CreateRequestDescriptor) and the events raised for
// the answer (EventsOf). A new type needs a row here, and if its answer is to be built from XML,
// also an entry in TypeBuildsXml and a case in BuildReplyData.
struct TypeRow {
    int32_t mType;
    const char* mPath;  // "%@" slots filled from the parameters named by mSlots
    Service mService;
    Method mMethod;
    // When false, the descriptor also carries an empty "initParams"; when true, that key is left
    // out.
    bool mStandardQuery;
    // Sends the "authToken" parameter as the AuthToken header. Rows without it whose request needs
    // a token carry it in the query instead, as OptinQuery does.
    bool mAuthHeader;
    bool mJsonHeader;
    Body mBody;
    // Event numbers, cast to SocialEvent by EventsOf. HandleResponse raises one of the two for an
    // answered request.
    int32_t mSuccess;
    int32_t mFailure;
    // Listed in the order of the path's "%@" marks. An empty initializer leaves both entries null,
    // and the filling loop stops at the first null, so a single name has to stand first.
    const char* mSlots[2];
};

// The types with a path, their wire form and their events (success, failure).
constexpr TypeRow kTypes[] = {
    {0, "/user/api/core/isEmailRegistered", kUser, kGet, true, false, false, kNoBody, 181, 182, {}},
    {1, "/user/api/iphone/authenticateUser", kUser, kGet, true, false, false, kNoBody, 164, 163, {}},
    {2, "/user/api/core/setUserName", kUser, kPost, true, false, true, kJsonBody, 289, 290, {}},
    {3, "/user/api/core/getAuthToken", kUser, kGet, true, false, false, kNoBody, 263, 264, {}},
    {4, "/user/api/core/getAuthToken", kUser, kGet, true, false, false, kNoBody, 113, 114, {}},
    {5, "/user/api/core/getRegisteredUsersByEmail", kUser, kPost, true, false, true, kJsonBody, 184, 183, {}},
    {6, "/user/api/core/isUsernameAvailableWithProfanity", kUser, kGet, true, false, false, kNoBody, 187, 188, {}},
    {8, "/user/api/core/getUserInfo", kUser, kPost, true, false, true, kJsonBody, 166, 165, {}},
    {9, "/user/api/core/searchUserByEmailOrUsername", kUser, kGet, true, false, false, kNoBody, 191, 192, {}},
    {10, "/user/api/core/forgotPassword", kUser, kGet, true, false, false, kNoBody, 250, 249, {}},
    {11, "/user/api/core/suggestUserName", kUser, kGet, true, false, false, kNoBody, 186, 185, {}},
    {12, "/user/api/core/getUserOptinStatus", kUser, kGet, true, false, false, kNoBody, 252, 251, {}},
    {15, "/user/api/core/getDocument", kUser, kGet, true, false, false, kNoBody, 198, 197, {}},
    {17, "/user/api/core/registerUser", kUser, kPost, true, false, true, kJsonBody, 248, 247, {}},
    {18, "/user/api/core/mapFacebookUser", kUser, kPost, true, true, false, kJsonBody, 271, 272, {}},
    {20, "/user/api/core/changeUserOptinStatus", kUser, kPut, true, false, false, kNoBody, 254, 253, {}},
    {21, "/user/api/core/changeUserName", kUser, kPut, true, false, false, kNoBody, 194, 193, {}},
    {22, "/user/api/core/changeUserPassword", kUser, kPut, true, false, false, kNoBody, 196, 195, {}},
    {23, "/friends/deleteFriend", kFriends, kGet, false, true, false, kNoBody, 203, 204, {}},
    {24, "/friends/inviteFriend", kFriends, kGet, false, true, false, kNoBody, 100, 101, {}},
    {25, "/friends/confirmInvitation", kFriends, kGet, false, true, false, kNoBody, 199, 200, {}},
    {26, "/friends/rejectInvitation", kFriends, kGet, false, true, false, kNoBody, 201, 202, {}},
    {27, "/friends/retrieveInvitation", kFriends, kGet, false, true, false, kNoBody, 171, 172, {}},
    {28, "/friends/user/%@/pendingfriends", kFriends, kGet, false, true, false, kNoBody, 169, 170, {"keystoneId"}},
    {29, "/friends/user/%@/friendscount", kFriends, kGet, false, true, false, kNoBody, 205, 206, {"keystoneId"}},
    {30, "/friends/blockUser", kFriends, kGet, false, true, false, kNoBody, 207, 208, {}},
    {31, "/friends/unblockUser", kFriends, kGet, false, true, false, kNoBody, 209, 210, {}},
    {32, "/friends/user/%@/blockedfriendIds", kFriends, kGet, false, true, false, kNoBody, 211, 212, {"keystoneId"}},
    {33, "/user/api/core/searchUserByFacebookIds", kUser, kPost, true, false, true, kJsonBody, 213, 214, {}},
    {34, "/user/api/core/getFacebookOptinStatus", kUser, kGet, true, false, false, kNoBody, 215, 216, {}},
    {35, "/user/api/core/changeFacebookOptinStatus", kUser, kPut, true, false, false, kNoBody, 217, 218, {}},
    {36, "/avatar/galleries/frontend", kAvatar, kGet, false, true, false, kNoBody, 221, 222, {}},
    {37, "/avatar/gallery/%@/avatars", kAvatar, kGet, false, true, false, kNoBody, 223, 224, {"galleryId"}},
    {38, "/avatar/user/%@/avatars", kAvatar, kGet, false, true, false, kNoBody, 108, 109, {"userIds"}},
    {39, "/avatar/%@/user/%@", kAvatar, kPost, true, true, false, kEmptyJsonBody, 237, 238, {"avatarId", "keystoneId"}},
    {40, "/user/api/core/getEmailOptinStatus", kUser, kGet, true, false, false, kNoBody, 173, 174, {}},
    {41, "/user/api/core/changeEmailOptinStatus", kUser, kPut, true, false, false, kNoBody, 225, 226, {}},
    {42, "/user/api/core/changeEmailOptinStatus", kUser, kPut, true, false, false, kNoBody, 227, 228, {}},
    {43, "/user/api/core/searchUserByEmails", kUser, kPost, true, false, true, kJsonBody, 229, 230, {}},
    {44, "/user/api/core/reportUser", kUser, kPost, true, true, false, kJsonBody, 239, 240, {}},
    {45, "/friends/user/%@/visibility/friend/%@", kFriends, kGet, false, true, false, kNoBody, 255, 256,
     {"keystoneId", "friendKeystoneId"}},
    {46, "/friends/user/%@/visibility", kFriends, kGet, false, true, false, kNoBody, 179, 180, {"keystoneId"}},
    {47, "/friends/user/%@/visibility", kFriends, kPost, false, true, false, kBypassBody, 257, 258, {"keystoneId"}},
    {48, "/user/api/core/getAvailableUsername", kUser, kGet, true, false, false, kNoBody, 189, 190, {}},
    // The friend ids arrive as 274, a failed fetch is 273 (as the handler and the friend-list
    // chain read them).
    {49, "/friends/user/%@/globalgroup/friendIds", kFriends, kGet, false, true, false, kNoBody, 274, 273,
     {"keystoneId"}},
};

// Linear search by type number, not by index: the numbers have gaps (7, 13, 14, 16 and 19 have no
// row), so a row's position in the table says nothing about its type.
const TypeRow* RowOf(int32_t type) {
    for (const TypeRow& row : kTypes)
        if (row.mType == type) return &row;
    // Callers must test for null: CreateRequestDescriptor then returns an empty descriptor and
    // EventsOf a pair of -1.
    return nullptr;
}

using OptText = std::optional<std::string>;

// Makes a missing text and an empty one look the same. Builders that must tell them apart test the
// optional themselves, as GetGalleryAvatars does for its status.
std::string Or(const OptText& text) { return text ? *text : std::string(); }
// For query values. Texts that go into a posted dictionary use Or instead, since they are not part
// of a URL.
std::string Enc(const OptText& text) { return stringURLEncode(Or(text)); }
// The largest 64-bit value has 20 digits, so 24 bytes hold it with the terminator. PRIu64 keeps
// the format right on platforms where uint64_t is a different basic type.
std::string U64(uint64_t n) {
    char buffer[24];
    std::snprintf(buffer, sizeof buffer, "%" PRIu64, n);
    return buffer;
}

// The pair query of the friends service's user operations.
std::string Pair(uint64_t keystoneId, uint64_t otherId) { return "keystoneId=" + U64(keystoneId) + "&friendId=" + U64(otherId); }

// Writes the key even when there is no token, as an empty string. CreateRequestDescriptor reads
// this same key for the AuthToken header.
void SetToken(Fdn::Dictionary& params, const OptText& token) { params.Set("authToken", Or(token)); }

// An opt-in change: the user, the setting's word and the token.
std::string OptinQuery(uint64_t keystoneId, const char* name, bool everyone, const OptText& token) {
    // User 7, name "discoverable", everyone true and token "ab" give
    // keystoneUid=7&discoverable=EVERYONE&authToken=ab. The token sits in the query because the
    // rows of the opt-in changes ask for no AuthToken header.
    return "keystoneUid=" + U64(keystoneId) + "&" + name + "=" + (everyone ? "EVERYONE" : "NO_ONE") + "&authToken=" + Enc(token);
}

// Compares without regard to case, from the very first character: "<?XML" passes, but a leading
// space or byte order mark does not, and BuildReplyData then treats the text as a failed answer.
bool StartsWithXml(const std::string& text) {
    // Guards the loop below, which reads five characters without checking the length again.
    if (text.size() < 5) return false;
    static const char kXml[] = "<?xml";
    for (size_t i = 0; i < 5; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != kXml[i]) return false;
    return true;
}

// A null document and a failed XPath both come back as an empty list, so callers can loop over the
// result or test empty() without handling errors of their own.
std::vector<Fdn::XmlNode> Nodes(const Fdn::XmlDocument* document, const char* path) {
    if (!document) return {};
    auto nodes = document->NodesForXPath(path);
    return nodes.Ok() ? nodes.value : std::vector<Fdn::XmlNode>{};
}

// A missing child and a child with no text both give an empty string; use FirstChild with IsNull
// where the difference matters.
std::string ChildText(const Fdn::XmlNode& node, const char* name) {
    const Fdn::XmlNode child = node.FirstChild(name);
    return child.IsNull() ? std::string() : child.StringValue();
}

int32_t ToInt(const std::string& text) { return Fdn::Value(text).IntValue(); }

// Types whose answer BuildReplyData rebuilds from XML. They all belong to the friends and avatar
// services, but not the reverse: type 39, which sets an avatar, is absent, so its reply is passed
// on as it came. Types listed here without a case in that switch yield "error" alone.
bool TypeBuildsXml(int32_t type) {
    switch (type) {
    case 23: case 24: case 25: case 26: case 27: case 28: case 29: case 30: case 31: case 32:
    case 36: case 37: case 38: case 45: case 46: case 47: case 49:
        return true;
    default:
        return false;
    }
}

// Each child element is optional: one that is missing leaves the field at the default of
// IdentityAvatarGallery, so a sparse element still gives a usable object and never a null pointer.
std::shared_ptr<IdentityAvatarGallery> GalleryOf(const Fdn::XmlNode& element) {
    auto gallery = std::make_shared<IdentityAvatarGallery>();
    if (auto id = element.FirstChild("galleryId"); !id.IsNull()) gallery->galleryId = ToInt(id.StringValue());
    if (auto name = element.FirstChild("galleryName"); !name.IsNull()) gallery->galleryName = name.StringValue();
    if (auto text = element.FirstChild("galleryText"); !text.IsNull()) gallery->galleryText = text.StringValue();
    if (auto status = element.FirstChild("statusName"); !status.IsNull()) gallery->statusName = status.StringValue();
    if (auto status = element.FirstChild("statusId"); !status.IsNull()) gallery->statusId = ToInt(status.StringValue());
    if (auto updated = element.FirstChild("lastUpdateTime"); !updated.IsNull()) {
        // Expects stamps shaped like "Tue Mar 5 14:07:09 UTC 2013". A text that does not parse
        // leaves lastUpdateTime as it was and the rest of the gallery is still returned.
        Fdn::DateFormatter formatter("EEE MMM d HH:mm:ss zzz yyyy");
        formatter.SetUtc();
        if (auto date = formatter.Parse(updated.StringValue())) gallery->lastUpdateTime = *date;
    }
    return gallery;
}

}  // namespace

// Chooses the deployment row once, from the bundle's "ServerEnvironment", and then looks up the
// friends and avatar bases in that row. Without a foundation, without a string there, or with a
// name not listed below, the row stays "live".
QZMTX_KAPPAModule::QZMTX_KAPPAModule(SocialContext& context) : mContext(context) {
    std::string row = "live";
    if (Fdn::FoundationContext* foundation = context.Foundation()) {
        const Fdn::Value& environment = foundation->MainBundle().ObjectForInfoDictionaryKey("ServerEnvironment");
        if (environment.IsString()) {
            std::string name = environment.String();
            // Cuts the name at "custom" and drops one dash left before it: "stage-custom-x"
            // becomes "stage-", then "stage", and selects "int". A bare "custom" becomes empty and
            // stays on "live".
            if (const size_t custom = name.find("custom"); custom != std::string::npos) {
                name.resize(custom);
                if (!name.empty() && name.back() == '-') name.pop_back();
            }
            // Four environment names share the one "int" row, so the deployment table is read with
            // just two row names, "int" and "live".
            if (name == "test" || name == "dev" || name == "int" || name == "stage") row = "int";
        }
    }
    // Reads SocialDeployment, then the service, then the row. No foundation, a value that is not a
    // string, or an empty string all fall back to kPlaceholderBase, so neither base is left empty
    // through a missing setting.
    const auto host = [&](const char* service) -> std::string {
        Fdn::FoundationContext* foundation = context.Foundation();
        if (!foundation) return kPlaceholderBase;
        const Fdn::Value& value = foundation->MainBundle().ObjectForInfoDictionaryKey("SocialDeployment")[service][row];
        return value.IsString() && !value.String().empty() ? value.String() : std::string(kPlaceholderBase);
    };
    mFriendsBase = host("friends");
    mAvatarBase = host("avatar");
}

// The first event is the success, the second the failure; HandleResponse unpacks them in that
// order. A type without a row gives -1 for both.
std::pair<SocialEvent, SocialEvent> QZMTX_KAPPAModule::EventsOf(int32_t requestType) {
    const TypeRow* row = RowOf(requestType);
    if (!row) return {SocialEvent(-1), SocialEvent(-1)};
    return {SocialEvent(row->mSuccess), SocialEvent(row->mFailure)};
}

// Turns a type and the parameters a builder queued into the wire description. The builders and
// this method agree only through key names: "params" is the query, "authToken" the header,
// "source" and "locale" extra headers, and the slot names fill the path. Renaming a key on one
// side silently drops the value.
Fdn::Dictionary QZMTX_KAPPAModule::CreateRequestDescriptor(int32_t requestType, const Fdn::Value& params) {
    Fdn::Dictionary descriptor;
    const TypeRow* row = RowOf(requestType);
    if (!row) return descriptor;
    // Stands in for parameters that are not a dictionary, so the code below can treat every lookup
    // as merely missing. It is static so that the reference p can bind to it without a copy.
    static const Fdn::Dictionary kNone;
    const Fdn::Dictionary& p = params.IsDictionary() ? params.GetDictionary() : kNone;
    descriptor.Set("requestType", row->mMethod == kPost ? "POST" : row->mMethod == kPut ? "PUT" : "GET");
    descriptor.Set("server", row->mService == kFriends  ? mFriendsBase
                             : row->mService == kAvatar ? mAvatarBase
                                                        : mContext.GetUserServiceURL());
    std::string path = row->mPath;
    // Each round replaces the first "%@" still left, so names are matched to marks from left to
    // right. For type 39 with avatarId 12 and keystoneId 7 the path becomes /avatar/12/user/7. An
    // absent parameter puts the text "(null)" into its segment.
    for (const char* slot : row->mSlots) {
        if (!slot) break;
        // The path is searched again each time because the previous replacement may have changed
        // its length.
        const size_t at = path.find("%@");
        if (at == std::string::npos) break;
        const Fdn::Value* value = p.Find(slot);
        // Identifiers land in the path: each is one escaped segment.
        path.replace(at, 2, stringURLEncode(value ? value->Describe() : std::string("(null)"), ";"));
    }
    descriptor.Set("apiCall", path);
    descriptor.Set("apiVersion", row->mMethod == kPost ? "1.0.2" : "1.0.0");
    Fdn::Dictionary headers;
    if (row->mAuthHeader) {
        // A token that is missing or not a string still produces the header, with an empty value.
        std::string token = p.Get("authToken").IsString() ? p.Get("authToken").String() : std::string();
        // Removes each "/authtoken/" (11 characters), so "/authtoken/abc" is sent as "abc". The
        // search restarts from the front after an erase, which also catches a marker formed by the
        // two pieces that were joined.
        for (size_t at; (at = token.find("/authtoken/")) != std::string::npos;) token.erase(at, 11);
        headers.Set("AuthToken", token);
    }
    if (row->mJsonHeader) headers.Set("Content-Type", "application/json");
    // Reads "source" from its own parameter key, which InviteFriend fills; it is not part of the
    // query. An empty one sends no header.
    if (requestType == int32_t(Type::kInviteFriend))
        if (const Fdn::Value* source = p.Find("source"); source && source->IsString() && !source->String().empty())
            headers.Set("source", source->String());
    if (requestType == int32_t(Type::kGetAvatarGalleries))
        if (const Fdn::Value* locale = p.Find("locale"); locale && locale->IsString() && !locale->String().empty())
            headers.Set("locale", locale->String());
    descriptor.Set("requestHeaders", std::move(headers));
    if (!row->mStandardQuery) descriptor.Set("initParams", "");
    // Copied only if the builder set it. Builders of posted dictionaries, such as SetUserName, set
    // none, so their descriptor has no "params".
    if (const Fdn::Value* query = p.Find("params")) descriptor.Set("params", *query);
    switch (row->mBody) {
    case kNoBody: break;
    // The whole dictionary becomes the body, so any key a builder adds is posted too. For
    // MapFacebookUser and ReportUser that includes authToken, which also goes into the header.
    case kJsonBody: descriptor.Set("postdict", p); break;
    case kEmptyJsonBody: descriptor.Set("postdict", Fdn::Dictionary()); break;
    // Copies the single entry, which keeps the path's keystoneId and the token out of the body.
    case kBypassBody: {
        Fdn::Dictionary body;
        body.Set("BYPASS_POST_DATA", p.Get("BYPASS_POST_DATA"));
        descriptor.Set("postdict", std::move(body));
        break;
    }
    }
    return descriptor;
}

// Common exit for events. With no handler set the event is dropped; "delayed" is not acted on here
// but handed to the handler.
void QZMTX_KAPPAModule::CallHandler(SocialEvent event, int32_t requestId, const Fdn::Value& data, bool delayed) {
    if (mHandler) mHandler(event, requestId, data, delayed);
}

// Builders that send a request end here, directly or through QueueQuery, and return the
// controller's result to their caller. The parameters are moved in, so a builder must not use them
// afterwards.
int32_t QZMTX_KAPPAModule::Queue(KappaRequestType type, Fdn::Dictionary params) {
    return mContext.GetController().QueueModuleRequest(moduleId(), int32_t(type), Fdn::Value(std::move(params)), -1);
}

// The double optional has two kinds of empty. Leaving the token out adds no "authToken" key;
// passing an OptText fills the outer optional even if the text is missing, so the key is then set
// to an empty string.
int32_t QZMTX_KAPPAModule::QueueQuery(KappaRequestType type, std::string query, const std::optional<OptText>& token) {
    Fdn::Dictionary params;
    params.Set("params", std::move(query));
    if (token) SetToken(params, *token);
    return Queue(type, std::move(params));
}

// --- Builders ---

int32_t QZMTX_KAPPAModule::AuthenticateWithToken(const OptText& uid, const OptText& encryptedToken,
                                                 const std::string& deviceId) {
    // Without an encrypted token nothing is queued. The handler gets this type's failure event,
    // 163, with request id 0 before the method returns 0, so the caller hears of it the same way
    // as of a refusal but cannot match it by id.
    if (!encryptedToken || encryptedToken->empty()) {
        Fdn::Dictionary data;
        data.Set("resultCode", -1009);
        data.Set("authenticated", 0);
        CallHandler(SocialEvent(163), 0, Fdn::Value(std::move(data)), true);
        return 0;
    }
    return QueueQuery(Type::kAuthenticateUser, "uid=" + Enc(uid) + "&encryptedToken=" + Enc(encryptedToken) + "&udid=" + Enc(deviceId));
}

// Queues the same type as AuthenticateWithToken, so both are answered with events 164 and 163;
// only the query tells the two forms apart. Missing values still go out as keys with nothing after
// them.
int32_t QZMTX_KAPPAModule::AuthenticateWithPassword(const OptText& uid, const OptText& email, const OptText& password,
                                                    const std::string& deviceId) {
    return QueueQuery(Type::kAuthenticateUser, "uid=" + Enc(uid) + "&email=" + stringURLEncode(Or(email), "@") + "&password=" + Enc(password) +
                             "&udid=" + Enc(deviceId));
}

// The values are left unescaped because this type's row posts the dictionary itself rather than a
// query string.
int32_t QZMTX_KAPPAModule::SetUserName(const OptText& uid, const OptText& email, const OptText& password,
                                       const OptText& userName) {
    Fdn::Dictionary params;
    params.Set("uid", Or(uid));
    params.Set("email", Or(email));
    params.Set("password", Or(password));
    params.Set("userName", Or(userName));
    return Queue(Type::kSetUserName, std::move(params));
}

int32_t QZMTX_KAPPAModule::GetAuthTokenForUid(const OptText& uid, const OptText& encryptedToken) {
    // Like AuthenticateWithToken, this answers a missing token itself, here with failure event 264
    // and request id 0. The difference is that "delayed" is false and the data holds just a
    // resultCode.
    if (!encryptedToken || encryptedToken->empty()) {
        Fdn::Dictionary data;
        data.Set("resultCode", -1);
        CallHandler(SocialEvent(264), 0, Fdn::Value(std::move(data)), false);
        return 0;
    }
    return QueueQuery(Type::kGetAuthTokenForUid, "uid=" + Enc(uid) + "&encryptedToken=" + Enc(encryptedToken));
}

// Sends the addresses exactly as given, whereas SearchUsersByEmails lowers their case first.
int32_t QZMTX_KAPPAModule::GetRegisteredUsersByEmail(const Fdn::Array& emails) {
    Fdn::Dictionary params;
    params.Set("emails", emails);
    return Queue(Type::kGetRegisteredUsersByEmail, std::move(params));
}

int32_t QZMTX_KAPPAModule::IsUsernameAvailable(const OptText& userName, const OptText& nameSpace) {
    return QueueQuery(Type::kIsUsernameAvailable, "userName=" + Enc(userName) + "&namespace=" + Enc(nameSpace));
}

// An empty list is left out of the body instead of being posted as an empty array. With both lists
// empty the request is still queued, with no keys at all.
int32_t QZMTX_KAPPAModule::GetUserInfo(const Fdn::Array& keystoneIds, const Fdn::Array& uids) {
    Fdn::Dictionary params;
    if (!keystoneIds.empty()) params.Set("keystoneIds", keystoneIds);
    if (!uids.empty()) params.Set("uids", uids);
    return Queue(Type::kGetUserInfo, std::move(params));
}

// Pages count from 1; a smaller number is raised to it, so 0 and -3 both ask for page 1.
int32_t QZMTX_KAPPAModule::SearchUserByEmailOrUsername(const std::string& searchText, int32_t page) {
    return QueueQuery(Type::kSearchUserByEmailOrUsername, "searchString=" + stringURLEncode(searchText, "@") + "&pageNumber=" + std::to_string(page < 1 ? 1 : page));
}

int32_t QZMTX_KAPPAModule::ForgotPassword(const OptText& email) {
    return QueueQuery(Type::kForgotPassword, "email=" + stringURLEncode(Or(email), "@"));
}

int32_t QZMTX_KAPPAModule::GetDocument(const OptText& documentType, const OptText& language) {
    return QueueQuery(Type::kGetDocument, "docType=" + Enc(documentType) + "&language=" + Enc(language));
}

// Every key is present whatever the caller filled in: missing texts are posted as empty strings
// and the two opt-in values as they stand.
int32_t QZMTX_KAPPAModule::RegisterUser(const Registration& r) {
    Fdn::Dictionary params;
    params.Set("uid", Or(r.uid));
    params.Set("email", Or(r.email));
    params.Set("password", Or(r.password));
    params.Set("dob", Or(r.dob));
    params.Set("country", Or(r.country));
    params.Set("language", Or(r.language));
    params.Set("tosVersion", Or(r.tosVersion));
    params.Set("status", Or(r.status));
    params.Set("globalOptin", r.globalOptin);
    params.Set("thirdPartyOptin", r.thirdPartyOptin);
    params.Set("userName", Or(r.userName));
    return Queue(Type::kRegisterUser, std::move(params));
}

int32_t QZMTX_KAPPAModule::MapFacebookUser(const OptText& uid, const OptText& facebookId, const OptText& token) {
    Fdn::Dictionary params;
    params.Set("uid", Or(uid));
    params.Set("facebookId", Or(facebookId));
    SetToken(params, token);
    return Queue(Type::kMapFacebookUser, std::move(params));
}

// The token is escaped into the query here, as this type's row asks for no AuthToken header.
// DeleteFriend and its neighbours pass it to QueueQuery instead, which leads to the header.
int32_t QZMTX_KAPPAModule::ChangeUserPassword(const OptText& uid, const OptText& newPassword, const OptText& token) {
    return QueueQuery(Type::kChangeUserPassword, "uid=" + Enc(uid) + "&newPassword=" + Enc(newPassword) + "&authToken=" + Enc(token));
}

int32_t QZMTX_KAPPAModule::DeleteFriend(uint64_t keystoneId, uint64_t friendId, const OptText& token) {
    return QueueQuery(Type::kDeleteFriend, Pair(keystoneId, friendId), token);
}

// Users 7 and 9 with the comment "hi" give keystoneId=7&friendId=9&comment=hi. Comment and
// template are left out when empty, while "source" is kept apart from the query because it travels
// as a header.
int32_t QZMTX_KAPPAModule::InviteFriend(uint64_t keystoneId, uint64_t friendId, const OptText& comment,
                                        const OptText& emailTemplate, const OptText& source, const OptText& token) {
    Fdn::Dictionary params;
    std::string query = Pair(keystoneId, friendId);
    if (comment && !comment->empty()) query += "&comment=" + Enc(comment);
    if (emailTemplate && !emailTemplate->empty()) query += "&emailtemplate=" + Enc(emailTemplate);
    params.Set("params", query);
    if (source && !source->empty()) params.Set("source", *source);
    SetToken(params, token);
    return Queue(Type::kInviteFriend, std::move(params));
}

// The inviter goes out as "friendId", since Pair writes that name for its second argument. The
// first id is the user who confirms; swapping the two would name the wrong side.
int32_t QZMTX_KAPPAModule::ConfirmInvitation(uint64_t keystoneId, uint64_t inviterId, const std::string& emailTemplate,
                                             const OptText& token) {
    Fdn::Dictionary params;
    std::string query = Pair(keystoneId, inviterId);
    if (!emailTemplate.empty()) query += "&emailtemplate=" + stringURLEncode(emailTemplate);
    params.Set("params", query);
    SetToken(params, token);
    return Queue(Type::kConfirmInvitation, std::move(params));
}

int32_t QZMTX_KAPPAModule::RejectInvitation(uint64_t keystoneId, uint64_t inviterId, const OptText& token) {
    return QueueQuery(Type::kRejectInvitation, Pair(keystoneId, inviterId), token);
}

int32_t QZMTX_KAPPAModule::RetrieveInvitations(uint64_t keystoneId, const OptText& token) {
    return QueueQuery(Type::kRetrieveInvitation, "keystoneId=" + U64(keystoneId), token);
}

// The id is stored under "keystoneId" because it fills the path slot; the query itself is empty.
int32_t QZMTX_KAPPAModule::GetPendingFriends(uint64_t keystoneId, const OptText& token) {
    Fdn::Dictionary params;
    params.Set("keystoneId", U64(keystoneId));
    params.Set("params", "");
    SetToken(params, token);
    return Queue(Type::kPendingFriends, std::move(params));
}

int32_t QZMTX_KAPPAModule::BlockUser(uint64_t keystoneId, uint64_t otherId, const OptText& token) {
    return QueueQuery(Type::kBlockUser, Pair(keystoneId, otherId), token);
}

int32_t QZMTX_KAPPAModule::UnblockUser(uint64_t keystoneId, uint64_t otherId, const OptText& token) {
    return QueueQuery(Type::kUnblockUser, Pair(keystoneId, otherId), token);
}

int32_t QZMTX_KAPPAModule::SearchUsersByFacebookIds(const Fdn::Array& facebookIds) {
    Fdn::Dictionary params;
    params.Set("facebookIds", facebookIds);
    return Queue(Type::kSearchUserByFacebookIds, std::move(params));
}

int32_t QZMTX_KAPPAModule::GetFacebookOptinStatus(uint64_t keystoneId) {
    return QueueQuery(Type::kGetFacebookOptinStatus, "keystoneUid=" + U64(keystoneId));
}

int32_t QZMTX_KAPPAModule::ChangeFacebookOptinStatus(uint64_t keystoneId, bool discoverable, const OptText& token) {
    return QueueQuery(Type::kChangeFacebookOptinStatus, OptinQuery(keystoneId, "discoverable", discoverable, token));
}

// The locale is a header, not a query value, and is stored under its own key.
// CreateRequestDescriptor sends no header for an empty one, so empty and missing end up alike.
int32_t QZMTX_KAPPAModule::GetAvatarGalleries(const OptText& locale, const OptText& token) {
    Fdn::Dictionary params;
    if (locale) params.Set("locale", *locale);
    params.Set("params", "");
    SetToken(params, token);
    return Queue(Type::kGetAvatarGalleries, std::move(params));
}

// A missing size list and an empty one differ: missing means 0, 1 and 2, empty means no "size"
// part at all. Sizes 1 and 2 with status "A" give size=1,2&status=A, and an empty list with the
// same status gives status=A.
int32_t QZMTX_KAPPAModule::GetGalleryAvatars(int32_t galleryId, const std::optional<Fdn::Array>& sizes,
                                             const OptText& status, const OptText& token) {
    Fdn::Dictionary params;
    params.Set("galleryId", std::to_string(galleryId));
    std::string query;
    const Fdn::Array sizeList = sizes ? *sizes : Fdn::Array{Fdn::Value("0"), Fdn::Value("1"), Fdn::Value("2")};
    if (!sizeList.empty()) {
        query = "size=";
        // Appends only: gcc 12 at -O3 warns of an impossible copy size when a literal is added in
        // front of a temporary string.
        for (size_t i = 0; i < sizeList.size(); ++i) {
            if (i) query += ',';
            query += std::to_string(sizeList[i].IntValue());
        }
    }
    if (status) {
        // The separator is needed only after a size part; without this test an empty size list
        // would produce a query that starts with "&".
        if (!query.empty()) query += '&';
        query += "status=";
        query += stringURLEncode(*status);
    }
    params.Set("params", query);
    SetToken(params, token);
    return Queue(Type::kGetGalleryAvatars, std::move(params));
}

int32_t QZMTX_KAPPAModule::GetAvatarsByUserIds(const std::vector<std::string>& keystoneIds, const OptText& token) {
    Fdn::Dictionary params;
    std::string joined;
    // Ids 7 and 9 become "7;9" and fill one path segment. CreateRequestDescriptor hands the same
    // ";" to stringURLEncode when it fills the slot, so the separator has to match in both places.
    for (size_t i = 0; i < keystoneIds.size(); ++i) joined += (i ? ";" : "") + keystoneIds[i];
    params.Set("userIds", joined);
    params.Set("params", "size=0,1,2");
    SetToken(params, token);
    return Queue(Type::kGetAvatarsByUserIds, std::move(params));
}

// Both ids travel in the path and the posted dictionary is empty. The avatar id may stay a number,
// as the slot filling turns any value into text.
int32_t QZMTX_KAPPAModule::SetUserAvatar(int64_t avatarId, const std::string& keystoneId, const OptText& token) {
    Fdn::Dictionary params;
    params.Set("avatarId", avatarId);
    params.Set("keystoneId", keystoneId);
    SetToken(params, token);
    return Queue(Type::kSetUserAvatar, std::move(params));
}

int32_t QZMTX_KAPPAModule::GetEmailOptinStatus(uint64_t keystoneId) {
    return QueueQuery(Type::kGetEmailOptinStatus, "keystoneUid=" + U64(keystoneId));
}

// This and ChangeEmailOptinStatus use the same server path. They differ in the setting's name and
// in their type, and so in the events that answer them.
int32_t QZMTX_KAPPAModule::ChangeEmailDiscoverability(uint64_t keystoneId, bool discoverable, const OptText& token) {
    return QueueQuery(Type::kChangeEmailDiscoverability, OptinQuery(keystoneId, "discoverable", discoverable, token));
}

// 4 means everyone and any other number no one. BuildReplyData uses the same 4 when it reads the
// e-mail visibility back.
int32_t QZMTX_KAPPAModule::ChangeEmailOptinStatus(uint64_t keystoneId, int32_t visible, const OptText& token) {
    return QueueQuery(Type::kChangeEmailOptinStatus, OptinQuery(keystoneId, "visible", visible == 4, token));
}

// Lowers the case of each address. A null entry becomes an empty text rather than being skipped,
// so the list keeps its length and order.
int32_t QZMTX_KAPPAModule::SearchUsersByEmails(const Fdn::Array& emails) {
    Fdn::Array lowered;
    for (const Fdn::Value& email : emails) {
        std::string text = email.IsNull() ? std::string() : email.Describe();
        for (char& c : text) c = char(std::tolower(static_cast<unsigned char>(c)));
        lowered.push_back(Fdn::Value(text));
    }
    Fdn::Dictionary params;
    params.Set("emails", std::move(lowered));
    return Queue(Type::kSearchUserByEmails, std::move(params));
}

// A missing country is left out of the body, but a missing message or language is posted as an
// empty string.
int32_t QZMTX_KAPPAModule::ReportUser(const std::string& keystoneId, uint64_t targetId, const OptText& message,
                                      const OptText& country, const OptText& language, const OptText& token) {
    Fdn::Dictionary params;
    params.Set("keystoneId", keystoneId);
    params.Set("targetKeystoneId", U64(targetId));
    params.Set("message", Or(message));
    if (country) params.Set("country", *country);
    params.Set("language", Or(language));
    SetToken(params, token);
    return Queue(Type::kReportUser, std::move(params));
}

// Fills both slots of the path, the user first and the friend second; the friend's id already
// comes as text.
int32_t QZMTX_KAPPAModule::GetFriendProfileVisibility(uint64_t keystoneId, const std::string& friendKeystoneId,
                                                      const OptText& token) {
    Fdn::Dictionary params;
    params.Set("keystoneId", U64(keystoneId));
    params.Set("friendKeystoneId", friendKeystoneId);
    SetToken(params, token);
    return Queue(Type::kGetFriendProfileVisibility, std::move(params));
}

int32_t QZMTX_KAPPAModule::GetProfileVisibility(uint64_t keystoneId, const OptText& token) {
    Fdn::Dictionary params;
    params.Set("keystoneId", U64(keystoneId));
    SetToken(params, token);
    return Queue(Type::kGetProfileVisibility, std::move(params));
}

// Uses the same 4 for everyone as ChangeEmailOptinStatus, but the words differ: "Everyone" and
// "NoOne" here, "EVERYONE" and "NO_ONE" in OptinQuery. The word is the one entry that reaches the
// posted dictionary.
int32_t QZMTX_KAPPAModule::SetProfileVisibility(uint64_t keystoneId, int32_t visible, const OptText& token) {
    Fdn::Dictionary params;
    params.Set("keystoneId", U64(keystoneId));
    params.Set("BYPASS_POST_DATA", visible == 4 ? "Everyone" : "NoOne");
    SetToken(params, token);
    return Queue(Type::kSetProfileVisibility, std::move(params));
}

int32_t QZMTX_KAPPAModule::GetAvailableUsername(const OptText& keystoneUid) {
    return QueueQuery(Type::kGetAvailableUsername, "keystoneUid=" + Enc(keystoneUid));
}

int32_t QZMTX_KAPPAModule::GetFriendIds(uint64_t keystoneId, const OptText& token) {
    Fdn::Dictionary params;
    params.Set("keystoneId", U64(keystoneId));
    params.Set("params", "");
    SetToken(params, token);
    return Queue(Type::kGetFriendIds, std::move(params));
}

// --- Replies ---

Fdn::Value QZMTX_KAPPAModule::BuildReplyData(int32_t type, const Fdn::Dictionary& reply, int32_t& code) {
    // The reply's own resultCode comes first. Without one, the mere presence of "data" decides: 0
    // if it is there, -1 if not. The checks of the text below may still overwrite the code with
    // -1.
    const Fdn::Value* dataText = reply.Find("data");
    if (const Fdn::Value* result = reply.Find("resultCode"))
        code = result->IntValue();
    else
        code = dataText ? 0 : -1;

    // Stays null unless the text both starts like XML and parses; the test for null further down
    // then passes the reply on unchanged.
    std::shared_ptr<Fdn::XmlDocument> document;
    int32_t xmlError = 0;
    if (dataText) {
        const std::string text = dataText->IsString() ? dataText->String() : dataText->Describe();
        if (StartsWithXml(text)) {
            auto parsed = Fdn::XmlDocument::Parse(text);
            if (parsed.Ok()) {
                document = parsed.value;
                const auto errors = Nodes(document.get(), "//error");
                // Takes the first error element's code and leaves 0 when there is none. It is kept
                // apart from "code" and stored as "error" for the types built from XML, where
                // HandleResponse picks it up.
                if (!errors.empty()) xmlError = ToInt(errors.front().Attribute("code"));
            } else {
                code = -1;
            }
        } else if (!text.empty()) {
            // Text that is present but not XML marks the answer as failed even if resultCode was
            // 0. Empty text does not come here and leaves the code alone.
            mContext.CoreMainLog("xml data: (" + text + ")");
            code = -1;
        }
    }

    // For this request -20020 is an answer, not an error: it is turned into the status
    // NOT_FETCHED. Resetting the code to 0 matters, since HandleResponse would otherwise raise the
    // failure event.
    if (type == int32_t(Type::kGetFacebookOptinStatus) && code == -20020) {
        Fdn::Dictionary data;
        data.Set("facebookOptin", "NOT_FETCHED");
        data.Set("resultCode", "0");
        code = 0;
        return Fdn::Value(std::move(data));
    }
    // Builds the status even for a failed reply, with visibility 1 and not discoverable when the
    // fields are missing. The code is untouched, so HandleResponse still raises the failure event
    // with this object attached.
    if (type == int32_t(Type::kGetEmailOptinStatus)) {
        auto status = std::make_shared<IdentityEmailOptInStatus>();
        status->visibility = reply.Get("showEmail").IsString() && reply.Get("showEmail").String() == "EVERYONE" ? 4 : 1;
        status->discoverableByEmail =
            reply.Get("discoverableEmail").IsString() && reply.Get("discoverableEmail").String() == "EVERYONE";
        Fdn::Dictionary data;
        data.Set("status", Fdn::Value(std::shared_ptr<Fdn::Object>(status)));
        data.Set("resultCode", reply.Get("resultCode"));
        return Fdn::Value(std::move(data));
    }
    // Other types, and XML types whose answer held no parsed document, hand over the reply as it
    // came.
    if (!document || !TypeBuildsXml(type)) return Fdn::Value(reply);

    // The raw pointer is good for the whole switch because "document" owns the parsed text until
    // the method returns.
    const Fdn::XmlDocument* doc = document.get();
    Fdn::Dictionary data;
    // Set before the switch so that every XML type reports it, 0 included; HandleResponse decides
    // on it.
    data.Set("error", int64_t(xmlError));
    switch (Type(type)) {
    case Type::kRetrieveInvitation: {
        Fdn::Array invitations;
        for (const Fdn::XmlNode& node : Nodes(doc, "//invitation")) {
            const std::string inviter = ChildText(node.FirstChild("inviter"), "userId");
            // An invitation without an inviter's id is dropped, as there would be no one to
            // confirm or reject.
            if (inviter.empty()) continue;
            Fdn::Dictionary invitation;
            invitation.Set("userId", inviter);
            invitation.Set("comment", ChildText(node, "comment"));
            invitations.push_back(Fdn::Value(std::move(invitation)));
        }
        data.Set("invitations", std::move(invitations));
        break;
    }
    case Type::kPendingFriends: {
        // Uses the key "invitations" like the case above, but the entries are plain id texts here
        // and dictionaries there, so a reader must know the type.
        Fdn::Array invitations;
        for (const Fdn::XmlNode& node : Nodes(doc, "//users"))
            for (const Fdn::XmlNode& user : node.ElementsForName("user"))
                for (const Fdn::XmlNode& id : user.ElementsForName("userId")) invitations.push_back(Fdn::Value(id.StringValue()));
        data.Set("invitations", std::move(invitations));
        break;
    }
    case Type::kFriendsCount: {
        const auto results = Nodes(doc, "//result");
        // With no result element the key is absent, which lets a reader tell an unknown count from
        // a count of 0.
        if (!results.empty()) data.Set("totalFriendCount", int64_t(ToInt(results.front().StringValue())));
        break;
    }
    case Type::kBlockedFriendIds: {
        Fdn::Array ids;
        for (const Fdn::XmlNode& node : Nodes(doc, "//users")) {
            const Fdn::XmlNode user = node.FirstChild("user");
            if (!user.IsNull()) ids.push_back(Fdn::Value(ChildText(user, "userId")));
        }
        data.Set("userIdsList", std::move(ids));
        break;
    }
    case Type::kGetAvatarGalleries: {
        Fdn::Array galleries;
        for (const Fdn::XmlNode& node : Nodes(doc, "//gallerys"))
            for (const Fdn::XmlNode& gallery : node.ElementsForName("gallery"))
                galleries.push_back(Fdn::Value(std::shared_ptr<Fdn::Object>(GalleryOf(gallery))));
        // Set even when nothing matched, so a parsed answer without galleries gives an empty list
        // and not a missing key.
        data.Set("galleryList", std::move(galleries));
        break;
    }
    case Type::kGetGalleryAvatars: {
        Fdn::Array avatars;
        for (const Fdn::XmlNode& node : Nodes(doc, "//avatars"))
            for (const Fdn::XmlNode& avatar : node.ElementsForName("avatar"))
                avatars.push_back(Fdn::Value(std::shared_ptr<Fdn::Object>(IdentityAvatar::FromXmlElement(avatar))));
        data.Set("avatarList", std::move(avatars));
        break;
    }
    case Type::kGetAvatarsByUserIds: {
        Fdn::Array users;
        for (const Fdn::XmlNode& node : Nodes(doc, "//users"))
            for (const Fdn::XmlNode& user : node.ElementsForName("user")) {
                Fdn::Dictionary entry;
                const Fdn::XmlNode id = user.FirstChild("userId");
                // The avatar is read only for a user with an id. A user without one still adds an
                // empty dictionary, so the list has one entry per user element.
                if (!id.IsNull()) {
                    entry.Set("keystoneId", id.StringValue());
                    const Fdn::XmlNode avatar = user.FirstChild("avatar");
                    if (!avatar.IsNull())
                        entry.Set("avatar", Fdn::Value(std::shared_ptr<Fdn::Object>(IdentityAvatar::FromXmlElement(avatar))));
                }
                users.push_back(Fdn::Value(std::move(entry)));
            }
        data.Set("userAvatars", std::move(users));
        break;
    }
    case Type::kGetFriendProfileVisibility: {
        const auto results = Nodes(doc, "//result");
        if (!results.empty()) data.Set("profileVisible", Fdn::Value(results.front().StringValue()).BoolValue());
        break;
    }
    case Type::kGetProfileVisibility: {
        const auto results = Nodes(doc, "//result");
        if (!results.empty()) data.Set("privacySetting", results.front().StringValue());
        break;
    }
    case Type::kSetProfileVisibility:
        // Reports the success explicitly; with an error in the XML the key is left out and "error"
        // tells the reason.
        if (xmlError == 0) data.Set("resultCode", 0);
        break;
    case Type::kGetFriendIds: {
        Fdn::Array users;
        for (const Fdn::XmlNode& node : Nodes(doc, "//user")) {
            Fdn::Dictionary entry;
            const Fdn::XmlNode id = node.FirstChild("userId");
            // Ids are read as 64-bit numbers, as they may exceed 32 bits. A user element without
            // an id becomes 0 rather than being skipped.
            entry.Set("userId", id.IsNull() ? int64_t(0) : Fdn::Value(id.StringValue()).LongLongValue());
            users.push_back(Fdn::Value(std::move(entry)));
        }
        data.Set("users", std::move(users));
        break;
    }
    default:
        break;  // "error" only
    }
    return Fdn::Value(std::move(data));
}

// BuildReplyData returns the data and sets the code; the two together choose the event.
void QZMTX_KAPPAModule::HandleResponse(int32_t requestId, int32_t requestType, const Fdn::Dictionary& reply) {
    int32_t code = 0;
    const Fdn::Value data = BuildReplyData(requestType, reply, code);
    // Reads back the "error" stored by BuildReplyData. The two tests differ: a positive result
    // code still counts as success, but any nonzero error is a refusal. For type 24, resultCode 0
    // with an XML error of 12 raises 101, not 100.
    const int32_t err = data.IsDictionary() ? data.GetDictionary().Get("error").IntValue() : 0;
    const auto [success, failure] = EventsOf(requestType);
    // Any answer that says no (a result code below zero, an error in its XML, a 4xx) is the type's
    // failure with the server's words: the request was refused, not unanswered (110 is kept for a
    // transfer without an answer).
    const bool refused = code < 0 || err != 0;
    // Recorded before the handler runs, so a handler that asks the context about this request
    // already finds it refused.
    if (refused) mContext.SetRequestEnd(requestId, RequestEnd::kRefused);
    CallHandler(refused ? failure : success, requestId, data, false);
}

// Raises one event for all types, so the handler has to tell requests apart by the id. Neither
// EventsOf nor BuildReplyData takes part, and the data is passed on untouched.
void QZMTX_KAPPAModule::HandleFailure(int32_t requestId, int32_t /*unused*/, const Fdn::Value& data) {
    CallHandler(SocialEvent::kAccountRequestFailed, requestId, data, false);
}

}  // namespace QZ::Social
