#pragma once
// The headers by which any game-server answer pushes changes the client did not ask for: a new
// server base, completed, new and updated objectives, a level-up, a HUD refresh, free items and
// coming-back rewards. Values are comma-separated elements of colon-separated parts; an element
// without its colon, or longer than its header's limit, is skipped.

class GameSession;
class HttpRequest;

namespace AnswerHeaders {

inline constexpr const char* kObjectiveReason = "Objective Completed";

// Applies the answer's headers in their fixed order (before its body is looked at). Answers true
// when "Gs_url" changed the game server's base; only an "https://host[:port]" base is taken.
bool Apply(GameSession* session, const HttpRequest* request);

}  // namespace AnswerHeaders
