#pragma once
// The news feed's rows and its banner: the story cells over one base (picture, name, description,
// date), whose expanded score, achievement and gameplay forms carry a profile button and an action
// button chosen by a button state; the promotion, news and information cells; the compact row of a
// story that is not expanded; the banner's view controller and the banner cell of the profiles.

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "platform/uikit/Application.h"
#include "social/data/KappaWidgets.h"
#include "social/ui/KappaViewController.h"

namespace QZ::Social {

// What the story cells tell their screen, each with the cell's row (the buy action with its row
// number). The score cell's selectors have no protocol of their own; they are here with the rest.
class KAPPA_NewsFeedSuperCellDelegate {
public:
    virtual ~KAPPA_NewsFeedSuperCellDelegate() = default;
    virtual void newsFeedSuperAlternate(const UI::IndexPath&) {}
    virtual void newsFeedSuperClose(const UI::IndexPath&) {}
    virtual void newsFeedPromotionLaunch(const UI::IndexPath&) {}
    virtual void newsFeedPromotionGetIt(const UI::IndexPath&) {}
    virtual void newsFeedNewsGoTo(const UI::IndexPath&) {}
    virtual void newsFeedAchievementLaunch(const UI::IndexPath&) {}
    virtual void newsFeedAchievementChallenge(const UI::IndexPath&) {}
    virtual void newsFeedAchievementProfile(const UI::IndexPath&) {}
    virtual void newsFeedScoreLaunch(const UI::IndexPath&) {}
    virtual void newsFeedScoreChallenge(const UI::IndexPath&) {}
    virtual void newsFeedScoreProfile(const UI::IndexPath&) {}
    virtual void newsFeedGameplayLaunch(const UI::IndexPath&) {}
    virtual void newsFeedGameplayChallenge(const UI::IndexPath&) {}
    virtual void newsFeedGameplayProfile(const UI::IndexPath&) {}
    virtual void showLaunchErrorPopup(const UI::IndexPath&) {}
    virtual void buyAction(int32_t) {}
};

class KAPPA_NewsFeedSuperCell : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeedSuperCell";
    static constexpr const char* kNibName = "KAPPA_NewsFeedSuperCell";
    static constexpr const char* kDefaultIcon = "default_avatar_40x40.png";
    explicit KAPPA_NewsFeedSuperCell(SocialContext& context, std::string reuseIdentifier = "");
    // Cancels its picture requests.
    ~KAPPA_NewsFeedSuperCell() override;
    const char* ClassName() const override { return kClassName; }

    void initialize() override;
    // The screen as both delegates.
    void setMDelegate(KAPPA_NewsFeedSuperCellDelegate* delegate) { mFeedDelegate = delegate; }
    virtual void setTitle(const std::string& title);
    // The default icon at once, then the picture when it arrives.
    void setIconUrl(const std::string& url);
    void iconUrlDoneLoading(const Fdn::Dictionary& answer);
    // YES moves the three labels left to the picture's x, keeping their right edges.
    void shiftLabels(bool shift);
    void alternatePressed();
    void closePressed();

    std::shared_ptr<UI::Button> mCloseBtnView, mAlternateBtnView;
    std::shared_ptr<UI::Label> mNameLblView, mDescriptionLblView;
    std::shared_ptr<UI::ImageView> mImageView;
    std::shared_ptr<UI::Label> mDateView;
    UI::Rect mOriginalNameRect, mOriginalDescriptionRect, mOriginalDateRect;
    KAPPA_NewsFeedSuperCellDelegate* mFeedDelegate = nullptr;  // not owned

protected:
    void ShowIcon(std::shared_ptr<UI::Image> image, const std::string& name);
    void HideCloseButton();
    std::string Text(int32_t number);
    UI::Application* App() { return mContext.GetApplication(); }

private:
    bool mbAskedForPicture = false;
};

// The expanded score, achievement and gameplay rows: the name line with a separator and the date,
// a profile button and one action button whose title and meaning follow the button state.
class KappaNewsFeedActionCell : public KAPPA_NewsFeedSuperCell {
public:
    enum State : int32_t { kNoButton = 0, kChallenge = 1, kLaunch = 2, kLaunchNotInstalled = 3, kBuy = 4 };

    void initialize() override;
    // The name fits its text; the separator and the date follow it, the date keeping its right edge.
    void setTitle(const std::string& title) override;
    void setButtonState(int32_t newState);
    void profilePressed();
    void actionPressed();
    void viewWillAppear(bool animated) override;

    std::shared_ptr<UI::Button> mProfileBtnView;
    std::shared_ptr<UI::Label> mSeparator;
    int32_t state = kLaunch;
    UI::Rect mProfileBtnFrame;

protected:
    enum Kind { kAchievement, kScore, kGameplay };
    KappaNewsFeedActionCell(SocialContext& context, std::string reuseIdentifier, Kind kind, const char* actionOutlet,
                            const char* actionSelector);
    std::shared_ptr<UI::Button> mActionBtnView;

private:
    // The action button's title for a state, none for a state without one.
    std::optional<int32_t> TitleText(int32_t forState) const;

    Kind mKind;
};

class KAPPA_NewsFeedAchievementCell final : public KappaNewsFeedActionCell {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeedAchievementCell";
    static constexpr const char* kNibName = "KAPPA_NewsFeedAchievementCell";
    static constexpr const char* getIBIdentifier() { return "CellNewsFeedAchievementCell"; }
    explicit KAPPA_NewsFeedAchievementCell(SocialContext& context)
        : KappaNewsFeedActionCell(context, getIBIdentifier(), kAchievement, "mLaunchChallengeBtnView",
                                  "launchChallengePressed:") {}
    const char* ClassName() const override { return kClassName; }
    std::shared_ptr<UI::Button>& mLaunchChallengeBtnView = mActionBtnView;
};

class KAPPA_NewsFeedScoreCell final : public KappaNewsFeedActionCell {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeedScoreCell";
    static constexpr const char* kNibName = "KAPPA_NewsFeedScoreCell";
    static constexpr const char* getIBIdentifier() { return "CellNewsFeedScoreCell"; }
    explicit KAPPA_NewsFeedScoreCell(SocialContext& context)
        : KappaNewsFeedActionCell(context, getIBIdentifier(), kScore, "mChallengeLaunchBtnView",
                                  "challengeLaunchPressed:") {}
    const char* ClassName() const override { return kClassName; }
    KAPPA_NewsFeedScoreCell* initWithNib() { return this; }
    std::shared_ptr<UI::Button>& mChallengeLaunchBtnView = mActionBtnView;
};

class KAPPA_NewsFeedGameplayCell final : public KappaNewsFeedActionCell {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeedGameplayCell";
    static constexpr const char* kNibName = "KAPPA_NewsFeedGameplayCell";
    static constexpr const char* getIBIdentifier() { return "CellNewsFeedGameplayCell"; }
    explicit KAPPA_NewsFeedGameplayCell(SocialContext& context)
        : KappaNewsFeedActionCell(context, getIBIdentifier(), kGameplay, "mChallengeLaunchBtnView",
                                  "challengeLaunchPressed:") {}
    const char* ClassName() const override { return kClassName; }
    KAPPA_NewsFeedGameplayCell* initWithNib() { return this; }
    void setGamePlayButtonState(int32_t newState) { setButtonState(newState); }
    std::shared_ptr<UI::Button>& mChallengeLaunchBtnView = mActionBtnView;
};

// An information story: the description grows with its text, up to the label's nib height.
class KAPPA_NewsFeedInfoCell final : public KAPPA_NewsFeedSuperCell {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeedInfoCell";
    static constexpr const char* kNibName = "KAPPA_NewsFeedInfoCell";
    static constexpr const char* getIBIdentifier() { return "CellNewsFeedInfoCell"; }
    explicit KAPPA_NewsFeedInfoCell(SocialContext& context) : KAPPA_NewsFeedSuperCell(context, getIBIdentifier()) {}
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void setDescText(const std::string& text);

    UI::Rect mOriginalLabelRect;
    bool mOnce = false;
};

class KAPPA_NewsFeedNewsCell final : public KAPPA_NewsFeedSuperCell {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeedNewsCell";
    static constexpr const char* kNibName = "KAPPA_NewsFeedNewsCell";
    static constexpr const char* getIBIdentifier() { return "CellNewsFeedNewsCell"; }
    explicit KAPPA_NewsFeedNewsCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void viewWillAppear(bool animated) override;
    void goToPressed();

    std::shared_ptr<UI::Button> mGoToBtnView;
};

class KAPPA_NewsFeedPromotionCell final : public KAPPA_NewsFeedSuperCell {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeedPromotionCell";
    static constexpr const char* kNibName = "KAPPA_NewsFeedPromotionCell";
    static constexpr const char* getIBIdentifier() { return "CellNewsFeedPromotionCell"; }
    // 0 get it, 1 launch, 2 no button.
    explicit KAPPA_NewsFeedPromotionCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void initialize() override;
    void setButtonState(int32_t newState);
    void viewWillAppear(bool animated) override;
    void getItLaunchPressed();

    std::shared_ptr<UI::Button> mGetItLaunchBtnView;
    int32_t state = 0;
};

// The compact row of a story or challenge that is not expanded.
class KAPPA_NewsFeedCell final : public KAPPA_CommonUserCell {
public:
    static constexpr const char* kClassName = "KAPPA_NewsFeedCell";
    static constexpr const char* kNibName = "KAPPA_NewsFeedCell";
    static constexpr const char* getIBIdentifier() { return "CellNewsFeed"; }
    explicit KAPPA_NewsFeedCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void setMoreButton(bool more);
    void showGetIt();
    void viewWillAppear(bool animated) override;
    void getItPressed() {}

    std::shared_ptr<UI::Button> mGetItBtnView;
};

// Taps on a banner: the controller's with its link and id, the profile cell's alone.
class KAPPA_FeedBannerDelegate {
public:
    virtual ~KAPPA_FeedBannerDelegate() = default;
    virtual void bannerSelectedWithUrl(const std::optional<std::string>&, int32_t) {}
    virtual void bannerSelected() {}
};

class KAPPA_FeedBannerViewController final : public KappaViewController {
public:
    static constexpr const char* kNibName = "KAPPA_FeedBannerViewController";
    KAPPA_FeedBannerViewController(SocialContext& context, UI::Application& application,
                                   std::string nibName = kNibName);
    const char* ClassName() const override { return "KAPPA_FeedBannerViewController"; }
    void setImage(std::shared_ptr<UI::Image> image);
    void bannerClicked();

    KAPPA_FeedBannerDelegate* mDelegate = nullptr;  // not owned
    std::shared_ptr<UI::ImageView> mBannerImgView;
    int32_t mBannerId = 0;
    std::optional<std::string> mBannerUrl;
};

class KAPPA_FeedBannerCell final : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_FeedBannerCell";
    static constexpr const char* kNibName = "KAPPA_FeedBannerCell";
    // The identifier the profile screens reuse it by.
    static constexpr const char* kReuseIdentifier = "CellBannerFeed";
    explicit KAPPA_FeedBannerCell(SocialContext& context);
    const char* ClassName() const override { return kClassName; }
    void setImage(std::shared_ptr<UI::Image> image);
    void bannerClicked();

    KAPPA_FeedBannerDelegate* mBannerDelegate = nullptr;  // not owned
    std::shared_ptr<UI::ImageView> mBannerImgView;
};

}  // namespace QZ::Social
