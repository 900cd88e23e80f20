#pragma once
// A Facebook friend or the signed-in Facebook user, with a picture loaded through the picture
// cache, and one Gmail contact.

#include <cstdint>
#include <memory>
#include <string>

#include "platform/foundation/bundle/Bundle.h"
#include "platform/uikit/Image.h"
#include "social/data/PictureImageCache.h"
#include "social/data/SocialUser.h"

namespace QZ::Social {

class FacebookUser;

class FacebookUserDelegate {
public:
    virtual ~FacebookUserDelegate() = default;
    virtual void facebookUserDidChangePicture(FacebookUser&) {}
};

class FacebookUser final : public Fdn::Object, public std::enable_shared_from_this<FacebookUser> {
public:
    static constexpr const char* kClassName = "FacebookUser";
    static constexpr const char* kDefaultPicture = "defaultPic.png";

    const char* className() const override { return kClassName; }
    // initWithFacebookUser: shares the picture and the social user; no delegate.
    std::shared_ptr<Fdn::Object> clone() const override { return initWithFacebookUser(*this); }
    std::string description() const override;

    // One row of a Facebook friends answer.
    static std::shared_ptr<FacebookUser> initWithFacebookDictionaryContents(const Fdn::Value& contents);
    static std::shared_ptr<FacebookUser> initWithFacebookUser(const FacebookUser& other);

    // Tells the delegate when a picture is there or arrives; asks the cache for "<pic_square>_thumb".
    // The delegate is not owned: its owner clears it (setPictureDelegate(nullptr)) before it goes.
    // The record must be held by a shared pointer for the picture to arrive later.
    void loadPictureWithDelegate(FacebookUserDelegate* delegate, PictureImageCache& cache,
                                 const Fdn::Bundle& bundle);
    // The loaded picture, or the bundle's "defaultPic.png" while there is none.
    std::shared_ptr<const QZ::Platform::UI::Image> picture(const Fdn::Bundle& bundle) const;
    const std::shared_ptr<const QZ::Platform::UI::Image>& loadedPicture() const { return mPicture; }
    void setPicture(std::shared_ptr<const QZ::Platform::UI::Image> picture);
    void imageLoadingDone(const Fdn::Dictionary& record);
    void setPictureDelegate(FacebookUserDelegate* delegate) { mpPictureDelegate = delegate; }
    FacebookUserDelegate* pictureDelegate() const { return mpPictureDelegate; }

    static std::shared_ptr<const QZ::Platform::UI::Image> DefaultPicture(const Fdn::Bundle& bundle);

    OptText first_name;
    OptText last_name;
    OptText full_name;
    OptText pic_square;
    OptText facebookId;
    int32_t gender = 2;  // 0 male, 1 female, 2 not given
    std::shared_ptr<SocialUser> socialUser;
    int32_t is_app_user = 0;

private:
    std::shared_ptr<const QZ::Platform::UI::Image> mPicture;
    FacebookUserDelegate* mpPictureDelegate = nullptr;
};

// One Gmail contact, made by the contacts agent.
class GoogleUser final : public Fdn::Object {
public:
    static constexpr const char* kClassName = "GoogleUser";
    const char* className() const override { return kClassName; }
    std::shared_ptr<Fdn::Object> clone() const override { return std::make_shared<GoogleUser>(*this); }

    OptText title;  // the display name
    OptText email;
    OptText mobileNumber;
    OptText profileIcon;
    int32_t gender = 0;
    std::shared_ptr<SocialUser> socialUser;
    int32_t is_app_user = 0;
};

}  // namespace QZ::Social
