#pragma once
// The class registry of the social core's stored records, legacy names included.

#include "platform/foundation/archive/KeyedArchive.h"

namespace QZ::Social {

void RegisterSocialCoreClasses(QZ::Platform::Foundation::ClassRegistry& registry);

}  // namespace QZ::Social
