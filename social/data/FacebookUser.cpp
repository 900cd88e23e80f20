/*
 * Builds a user record from one row of a Facebook answer and gets its picture.
 * loadPictureWithDelegate stores the delegate, then reports the picture already held, or passes
 * the bundle's default or the cache's answer to setPicture. A download that ends later comes in
 * through imageLoadingDone, which also ends in setPicture, so a new picture is announced from that
 * one place.
 */
#include "social/data/FacebookUser.h"

namespace QZ::Social {

namespace UI = QZ::Platform::UI;

std::shared_ptr<FacebookUser> FacebookUser::initWithFacebookDictionaryContents(const Fdn::Value& contents) {
    auto user = std::make_shared<FacebookUser>();
    user->first_name = TextOfValue(contents["first_name"]);
    const Fdn::Value& appUser = contents["is_app_user"];
    // A missing value, or one that is neither text nor number, counts as 0.
    user->is_app_user = appUser.IsString() || appUser.IsNumber() ? appUser.IntValue() : 0;
    user->last_name = TextOfValue(contents["last_name"]);
    user->full_name = TextOfValue(contents["name"]);
    user->pic_square = TextOfValue(contents["pic_square"]);
    user->facebookId = TextOfValue(contents["uid"]);
    const Fdn::Value& sex = contents["sex"];
    user->gender = sex == Fdn::Value("male") ? 0 : sex == Fdn::Value("female") ? 1 : 2;
    return user;
}

std::shared_ptr<FacebookUser> FacebookUser::initWithFacebookUser(const FacebookUser& other) {
    auto user = std::make_shared<FacebookUser>();
    user->first_name = other.first_name;
    user->last_name = other.last_name;
    user->full_name = other.full_name;
    user->pic_square = other.pic_square;
    user->facebookId = other.facebookId;
    user->gender = other.gender;
    user->mPicture = other.mPicture;
    user->socialUser = other.socialUser;
    user->is_app_user = other.is_app_user;
    return user;
}

std::string FacebookUser::description() const {
    // Appends: gcc 12 at -O2 warns of a false out-of-bounds copy when literals are added to a
    // temporary string.
    std::string text(kClassName);
    text += " name(";
    text += full_name.value_or("(null)");
    text += ") uid(";
    text += facebookId.value_or("(null)");
    text += ")";
    return text;
}

std::shared_ptr<const UI::Image> FacebookUser::DefaultPicture(const Fdn::Bundle& bundle) {
    return BundleImage(bundle, kDefaultPicture);
}

void FacebookUser::loadPictureWithDelegate(FacebookUserDelegate* delegate, PictureImageCache& cache,
                                           const Fdn::Bundle& bundle) {
    // Stored before any picture is set, since setPicture tells only the delegate it finds here.
    mpPictureDelegate = delegate;
    if (mPicture) {
        if (mpPictureDelegate) mpPictureDelegate->facebookUserDidChangePicture(*this);
        return;
    }
    // Without an address the default picture becomes the held one, so a later call reports it at
    // once and loadedPicture returns it.
    if (!pic_square) return setPicture(DefaultPicture(bundle));
    setPicture(CachedThumbnail(cache, *pic_square, *this));
}

std::shared_ptr<const UI::Image> FacebookUser::picture(const Fdn::Bundle& bundle) const {
    return mPicture ? mPicture : DefaultPicture(bundle);
}

void FacebookUser::setPicture(std::shared_ptr<const UI::Image> picture) {
    mPicture = std::move(picture);
    // A null picture is stored but not announced: the delegate hears only when there is one to
    // show.
    if (mPicture && mpPictureDelegate) mpPictureDelegate->facebookUserDidChangePicture(*this);
}

void FacebookUser::imageLoadingDone(const Fdn::Dictionary& record) { setPicture(ImageOf(record.Get("image"))); }

}  // namespace QZ::Social
