/*
 * Builds, copies, compares and decodes a profile by leaving the user's fields to the SocialUser
 * base and adding the settings on top. Copies of a whole profile go through CopySettings, so a new
 * setting has to be added there and in isEqual. A profile made from a plain user keeps the
 * settings at their defaults.
 */
#include "social/data/KAPPA_MyProfile.h"

namespace QZ::Social {

std::shared_ptr<KAPPA_MyProfile> KAPPA_MyProfile::initWithSocialUser(const SocialUser& user) {
    auto profile = std::make_shared<KAPPA_MyProfile>();
    // The qualified name picks the base's member function; unqualified, it would find this static
    // factory again and recurse without end.
    profile->SocialUser::initWithSocialUser(user);
    return profile;
}

void KAPPA_MyProfile::initFromOtherProfile(const KAPPA_MyProfile& other) {
    SocialUser::initWithSocialUser(other);
    CopySettings(other);
}

void KAPPA_MyProfile::CopySettings(const KAPPA_MyProfile& other) {
    mMyPrivacy = other.mMyPrivacy;
    mPassword = other.mPassword;
    age = other.age;
    home = other.home;
    emailDiscoverable = other.emailDiscoverable;
    facebookDiscoverable = other.facebookDiscoverable;
    scoresNewsEnabled = other.scoresNewsEnabled;
    achievementsNewsEnabled = other.achievementsNewsEnabled;
    gamesPlayedNewsEnabled = other.gamesPlayedNewsEnabled;
}

std::shared_ptr<Fdn::Object> KAPPA_MyProfile::clone() const {
    auto copy = std::make_shared<KAPPA_MyProfile>();
    CopyFieldsInto(*copy);
    copy->CopySettings(*this);
    return copy;
}

bool KAPPA_MyProfile::isEqual(const Fdn::Object& other) const {
    // static_cast checks nothing, so an object of another class has to be turned away by its name
    // first.
    if (std::string_view(other.className()) != kClassName) return false;
    const auto& profile = static_cast<const KAPPA_MyProfile&>(other);
    return SameUserFields(profile) && mMyPrivacy == profile.mMyPrivacy && mPassword == profile.mPassword &&
           age == profile.age && home == profile.home && emailDiscoverable == profile.emailDiscoverable &&
           facebookDiscoverable == profile.facebookDiscoverable && scoresNewsEnabled == profile.scoresNewsEnabled &&
           achievementsNewsEnabled == profile.achievementsNewsEnabled &&
           gamesPlayedNewsEnabled == profile.gamesPlayedNewsEnabled;
}

std::shared_ptr<Fdn::Object> KAPPA_MyProfile::initWithCoder(Fdn::KeyedDecoder& coder) {
    auto profile = std::make_shared<KAPPA_MyProfile>();
    // No CopySettings follows, so a profile whose settings differ from the defaults does not equal
    // its decoded copy.
    DecodeFields(coder, *profile);
    return profile;
}

}  // namespace QZ::Social
