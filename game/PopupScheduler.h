#pragma once
// Once per frame, after the answers: raises at most one of the popups the server and the game owe
// the user (server messages, purchases, objectives, level-ups, free items, coming-back rewards, the
// end of a Marquee season, the rate prompt, the match-credit reminder), none while another popup or
// a blocking screen is shown, and none until the 500 ms pause after the last one is over.

class GameSession;

namespace PopupScheduler {

// True when an event was raised (the session then starts the 500 ms pause).
bool Run(GameSession* session);

}  // namespace PopupScheduler
