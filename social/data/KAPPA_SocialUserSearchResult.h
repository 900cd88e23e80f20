#pragma once
// One person found while adding friends (a platform user, a Facebook friend, a Gmail or an
// address-book contact), with a picture loaded through the picture cache.

#include <cstdint>
#include <memory>

#include "platform/foundation/bundle/Bundle.h"
#include "platform/uikit/Image.h"
#include "social/core/RecordCoding.h"
#include "social/data/PictureImageCache.h"

namespace QZ::Social {

class KAPPA_SocialUserSearchResult;

class KAPPA_SocialUserSearchResultDelegate {
public:
    virtual ~KAPPA_SocialUserSearchResultDelegate() = default;
    virtual void userDidChangePicture(KAPPA_SocialUserSearchResult&) {}
};

class KAPPA_SocialUserSearchResult final : public Fdn::Object,
                                           public std::enable_shared_from_this<KAPPA_SocialUserSearchResult> {
public:
    static constexpr const char* kClassName = "KAPPA_SocialUserSearchResult";
    static constexpr const char* kDefaultPicture = "default_avatar_40x40.png";
    enum FriendStatus : int32_t { kCanAdd = 0, kCanInvite = 1, kPending = 2, kFriend = 3, kSelf = 4 };

    const char* className() const override { return kClassName; }
    // Shares the picture; no delegate.
    std::shared_ptr<Fdn::Object> clone() const override;

    // The loaded picture, or the bundle's default avatar while there is none.
    std::shared_ptr<const QZ::Platform::UI::Image> mPicture(const Fdn::Bundle& bundle) const;
    const std::shared_ptr<const QZ::Platform::UI::Image>& loadedPicture() const { return mLoadedPicture; }
    // A picture (not nil) is told to the delegate.
    void setMPicture(std::shared_ptr<const QZ::Platform::UI::Image> picture);

    // A present picture is told to the delegate at once; else the cache is asked for
    // "<url>_thumb" and its answer taken now and later; without a URL the default avatar. The
    // record must be held by a shared pointer for the picture to arrive later.
    void loadSocialUserPicture(PictureImageCache& cache, const Fdn::Bundle& bundle);
    void imageLoadingDone(const Fdn::Dictionary& record);

    // Not owned: its owner clears it before it goes.
    void setPictureDelegate(KAPPA_SocialUserSearchResultDelegate* delegate) { mpPictureDelegate = delegate; }
    KAPPA_SocialUserSearchResultDelegate* pictureDelegate() const { return mpPictureDelegate; }

    static std::shared_ptr<const QZ::Platform::UI::Image> DefaultPicture(const Fdn::Bundle& bundle);

    OptText mDisplayName;
    int32_t mFriendStatus = kCanAdd;
    OptText mPictureUrl;
    OptText mEmail;
    OptText mKeystoneId;
    OptText mFacebookId;
    OptText mTwitterId;
    OptText mGmailId;
    OptText mMobileNo;
    OptText mQZMobileId;

private:
    std::shared_ptr<const QZ::Platform::UI::Image> mLoadedPicture;
    KAPPA_SocialUserSearchResultDelegate* mpPictureDelegate = nullptr;
};

}  // namespace QZ::Social
