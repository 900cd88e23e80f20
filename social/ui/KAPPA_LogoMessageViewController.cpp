/*
 * Builds the logo's message bubble and fits it around its content. ViewDidLoad records the nib's
 * measurements, and initialize then fills in the texts and image and starts the layout, which
 * works from the inside out: column width, content height, bubble size, position. Placing the
 * bubble stores the anchor, logo position and orientation, so a later layout, such as the one
 * after an image download, puts the resized bubble back on the same anchor. The recorded nib sizes
 * are the base of the later scaling, so they must be taken before the first layout changes the
 * frames.
 */
#include "social/ui/KAPPA_LogoMessageViewController.h"

#include <algorithm>
#include <cmath>

#include "social/data/ImageLoadingOperation.h"
#include "social/data/PictureImageCache.h"

namespace QZ::Social {

namespace {

constexpr double kPi = 3.14159265358979323846;

void MoveX(UI::View* view, double dx) {
    if (!view) return;
    UI::Rect frame = view->Frame();
    frame.origin.x += dx;
    view->SetFrame(frame);
}

UI::Point Centre(const UI::Rect& frame) { return {frame.origin.x + frame.size.width / 2, frame.origin.y + frame.size.height / 2}; }

}  // namespace

// The view is asked for before a parent is touched, so a nib that fails gives null and adds
// nothing. When both parents are given, the window wins.
std::shared_ptr<KAPPA_LogoMessageViewController> KAPPA_LogoMessageViewController::createLogoMessageViewController(
    SocialContext& context, UI::Application& application, const KAPPA_LogoMessageParams& params) {
    const char* nib = params.mArrowStyle == 2 ? kPortraitNib : params.mArrowStyle == 1 ? kLandscapeNib : nullptr;
    if (!nib) return nullptr;
    auto bubble = std::make_shared<KAPPA_LogoMessageViewController>(context, application, nib, params);
    std::shared_ptr<UI::View> view = bubble->GetView();
    if (!view) return nullptr;
    if (params.mParentWindow) {
        params.mParentWindow->AddSubview(view);
    } else if (params.mParentView) {
        params.mParentView->AddSubview(view);
        params.mParentView->BringSubviewToFront(view.get());
    }
    return bubble;
}

KAPPA_LogoMessageViewController::KAPPA_LogoMessageViewController(SocialContext& context, UI::Application& application,
                                                                 const char* nib, KAPPA_LogoMessageParams params)
    : KappaViewController(context, application, nib), mInitParams(std::move(params)) {
    mBindings.Outlet("mInternalContentView", mInternalContentView);
    mBindings.Outlet("mBackgroundView", mBackgroundView);
    mBindings.Outlet("mTitleLblView", mTitleLblView);
    mBindings.Outlet("mMessageLblView", mMessageLblView);
    mBindings.Outlet("mButtonView", mButtonView);
    mBindings.Outlet("mCloseButtonView", mCloseButtonView);
    mBindings.Outlet("mAnchorButton", mAnchorButton);
    mBindings.Outlet("mImageView", mImageView);
    mBindings.Outlet("mBkgTopImageView", mBkgTopImageView);
    mBindings.Outlet("mBkgMiddleImageView", mBkgMiddleImageView);
    mBindings.Outlet("mBkgBottomImageView", mBkgBottomImageView);
    mBindings.Outlet("mArrowImageView", mArrowImageView);
    mBindings.Action("button1Pressed:", [this](UI::Control&) { button1Pressed(); });
    mBindings.Action("closeMessage:", [this](UI::Control&) { closeMessage(); });
}

// The download callback captures this object, so a request still waiting must be cancelled before
// it goes.
KAPPA_LogoMessageViewController::~KAPPA_LogoMessageViewController() {
    if (PictureImageCache* pictures = mContext.sharedPictureImageCache()) pictures->cancelDelegate(this);
}

void KAPPA_LogoMessageViewController::ViewDidLoad() {
    // The layout uses these views without further checks. The background images and the arrow are
    // left out of the test because LayoutBackground copes without them.
    if (!mInternalContentView || !mBackgroundView || !mTitleLblView || !mMessageLblView || !mButtonView ||
        !mCloseButtonView || !mImageView || !mAnchorButton)
        return;
    // The message grows from the frame the nib gave it.
    mMessageLblView->RememberFrame();
    // Width of the image column: with the image at x 10 and the message at x 70 it is 60, the
    // distance the contents move when the column closes.
    mLeftShiftWidth = mMessageLblView->Frame().origin.x - mImageView->Frame().origin.x;
    mCloseButtonLeftShift = 0;
    mAtRight = false;
    KappaViewController::ViewDidLoad();
    mOriginalCloseButtonRect = mCloseButtonView->Frame();
    const double contentWidth = mInternalContentView->Frame().size.width;
    // The button's right margin, taken while the content still has its nib width, so it can be
    // kept when that width changes.
    mButtonOffsetFromEdge = contentWidth - (mButtonView->Frame().origin.x + mButtonView->Frame().size.width);
    // The style comes from the parameters because mArrowStyle is not set until initialize runs
    // below. A button at x 0, 30 wide, in content 240 wide moves to x 210 and leaves a shift of
    // 30.
    if (mInitParams.mArrowStyle == 2 && (mLogoPosition == 0 || mLogoPosition == 3)) {
        // The close button goes to the other side of the content, away from the arrow.
        UI::Rect close = mCloseButtonView->Frame();
        mCloseButtonLeftShift = close.origin.x + close.size.width;
        close.origin.x = contentWidth - mCloseButtonLeftShift;
        mCloseButtonView->SetFrame(close);
    }
    // From here to initialize the nib's geometry is saved; initialize resizes the bubble, so these
    // lines cannot come after it.
    mOriginalBoundsFromXib = mBackgroundView->Bounds();
    const UI::Point arrow = Centre(mAnchorButton->Frame());
    // Only the size of the tip's offset from the bubble's middle is kept; applyOffsetFromAnchor
    // adds the sign from the logo position.
    mOriginalOffsetToArrow = {std::fabs(arrow.x), std::fabs(arrow.y)};
    const UI::Point content = Centre(mInternalContentView->Frame()), background = Centre(mBackgroundView->Frame());
    mOriginalOffsetToContentCenter = {content.x - background.x, content.y - background.y};
    initialize(mInitParams);
}

void KAPPA_LogoMessageViewController::initialize(const KAPPA_LogoMessageParams& params) {
    if (!mInternalContentView) return;
    mTitleLblView->SetText(params.mTitle.value_or(std::string()));
    mMessageLblView->setText(params.mMessage.value_or(std::string()), App().Text());
    if (params.mButtonTitle) {
        mButtonView->SetTitle(*params.mButtonTitle);
        mButtonView->SetHidden(false);
    } else {
        mButtonView->SetHidden(true);
    }
    if (params.mImage) mImageView->SetImage(params.mImage);
    if (params.mImageLinkUrl) {
        if (PictureImageCache* pictures = mContext.sharedPictureImageCache()) {
            // Drops an earlier request first, so its late answer cannot replace the picture of the
            // new message.
            pictures->cancelDelegate(this);
            pictures->getImageWithDelegate(
                this, [this](const Fdn::Dictionary& answer) { iconUrlDoneLoading(answer); }, *params.mImageLinkUrl);
        }
    }
    delegate = params.mDelegate;
    // Must be set before the layout, which picks margins, arrow and mirroring by style.
    mArrowStyle = params.mArrowStyle;
    layoutContentView();
}

// The layout runs again because a new image can reopen the column and change the bubble's size.
void KAPPA_LogoMessageViewController::iconUrlDoneLoading(const Fdn::Dictionary& answer) {
    if (auto image = ImageOf(answer.Get("image"))) mImageView->SetImage(std::const_pointer_cast<UI::Image>(image));
    layoutContentView();
}

// The order matters, as each step reads what the one before wrote: the content's width, then its
// height, then the bubble around it, then the centre that keeps the tip on the anchor.
void KAPPA_LogoMessageViewController::layoutContentView() {
    if (!mInternalContentView) return;
    shrinkFrameRightIfNoImage();
    layoutAutoLabel();
    shrinkToInternalContents();
    Place();
}

// Collapses the image column while no image shows and opens it again when one arrives.
void KAPPA_LogoMessageViewController::shrinkFrameRightIfNoImage() {
    // Here a is the change of the content's width and s the shift owed for the moved close button.
    // In a landscape bubble with a 60 point column and no image, a and t are -60: the content
    // narrows by 60 and its parts move left. When an image arrives both are 60 and the move is
    // undone.
    double s, a;
    if (mAtRight) {
        s = mCloseButtonLeftShift;
        a = ImageShown() ? mLeftShiftWidth : 0;
    } else {
        s = -mCloseButtonLeftShift;
        a = ImageShown() ? 0 : -mLeftShiftWidth;
    }
    const double t = a + s;
    // The column's state changes only with a move: a bubble laid out again keeps its state.
    if (t == 0) return;
    mAtRight = !mAtRight;
    // The owed shift is spent in this move, so a later layout does not apply it again; s still
    // holds it for the lines below.
    mCloseButtonLeftShift = 0;
    UI::Rect content = mInternalContentView->Frame();
    content.size.width += a;
    mInternalContentView->SetFrame(content);
    UI::Rect close = mCloseButtonView->Frame();
    if (mArrowStyle == 1) {
        // The close button stays put when the move would take it to 0 or beyond the left edge.
        if (close.origin.x + t > 0) close.origin.x += t;
    } else if (mArrowStyle == 2 && (mLogoPosition == 0 || mLogoPosition == 3)) {
        close.origin.x = content.size.width + s;
    }
    mCloseButtonView->SetFrame(close);
    MoveX(mImageView.get(), t);
    MoveX(mMessageLblView.get(), t);
    MoveX(mTitleLblView.get(), t);
    UI::Rect button = mButtonView->Frame();
    // Keeps the right margin: with content 180 wide, a button of 80 and a margin of 10, x is 90.
    button.origin.x = content.size.width - (button.size.width + mButtonOffsetFromEdge);
    mButtonView->SetFrame(button);
}

void KAPPA_LogoMessageViewController::layoutAutoLabel() {
    UI::Rect message = mMessageLblView->Frame();
    // Without a title the message takes the title's line, which leaves no gap at the top.
    if (mTitleLblView->Text().empty()) {
        message.origin.y = mTitleLblView->Frame().origin.y;
        mMessageLblView->SetFrame(message);
    }
    double height;
    if (mButtonView->IsHidden()) {
        height = message.origin.y + message.size.height;
        if (ImageShown()) {
            const UI::Rect image = mImageView->Frame();
            height = std::max(height, image.origin.y + image.size.height);
        }
    } else {
        UI::Rect button = mButtonView->Frame();
        // The button follows the message's height: a message at y 30, 40 high, puts it at y 72,
        // and a button 30 high makes the content 102 high.
        button.origin.y = message.origin.y + message.size.height + 2;
        mButtonView->SetFrame(button);
        height = button.origin.y + button.size.height;
    }
    UI::Rect content = mInternalContentView->Frame();
    content.size.height = height;
    mInternalContentView->SetFrame(content);
}

void KAPPA_LogoMessageViewController::shrinkToInternalContents() {
    const UI::Size content = mInternalContentView->Frame().size;
    // Margins around the content: 200 by 102 gives a bubble of 236 by 132 in style 1 and 224 by
    // 132 in style 2. Bounds are set rather than frames because these views carry mirroring and
    // rotation, and a transformed view's frame is only its enclosing box.
    const UI::Size bubble{content.width + (mArrowStyle == 1 ? 36 : 24), content.height + 30};
    mBackgroundView->SetBounds(UI::Rect::Make(0, 0, bubble.width, bubble.height));
    LayoutBackground();
    applyBackgroundViewFlip();
    UI::Rect bounds = GetView()->Bounds();
    bounds.size = bubble;
    GetView()->SetBounds(bounds);
}

// The top and bottom images keep their heights and the middle one fills the rest, never below 0:
// in a bubble 132 high with caps of 20 it gets 92.
void KAPPA_LogoMessageViewController::LayoutBackground() {
    const UI::Size size = mBackgroundView->Bounds().size, original = mOriginalBoundsFromXib.size;
    const double top = mBkgTopImageView ? mBkgTopImageView->Frame().size.height : 0;
    const double bottom = mBkgBottomImageView ? mBkgBottomImageView->Frame().size.height : 0;
    if (mBkgTopImageView) mBkgTopImageView->SetFrame(UI::Rect::Make(0, 0, size.width, top));
    if (mBkgMiddleImageView)
        mBkgMiddleImageView->SetFrame(UI::Rect::Make(0, top, size.width, std::max(0.0, size.height - top - bottom)));
    if (mBkgBottomImageView) mBkgBottomImageView->SetFrame(UI::Rect::Make(0, size.height - bottom, size.width, bottom));
    if (!mArrowImageView || original.width <= 0) return;
    // The unmirrored tip: the portrait bubble's points up from its top right, the landscape
    // bubble's left from its left side; both keep their distance from the top.
    const double dx = mOriginalOffsetToArrow.x * size.width / original.width;
    // The tip's x scales with the width but its y does not: with a nib height of 100 and an offset
    // of 30, the tip stays 20 below the top however tall the bubble grows.
    const double tipY = original.height / 2 - mOriginalOffsetToArrow.y;
    UI::Rect arrow = mArrowImageView->Frame();
    // A tip pointing left is the middle of the arrow's left edge and one pointing up the middle of
    // its top edge, hence the half height or half width taken off.
    if (mArrowStyle == 1) {
        arrow.origin = {size.width / 2 - dx, tipY - arrow.size.height / 2};
    } else {
        arrow.origin = {size.width / 2 + dx - arrow.size.width / 2, tipY};
    }
    mArrowImageView->SetFrame(arrow);
}

// The values are kept even when the views are not there yet; Place then returns early and a later
// layout uses them.
void KAPPA_LogoMessageViewController::placeLogoMessageAtAnchorPoint(UI::Point anchor, double pad, int32_t logoPosition,
                                                                   int32_t orientation, bool insideNimbusUI) {
    mAnchorPoint = anchor;
    mAnchorPointPadDistance = pad;
    mLogoPosition = logoPosition;
    mUIOrientation = orientation;
    mInNimbusUI = insideNimbusUI;
    Place();
}

void KAPPA_LogoMessageViewController::Place() {
    if (!mInternalContentView || !mBackgroundView) return;
    if (!mInNimbusUI) {
        const double angle = mUIOrientation == 3 ? kPi / 2 : mUIOrientation == 4 ? -kPi / 2 : mUIOrientation == 2 ? kPi : 0;
        GetView()->SetTransform(UI::AffineTransform::Rotation(angle));
    }
    applyBackgroundViewFlip();
    applyOffsetFromAnchor();
}

// Looks up the x and y signs by style and logo position. Style 1 is unmirrored at position 0 and
// style 2 at position 1; other styles or positions get no mirroring. The scale is set on the
// background alone, not on the content view.
void KAPPA_LogoMessageViewController::applyBackgroundViewFlip() {
    static constexpr double kFlips[2][4][2] = {
        {{1, 1}, {-1, 1}, {-1, -1}, {1, -1}},   // style 1
        {{-1, 1}, {1, 1}, {1, -1}, {-1, -1}},   // style 2
    };
    double sx = 1, sy = 1;
    if ((mArrowStyle == 1 || mArrowStyle == 2) && mLogoPosition >= 0 && mLogoPosition < 4) {
        sx = kFlips[mArrowStyle - 1][mLogoPosition][0];
        sy = kFlips[mArrowStyle - 1][mLogoPosition][1];
    }
    mBackgroundView->SetTransform(UI::AffineTransform::Scale(sx, sy));
}

// Finds the vector from the bubble's centre to the anchor and sets the centre back by it. Take a
// 200 by 100 nib with offset (80, 50), a bubble of 250 by 140, style 2, position 1 and pad 5: dx
// is 80 * 1.25 = 100, dy is 70 + 5 = 75, v is (100, -75). In orientation 1 an anchor at (300, 60)
// gives the centre (200, 135), with the tip 5 points below the anchor.
void KAPPA_LogoMessageViewController::applyOffsetFromAnchor() {
    const UI::Size size = mBackgroundView->Bounds().size, original = mOriginalBoundsFromXib.size;
    // Until ViewDidLoad has recorded the nib size it is zero, and the divisions below need it
    // positive.
    if (original.width <= 0 || original.height <= 0) return;
    const double scaleX = size.width / original.width, scaleY = size.height / original.height;
    double dx = mOriginalOffsetToArrow.x * scaleX;
    double dy = size.height / 2 - (original.height / 2 - mOriginalOffsetToArrow.y);
    if (mArrowStyle == 1) dx += mAnchorPointPadDistance;
    else if (mArrowStyle == 2) dy += mAnchorPointPadDistance;
    UI::Point v{dx, dy};
    switch (mLogoPosition) {
    case 0: v = {-dx, -dy}; break;
    case 1: v = {dx, -dy}; break;
    case 2: v = {dx, dy}; break;
    case 3: v = {-dx, dy}; break;
    default: break;
    }
    // The vector must turn by the same angle Place gave the view, or the tip would leave the
    // anchor: in orientation 3, (100, -75) becomes (75, 100).
    if (!mInNimbusUI) {
        if (mUIOrientation == 3) v = {-v.y, v.x};
        else if (mUIOrientation == 4) v = {v.y, -v.x};
        else if (mUIOrientation == 2) v = {-v.x, -v.y};
    }
    GetView()->SetCenter({mAnchorPoint.x - v.x, mAnchorPoint.y - v.y});
    const UI::Rect bounds = GetView()->Bounds();
    const UI::Point middle{bounds.origin.x + bounds.size.width / 2, bounds.origin.y + bounds.size.height / 2};
    mBackgroundView->SetCenter(middle);
    // The content's distance from the background's centre grows with the bubble, which keeps it
    // clear of the arrow's side in proportion.
    mInternalContentView->SetCenter({middle.x + mOriginalOffsetToContentCenter.x * scaleX,
                                     middle.y + mOriginalOffsetToContentCenter.y * scaleY});
}

// This and closeMessage only tell the delegate; the bubble stays in its parent until someone else
// removes it.
void KAPPA_LogoMessageViewController::button1Pressed() {
    if (delegate) delegate->logoMessageButtonPressed();
}

void KAPPA_LogoMessageViewController::closeMessage() {
    if (delegate) delegate->logoMessageDismissed();
}

}  // namespace QZ::Social
