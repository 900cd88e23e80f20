/*
 * Keeps the picture of a person found by a search and tells the delegate when one is set. New
 * pictures go through setMPicture, whether they come from the bundle, the cache or a finished
 * load, so storing and notifying stay together.
 */
#include "social/data/KAPPA_SocialUserSearchResult.h"

#include "social/data/ImageLoadingOperation.h"

namespace QZ::Social {

namespace UI = QZ::Platform::UI;

// Copies field by field and leaves mpPictureDelegate out, so the copy does not report to this
// object's delegate.
std::shared_ptr<Fdn::Object> KAPPA_SocialUserSearchResult::clone() const {
    auto copy = std::make_shared<KAPPA_SocialUserSearchResult>();
    copy->mDisplayName = mDisplayName;
    copy->mFriendStatus = mFriendStatus;
    copy->mPictureUrl = mPictureUrl;
    copy->mEmail = mEmail;
    copy->mKeystoneId = mKeystoneId;
    copy->mFacebookId = mFacebookId;
    copy->mTwitterId = mTwitterId;
    copy->mGmailId = mGmailId;
    copy->mMobileNo = mMobileNo;
    copy->mQZMobileId = mQZMobileId;
    copy->mLoadedPicture = mLoadedPicture;
    return copy;
}

std::shared_ptr<const UI::Image> KAPPA_SocialUserSearchResult::DefaultPicture(const Fdn::Bundle& bundle) {
    return BundleImage(bundle, kDefaultPicture);
}

std::shared_ptr<const UI::Image> KAPPA_SocialUserSearchResult::mPicture(const Fdn::Bundle& bundle) const {
    // The default is returned but not stored, so mLoadedPicture still tells whether a picture was
    // set.
    return mLoadedPicture ? mLoadedPicture : DefaultPicture(bundle);
}

void KAPPA_SocialUserSearchResult::setMPicture(std::shared_ptr<const UI::Image> picture) {
    mLoadedPicture = std::move(picture);
    // A null picture is stored without notice, and mPicture falls back to the default.
    if (mLoadedPicture && mpPictureDelegate) mpPictureDelegate->userDidChangePicture(*this);
}

void KAPPA_SocialUserSearchResult::loadSocialUserPicture(PictureImageCache& cache, const Fdn::Bundle& bundle) {
    // With a picture already set, the delegate is told again and the cache is not asked.
    if (mLoadedPicture && mpPictureDelegate) {
        mpPictureDelegate->userDidChangePicture(*this);
        return;
    }
    if (!mPictureUrl) return setMPicture(DefaultPicture(bundle));
    setMPicture(CachedThumbnail(cache, *mPictureUrl, *this));
}

void KAPPA_SocialUserSearchResult::imageLoadingDone(const Fdn::Dictionary& record) {
    setMPicture(ImageOf(record.Get("image")));
}

}  // namespace QZ::Social
