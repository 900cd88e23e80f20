#include "social/data/KAPPA_SocialUserSearchResult.h"

#include "social/data/ImageLoadingOperation.h"

namespace QZ::Social {

namespace UI = QZ::Platform::UI;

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
    const Fdn::Result<Fdn::Bytes> bytes = bundle.LoadData(kDefaultPicture);
    return bytes.Ok() ? UI::Image::FromData(bytes.value) : nullptr;
}

std::shared_ptr<const UI::Image> KAPPA_SocialUserSearchResult::mPicture(const Fdn::Bundle& bundle) const {
    return mLoadedPicture ? mLoadedPicture : DefaultPicture(bundle);
}

void KAPPA_SocialUserSearchResult::setMPicture(std::shared_ptr<const UI::Image> picture) {
    mLoadedPicture = std::move(picture);
    if (mLoadedPicture && mpPictureDelegate) mpPictureDelegate->userDidChangePicture(*this);
}

void KAPPA_SocialUserSearchResult::loadSocialUserPicture(PictureImageCache& cache, const Fdn::Bundle& bundle) {
    if (mLoadedPicture && mpPictureDelegate) {
        mpPictureDelegate->userDidChangePicture(*this);
        return;
    }
    if (!mPictureUrl) return setMPicture(DefaultPicture(bundle));
    // The answer reaches this record only while someone still holds it.
    std::weak_ptr<KAPPA_SocialUserSearchResult> self = weak_from_this();
    setMPicture(cache.cachedImageWithID(*mPictureUrl + "_thumb", *mPictureUrl, this,
                                        [self](const Fdn::Dictionary& record) {
                                            if (auto result = self.lock()) result->imageLoadingDone(record);
                                        }));
}

void KAPPA_SocialUserSearchResult::imageLoadingDone(const Fdn::Dictionary& record) {
    setMPicture(ImageOf(record.Get("image")));
}

}  // namespace QZ::Social
