#pragma once
// The speech bubble of the floating logo's messages: title, a message that sizes itself, an
// optional image (given or downloaded), an optional button and a close button, on a background
// whose arrow is mirrored toward the logo's corner and whose tip is placed on an anchor point,
// turned with the game's orientation when it is shown over the game.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "social/ui/KappaViewController.h"

namespace QZ::Social {

class KAPPA_LogoMessageViewControllerDelegate {
public:
    virtual ~KAPPA_LogoMessageViewControllerDelegate() = default;
    virtual void logoMessageDismissed() {}
    virtual void logoMessageButtonPressed() {}
};

// One message's description.
struct KAPPA_LogoMessageParams {
    std::optional<std::string> mTitle, mMessage, mButtonTitle, mImageLinkUrl;
    std::shared_ptr<UI::Image> mImage;
    KAPPA_LogoMessageViewControllerDelegate* mDelegate = nullptr;  // not owned
    int32_t mArrowStyle = 0;  // 1 the landscape bubble, 2 the portrait one
    std::shared_ptr<UI::View> mParentView;
    std::shared_ptr<UI::Window> mParentWindow;
};

class KAPPA_LogoMessageViewController final : public KappaViewController {
public:
    static constexpr const char* kPortraitNib = "KAPPA_LogoMessageViewController";
    static constexpr const char* kLandscapeNib = "KAPPA_LogoMessageViewController_Land";

    // The bubble of the parameters' arrow style (none for another style or a nib that fails),
    // added to the parent window when given, else on top of the parent view.
    static std::shared_ptr<KAPPA_LogoMessageViewController> createLogoMessageViewController(
        SocialContext& context, UI::Application& application, const KAPPA_LogoMessageParams& params);
    KAPPA_LogoMessageViewController(SocialContext& context, UI::Application& application, const char* nib,
                                    KAPPA_LogoMessageParams params);
    ~KAPPA_LogoMessageViewController() override;
    const char* ClassName() const override { return "KAPPA_LogoMessageViewController"; }
    void ViewDidLoad() override;

    void initialize(const KAPPA_LogoMessageParams& params);
    void placeLogoMessageAtAnchorPoint(UI::Point anchor, double pad, int32_t logoPosition, int32_t orientation,
                                       bool insideNimbusUI);
    void layoutContentView();
    void button1Pressed();
    void closeMessage();
    void iconUrlDoneLoading(const Fdn::Dictionary& answer);

    KAPPA_LogoMessageViewControllerDelegate* delegate = nullptr;  // not owned
    std::shared_ptr<UI::View> mInternalContentView, mBackgroundView;
    std::shared_ptr<UI::Label> mTitleLblView;
    std::shared_ptr<KAPPA_AutoSizeLabel> mMessageLblView;
    std::shared_ptr<UI::Button> mButtonView, mCloseButtonView, mAnchorButton;
    std::shared_ptr<UI::ImageView> mImageView, mBkgTopImageView, mBkgMiddleImageView, mBkgBottomImageView;
    // The arrow's image, drawn at the tip the anchor marker gives.
    std::shared_ptr<UI::ImageView> mArrowImageView;
    KAPPA_LogoMessageParams mInitParams;

    double mLeftShiftWidth = 0;
    bool mAtRight = false;
    UI::Rect mOriginalCloseButtonRect;
    double mCloseButtonLeftShift = 0;
    double mButtonOffsetFromEdge = 0;
    int32_t mArrowStyle = 0;
    int32_t mLogoPosition = 0;
    bool mInNimbusUI = false;
    UI::Point mAnchorPoint;
    double mAnchorPointPadDistance = 0;
    int32_t mUIOrientation = 1;
    UI::Rect mOriginalBoundsFromXib;
    UI::Point mOriginalOffsetToArrow;
    UI::Point mOriginalOffsetToContentCenter;

private:
    bool ImageShown() const { return mImageView && mImageView->GetImage() && !mImageView->IsHidden(); }
    void shrinkFrameRightIfNoImage();
    void layoutAutoLabel();
    void shrinkToInternalContents();
    // The background's images stretched to its size, the arrow at its tip.
    void LayoutBackground();
    void applyBackgroundViewFlip();
    void applyOffsetFromAnchor();
    void Place();
};

}  // namespace QZ::Social
