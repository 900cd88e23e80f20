// Links: this game's own scheme, the social interface's "redirozo://" routes, web pages and the
// maker's other games ("qz<id>://"), the launch and challenge links towards those games, the
// game queries, and the catalogue of the maker's games.

#include <cctype>
#include <cstring>

#include "platform/uikit/Application.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/GameInfo.h"
#include "social/core/SocialContext.h"
#include "social/data/QZMTX_KAPPAData.h"

namespace QZ::Social {

namespace Fdn = QZ::Platform::Foundation;

namespace {

bool StartsWithNoCase(const std::string& text, const char* prefix) {
    const size_t length = std::strlen(prefix);
    if (text.size() < length) return false;
    for (size_t i = 0; i < length; ++i)
        if (std::tolower(static_cast<unsigned char>(text[i])) != prefix[i]) return false;
    return true;
}

// The links the platform is handed: web pages and the maker's games ("qz" and decimal digits);
// any other scheme a server names could reach an unknown handler.
bool IsOpenableScheme(const std::string& link) {
    if (StartsWithNoCase(link, "http://") || StartsWithNoCase(link, "https://")) return true;
    if (!StartsWithNoCase(link, "qz")) return false;
    size_t at = 2;
    while (at < link.size() && std::isdigit(static_cast<unsigned char>(link[at]))) ++at;
    return at > 2 && link.compare(at, 3, "://") == 0;
}

std::string GameScheme(int32_t id) { return "qz" + std::to_string(id) + "://"; }

}  // namespace

// Gives the keys without a leading separator; the callers put "?" or "&" in front. The product id
// is that of the running game, so the launched game can tell where the launch came from.
std::string SocialContext::LaunchKeys(const std::string& source) const {
    return "nimbusLaunch=true&nimbusLaunchSourceAppProdId=" + std::to_string(GetAppProdId()) +
           "&nimbusLaunchSourceUI=" + source;
}

bool SocialContext::OpenPlatformURL(const std::string& url) {
    return mpApplication && mpApplication->OpenUrl(url);
}

// Gives 1 for a link that was dealt with, an empty one included, and 0 when its scheme is refused
// or the platform does not open it. The order of the tests matters: this game's own scheme would
// also pass IsOpenableScheme and be handed to the platform if it were not caught first.
int32_t SocialContext::OpenActionLink(const std::string& link) {
    CheckMTXController();
    if (link.empty()) return 1;
    const std::string ownScheme = GameScheme(GetAppSellId());
    if (link.compare(0, ownScheme.size(), ownScheme) == 0) {
        ExitNimbusUI();
        // From the scheme's last "/" on, so the rest starts with "/".
        SendEventToGame(SocialEvent(55), 0, Fdn::Value(link.substr(ownScheme.size() - 1)));
        return 1;
    }
    if (link.find("redirozo://") != std::string::npos)
        if (IKAPPAUIMainViewController* root = GetKappaUIMainViewController()) {
            // The interface is set to full size and opened by the logo press before it is sent to
            // the screen; ShowNimbusUI keeps the same order for a landing link.
            root->setShowUIFullExpand(true);
            root->kappaLogoPressed();
            root->landOnKAPPAScreen(link);
            return 1;
        }
    if (link.find("://") != std::string::npos) {
        // This test has to stay ahead of OpenPlatformURL, which passes on whatever address it is
        // given.
        if (!IsOpenableScheme(link)) {
            CoreMainLog("Refusing to open a link of another scheme");
            return 0;
        }
        CoreMainLog("Launching External Browser: " + link);
        return OpenPlatformURL(link) ? 1 : 0;
    }
    // Text without "://" is no address but a message for the game, so the interface is left and
    // the text is sent on whole.
    ExitNimbusUI();
    SendEventToGame(SocialEvent(55), 0, Fdn::Value(link));
    return 1;
}

int32_t SocialContext::OpenGameLink(int32_t sellId, int32_t productId, const std::string& tail, int32_t ownEvent,
                                    int32_t missingEvent) {
    const std::string sellLink = GameScheme(sellId) + tail;
    const std::string productLink = GameScheme(productId) + tail;
    // One matching id is enough to mean the running game. It is answered here with ownEvent,
    // before OpenActionLink could take the link as one of its own scheme and send event 55
    // instead. The event carries the link whose id matched, the sell link if both did.
    if (sellId == GetAppSellId() || productId == GetAppProdId()) {
        mListeners.VELD_NotifyGame(SocialEvent(ownEvent), 0, Fdn::Value(sellId == GetAppSellId() ? sellLink : productLink));
        return 0;
    }
    if (const int32_t opened = OpenActionLink(sellLink)) return opened;
    if (const int32_t opened = OpenActionLink(productLink)) return opened;
    mListeners.VELD_NotifyGame(SocialEvent(missingEvent), 0, Fdn::Value(productLink));
    return 0;
}

// The launch keys are joined with "&", so the path has to bring its own "?" and first parameter.
int32_t SocialContext::LaunchGameWithURL(const std::string& path, int32_t sellId, int32_t productId,
                                         const std::string& source) {
    return OpenGameLink(sellId, productId, path + "&" + LaunchKeys(source), 141, 142);
}

int32_t SocialContext::InitiateChallenge(const std::optional<std::string>& initiatorUid,
                                         const std::optional<std::string>& targetUid, int32_t sellId, int32_t productId,
                                         const std::string& source) {
    // A negative id stands for the running game. As one own id is enough for OpenGameLink, a
    // single negative id already makes the challenge end in event 139 here, whatever the other id
    // is.
    if (sellId < 0) sellId = GetAppSellId();
    if (productId < 0) productId = GetAppProdId();
    return OpenGameLink(sellId, productId,
                        "nimbus/initiateChallenge/?targetUid=" + targetUid.value_or("(null)") +
                            "&initiatorUid=" + initiatorUid.value_or("(null)") + "&" + LaunchKeys(source),
                        139, 140);
}

// Unlike LaunchGameWithURL, this sends no event when neither scheme opens; the caller has only the
// result. For the running game's own sell id, OpenActionLink leaves the interface and passes the
// query to the game as event 55, starting with "/?".
int32_t SocialContext::LaunchGameWithParams(int32_t sellId, int32_t productId, const std::string& source,
                                            const std::optional<std::string>& extraParams) {
    if (sellId < 0) sellId = GetAppSellId();
    if (productId < 0) productId = GetAppProdId();
    std::string query = "?";
    query += LaunchKeys(source);
    if (extraParams) query.append(1, '&').append(*extraParams);
    if (const int32_t opened = OpenActionLink(GameScheme(sellId) + query)) return opened;
    return OpenActionLink(GameScheme(productId) + query);
}

int32_t SocialContext::VELD_LaunchGame(int32_t sellId, int32_t productId, const std::string& source) {
    std::string query = "?";
    query += LaunchKeys(source);
    if (OpenActionLink(GameScheme(sellId) + query)) return 1;
    return OpenActionLink(GameScheme(productId) + query) ? 1 : 0;
}

bool SocialContext::IsGameInstalled(int32_t sellId, int32_t productId) const {
    // Ids below 1 are answered without asking the platform, so a caller can pass unset ids.
    if (sellId < 1 || productId < 1 || !mpApplication) return false;
    return mpApplication->CanOpenUrl(GameScheme(sellId)) || mpApplication->CanOpenUrl(GameScheme(productId));
}

// Either id is enough for a match. Without user info the own sell id counts as 0.
bool SocialContext::IsCurrentGame(int32_t sellId, int32_t productId) const {
    const int32_t ownSell = mCoreUserInfo ? mCoreUserInfo->m_iAppSellId : 0;
    return sellId == ownSell || productId == GetAppProdId();
}

std::shared_ptr<GameInfo> SocialContext::GetCachedGameInfo(int32_t sellId) {
    if (sellId < 0) return nullptr;
    QZMTX_KAPPAData* cache = GetKappaData();
    return cache ? cache->getGameInfo(sellId) : nullptr;
}

int32_t SocialContext::ShowMoreGames(const std::string& contextText) {
    CheckMTXController();
    if (mCatalogueHooks.SetDMGEventCallback)
        mCatalogueHooks.SetDMGEventCallback(
            [this](SocialEvent event, int32_t requestId, const Fdn::Value& data) { MoreGamesEventCallback(event, requestId, data); });
    // The id is taken and returned even when no StartDMG hook is set, so getting one does not
    // prove that the catalogue was started.
    const int32_t requestId = getNextRequestId();
    // Stands in when there is no user info, so the hook gets default ids rather than a null
    // access. It must be a named local, because the reference below may be bound to it until
    // StartDMG returns.
    const CoreUserInfo empty;
    const CoreUserInfo& user = mCoreUserInfo ? *mCoreUserInfo : empty;
    if (mCatalogueHooks.StartDMG)
        mCatalogueHooks.StartDMG(requestId, user.m_iHWID, user.m_iAppProdId, user.m_iAppSellId, GetUserLanguageCode(),
                                 user.m_AppVersion.value_or(""), user.m_iDMGId, contextText);
    return requestId;
}

}  // namespace QZ::Social
