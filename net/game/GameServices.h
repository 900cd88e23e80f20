#pragma once
// What the game's request managers and caches ask of the game, which is built on top of them: the
// game data's session (login state, user id, session key), its friends league, the game session's
// free-space check, and the service glue's clock, network reachability and friends-ready flag. The game installs its answers when it builds its data and
// its glue; until then the defaults below hold. Main thread only, like the managers that ask.

#include <cstdint>

// The game data's session, as the game data object answers it.
class IGameSession {
public:
    virtual bool IsLoggedIn() const = 0;
    // The session's user id ("tq_uid"); empty before login, never null.
    virtual const char* GetUserId() const = 0;
    // The logged-in user's session key ("tq_session_key"); asked only while logged in.
    virtual const char* GetSessionKey() const = 0;

protected:
    ~IGameSession() = default;
};

// The game data's league of the player's friends, as the avatar cache asks it.
class IFriendsLeague {
public:
    // The avatar URL of the friend stored under `key` (empty when the friend has none), or null
    // when no friend is stored under it.
    virtual const char* FindFriendAvatarUrl(const char* key) const = 0;

protected:
    ~IFriendsLeague() = default;
};

// Named apart from the game's own GameData and GameSession classes, which install these answers.
namespace GameServices {
// The game data's session while the game data exists, null otherwise (the default). The session
// must outlive its installation.
void SetSession(IGameSession* session);
IGameSession* GetSession();
// True when the game data exists and its user is logged in.
bool IsLoggedIn();
// The friends league once one has been loaded, null otherwise (the default); it must outlive its
// installation.
void SetFriendsLeague(IFriendsLeague* league);
IFriendsLeague* GetFriendsLeague();

// False when the Documents volume has between 1 and 8388607 bytes free, which also clears the
// disk-ok flag; true otherwise (0 bytes means the size is unknown).
bool HasFreeSpace();
// The game's disk-ok flag: true at start, cleared when a free-space check fails.
bool IsDiskOk();
void SetDiskOk(bool ok);
// Replaces the free-space query (null restores GetDocumentsFreeSpace), for tests.
void SetFreeSpaceQuery(uint64_t (*query)());
}  // namespace GameServices

// The service glue's answers. A null member keeps that answer's default.
struct AppGlueHooks {
    double (*mpGetClockNs)() = nullptr;
    bool (*mpIsNetworkAvailable)() = nullptr;
    bool (*mpAreFriendsReady)() = nullptr;
};

// Installs the glue's answers (null, or an empty record, restores every default).
void AppSetGlueHooks(const AppGlueHooks* hooks);

// Nanoseconds since the platform's reference date (2001-01-01 00:00:00 UTC). Default: the system
// clock.
double AppGetClockNs();
// True when the social module sees a network connection. Default: true, so that without a social
// module requests are tried and fail one by one when there is no network.
bool AppIsNetworkAvailable();
// The glue's friends-ready flag. Default: false, as at program start.
bool AppAreFriendsReady();
