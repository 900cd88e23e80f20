#pragma once
// Event codes of the social module and the backend request kinds. Their numbers overlap, so
// neither is a plain integer; the named codes join as their producers are built.

#include <cstdint>

namespace QZ::Social {

enum class SocialEvent : int32_t {
    kRequestTimedOut = 36,
    kAccountRequestFailed = 110,
};

enum class CoreRequestKind : int32_t {};

}  // namespace QZ::Social
