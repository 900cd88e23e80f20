#pragma once
// How a caller waits for a picture of the picture cache: its owner token and its action.

#include <functional>

#include "platform/foundation/value/Value.h"

namespace QZ::Social {

using PictureOwner = const void*;
// A caller's action: performed with the answer dictionary.
using PictureAction = std::function<void(const QZ::Platform::Foundation::Dictionary& answer)>;

}  // namespace QZ::Social
