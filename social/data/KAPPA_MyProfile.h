#pragma once
// The profile the profile screens show and the settings screen edits: a social user with the
// privacy, discoverability and story-posting settings and a few personal texts. The settings are
// not stored; the password entered in the settings screen lives only here until it is saved.

#include <cstdint>
#include <memory>

#include "social/data/SocialUser.h"

namespace QZ::Social {

class KAPPA_MyProfile final : public SocialUser {
public:
    static constexpr const char* kClassName = "KAPPA_MyProfile";
    const char* className() const override { return kClassName; }
    // The user's copy (as SocialUser's) with the nine settings.
    std::shared_ptr<Fdn::Object> clone() const override;
    bool isEqual(const Fdn::Object& other) const override;
    // Stored as a social user: the settings stay out of the file.
    static std::shared_ptr<Fdn::Object> initWithCoder(Fdn::KeyedDecoder& coder);

    static std::shared_ptr<KAPPA_MyProfile> initWithSocialUser(const SocialUser& user);
    // Takes every field of the other profile: the user's, then privacy, password, age, home,
    // e-mail discoverable, Facebook discoverable, scores, achievements, games played.
    void initFromOtherProfile(const KAPPA_MyProfile& other);

    int32_t getPrivacy() const { return mMyPrivacy; }
    void setPrivacy(int32_t privacy) { mMyPrivacy = privacy; }

    int32_t mMyPrivacy = 0;  // 0 public, 2 private
    bool emailDiscoverable = false;
    int32_t facebookDiscoverable = 0;  // 0 unknown, 1 not searchable, 2 searchable
    bool scoresNewsEnabled = false;
    bool achievementsNewsEnabled = false;
    bool gamesPlayedNewsEnabled = false;
    OptText mPassword;
    OptText home;
    OptText age;

private:
    void CopySettings(const KAPPA_MyProfile& other);
};

}  // namespace QZ::Social
