#pragma once
// Drains the finished game-server requests once per frame, oldest first: transfer failures are
// reported, the answer headers applied, HTML and error answers reported by their status, and each
// success answer handed to the parser of its request id, with the loaded-request registry, the
// follow-up requests and the ready events of the screens.
//
// The success handling covers the ids listed in ResponseDispatcher.cpp; the session does not run
// the dispatcher until every id is handled.

#include <cstddef>
#include <cstdint>

class GameSession;
class HttpRequest;

namespace ResponseDispatcher {

// Above this a body is not parsed and is reported as unread (the HTTP manager's cap comes first).
inline constexpr size_t kMaxBodyBytes = 16u * 1024u * 1024u;

// Whether an HTTP error status is the server's no to the request: a 4xx, but for those that ask
// for another try (401 a sign-in, 408 a wait, 429 a slower pace).
bool IsRefusalStatus(int status);

void Run(GameSession* session);
// One finished request; false when the request went back to its queue (status 401) and must not
// be released.
bool Dispatch(GameSession* session, HttpRequest* request);
// Drops every finished request not yet handled, reporting none; a premium credit among them ends as
// not answered.
void DropAll(GameSession* session);

}  // namespace ResponseDispatcher
