/*
 * Links the class names written in keyed archives to the functions that rebuild the social core's
 * stored records from a coder. A single function fills the registry its caller hands in, and
 * SocialContext calls it from its foundation constructor, next to the registration of the MTX
 * classes, so that the records in the module's files can be turned back into objects.
 */
#include "social/core/SocialClasses.h"

#include "social/core/Banner.h"
#include "social/core/CoreUserInfo.h"
#include "social/core/GameInfo.h"
#include "social/core/IAMessage.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/KAPPA_MyProfile.h"
#include "social/data/KappaCacheEntry.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

// Each entry pairs a record's own kClassName with its initWithCoder, so changing such a constant
// changes the archived name that is matched. A new stored record type needs its own entry here.
void RegisterSocialCoreClasses(QZ::Platform::Foundation::ClassRegistry& registry) {
    registry.Register(CoreUserInfo::kClassName, CoreUserInfo::initWithCoder);
    // An alias leads a legacy name to the current class name, so archives under either name reach
    // the same initWithCoder. Both aliases follow the registration of the class they point to.
    registry.RegisterAlias(CoreUserInfo::kLegacyClassName, CoreUserInfo::kClassName);
    registry.Register(IAMessage::kClassName, IAMessage::initWithCoder);
    registry.Register(Banner::kClassName, Banner::initWithCoder);
    registry.Register(LogoMessage::kClassName, LogoMessage::initWithCoder);
    registry.Register(NewsFeed::kClassName, NewsFeed::initWithCoder);
    registry.Register(NewsFeed_Content::kClassName, NewsFeed_Content::initWithCoder);
    registry.Register(NewsFeed_ActionLink::kClassName, NewsFeed_ActionLink::initWithCoder);
    registry.Register(OptionalRegistrationField::kClassName, OptionalRegistrationField::initWithCoder);
    registry.Register(RegistrationMessage::kClassName, RegistrationMessage::initWithCoder);
    registry.Register(Ticker::kClassName, Ticker::initWithCoder);
    registry.RegisterAlias(Ticker::kLegacyClassName, Ticker::kClassName);
    registry.Register(GameInfo::kClassName, GameInfo::initWithCoder);
    registry.Register(VELDKeystoneEntitlement::kClassName, VELDKeystoneEntitlement::initWithCoder);
    registry.Register(IdentityAvatar::kClassName, IdentityAvatar::initWithCoder);
    registry.Register(IdentityAvatarGallery::kClassName, IdentityAvatarGallery::initWithCoder);
    registry.Register(IdentityUserProfile::kClassName, IdentityUserProfile::initWithCoder);
    registry.Register(KappaCacheEntry::kClassName, KappaCacheEntry::initWithCoder);
    registry.Register(SocialUser::kClassName, SocialUser::initWithCoder);
    registry.Register(KAPPA_MyProfile::kClassName, KAPPA_MyProfile::initWithCoder);
}

}  // namespace QZ::Social
