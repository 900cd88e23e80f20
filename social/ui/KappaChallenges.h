#pragma once
// Which challenge stories the badge and the news screen drop, and delete on the server: those
// whose sender is known not to be a friend, and a friend's that can no longer be taken up.

#include <cstdint>

#include "platform/foundation/value/Value.h"

namespace QZ::Social {

class ISocialCore;
class KAPPA_NewsFeed;

enum class ChallengeSender : uint8_t { kFriend, kNotAFriend, kNotKnown };

// A story's sender judged by the friend list that its batch read (its "fetchMyFriends" answer).
// Without that list (its request failed or was cut) nobody is known not to be a friend: the
// cache alone may not hold the friends yet, and a friend's challenge deleted on that guess is
// gone from the server for good.
ChallengeSender SenderOfChallenge(const KAPPA_NewsFeed& story, const QZ::Platform::Foundation::Value& friendList,
                                  ISocialCore& core);

}  // namespace QZ::Social
