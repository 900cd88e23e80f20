#pragma once
// The building blocks the social screens share, laid out in nibs named like their classes: the
// table-cell base with its nib loading, the user row cell, the two-button user cell, the numeric
// badge, the selectable avatar tile, the pull-to-update header of tables and a label that grows
// with its text. A widget is its nib's root and owner: it takes the nib's outlets and actions.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <type_traits>

#include "platform/foundation/value/Value.h"
#include "platform/uikit/AlertView.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Renderer.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/WebView.h"
#include "social/core/IdentityRecords.h"

namespace QZ::Social {

namespace UI = QZ::Platform::UI;
class SocialContext;

// Whether a view made by a nib is of the outlet's class (or one derived from it), by class name.
template <class T>
bool IsViewOf(const UI::View& view) {
    if constexpr (requires { T::kClassName; }) return std::string_view(view.ClassName()) == T::kClassName;
    else return std::is_same_v<T, UI::View>;
}
template <>
bool IsViewOf<UI::Label>(const UI::View& view);
template <>
bool IsViewOf<UI::ImageView>(const UI::View& view);
template <>
bool IsViewOf<UI::Button>(const UI::View& view);
template <>
bool IsViewOf<UI::ActivityIndicatorView>(const UI::View& view);
template <>
bool IsViewOf<UI::TableView>(const UI::View& view);
template <>
bool IsViewOf<UI::WebView>(const UI::View& view);
template <>
bool IsViewOf<UI::ScrollView>(const UI::View& view);
template <>
bool IsViewOf<UI::TextField>(const UI::View& view);
template <>
bool IsViewOf<UI::TextView>(const UI::View& view);

// The nib's outlets and actions of one widget, by name.
class KappaNibBindings : public UI::NibOwner {
public:
    bool SetOutlet(const std::string& name, const std::shared_ptr<UI::View>& view) override;
    UI::Control::Action ActionNamed(const std::string& name) override;

    template <class T>
    void Outlet(const char* name, std::shared_ptr<T>& field) {
        mOutlets[name] = [&field](const std::shared_ptr<UI::View>& view) {
            if (!view || !IsViewOf<T>(*view)) return false;
            field = std::static_pointer_cast<T>(view);
            return true;
        };
    }
    void Action(const char* name, std::function<void(UI::Control&)> action) { mActions[name] = std::move(action); }

private:
    std::map<std::string, std::function<bool(const std::shared_ptr<UI::View>&)>> mOutlets;
    std::map<std::string, std::function<void(UI::Control&)>> mActions;
};

// The classes the social nibs name beside the view layer's own.
UI::ViewRegistry KappaViewRegistry();

// Classes a widget's nib holds beside the shared ones.
using KappaNibClasses = std::function<void(UI::ViewRegistry&)>;

// Loads nib `nibName` into `view`, which must be its root element (of the class T::kClassName)
// and binds its outlets and actions. Null when there is no application, the nib does not load or
// its root is another class. A class T with RegisterNibClasses(context, registry) adds its own.
std::shared_ptr<UI::View> LoadKappaNib(SocialContext& context, const std::string& nibName, const char* className,
                                       const std::shared_ptr<UI::View>& view, UI::NibOwner& owner,
                                       const KappaNibClasses& extra = {});
template <class T>
std::shared_ptr<T> LoadKappaNib(SocialContext& context, const std::string& nibName, std::shared_ptr<T> view) {
    KappaNibClasses extra;
    if constexpr (requires(UI::ViewRegistry& registry) { T::RegisterNibClasses(context, registry); })
        extra = [&context](UI::ViewRegistry& registry) { T::RegisterNibClasses(context, registry); };
    return LoadKappaNib(context, nibName, T::kClassName, view, *view, extra) ? view : nullptr;
}

class KAPPA_TableViewCell;
// The screen owning a table: what its cells tell it.
class KAPPA_TableViewCellDelegate {
public:
    virtual ~KAPPA_TableViewCellDelegate() = default;
    virtual void twoBtnCellClosed(const UI::IndexPath&) {}
    virtual void reportUserAtIndex(const UI::IndexPath&, const std::string& /*message*/) {}
    virtual void blockUserAtIndex(const UI::IndexPath&) {}
};

// The base of every cell of the social screens.
class KAPPA_TableViewCell : public UI::TableViewCell, public KappaNibBindings {
public:
    static constexpr const char* kClassName = "KAPPA_TableViewCell";
    static constexpr const char* kNibName = "";
    // A screen reuses the cell under its identifier; none is never reused.
    explicit KAPPA_TableViewCell(SocialContext& context, std::string reuseIdentifier = "")
        : UI::TableViewCell(std::move(reuseIdentifier)), mContext(context) {}
    const char* ClassName() const override { return kClassName; }

    // cellFromNibNamed: the nib's root when it is this class, after initialize; else null.
    template <class T>
    static std::shared_ptr<T> cellFromNibNamed(SocialContext& context, const std::string& nibName) {
        auto cell = LoadKappaNib(context, nibName, std::make_shared<T>(context));
        if (cell) cell->initialize();
        return cell;
    }
    template <class T>
    static std::shared_ptr<T> createCell(SocialContext& context) {
        return cellFromNibNamed<T>(context, T::kNibName);
    }

    virtual void initialize() { mIsSelectable = true; }
    // Ignored unless the cell is selectable.
    void setHighlighted(bool highlighted, bool animated);
    bool IsHighlighted() const { return mbHighlighted; }
    virtual void highlightCell(bool) {}
    virtual void viewWillAppear(bool) {}

    KAPPA_TableViewCellDelegate* mDelegate = nullptr;  // not owned
    UI::IndexPath mIndexPath;
    bool mIsSelectable = false;

protected:
    SocialContext& mContext;

private:
    bool mbHighlighted = false;
};

// A user row: icon, name, description, time, disclosure and selection background.
class KAPPA_CommonUserCell : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_CommonUserCell";
    static constexpr const char* kNibName = "KAPPA_CommonUserCell";
    static constexpr const char* kDefaultAvatar = "default_avatar_40x40.png";
    explicit KAPPA_CommonUserCell(SocialContext& context, std::string reuseIdentifier = "");
    // Cancels its picture requests; widgets go before their social context.
    ~KAPPA_CommonUserCell() override;
    const char* ClassName() const override { return kClassName; }

    void initialize() override;
    void setName(const std::string& name);
    void setTime(const std::string& time);
    // The description label takes the measured height of the text in the remembered width.
    void setDesc(const std::string& desc);
    // The default avatar until the picture arrives.
    void setIconUrl(const std::string& url);
    void iconUrlDoneLoading(const Fdn::Dictionary& answer);
    void setIconDefault();
    void setIcon();
    void setSelectable(bool selectable);
    void highlightCell(bool highlighted) override;
    void shiftLabelsLeft(bool shift);
    static void shiftLabelLeft(UI::View& label, double x);

    std::shared_ptr<UI::ImageView> mIconImgView;
    std::shared_ptr<UI::Label> mNameLblView, mDescLblView, mTimeLblView;
    std::shared_ptr<UI::ImageView> mMoreImgView, mSelBGImgView;

private:
    void ShowImage(std::shared_ptr<UI::Image> image, const std::string& name);

    UI::Rect mOriginalNameRect, mOriginalDescRect, mOriginalTimeRect;
    bool mOnce = false;
    bool mbAskedForPicture = false;
};

// A user row with a message, a close button and two action buttons.
class KAPPA_TwoBtnUserDescriptionCell : public KAPPA_TableViewCell {
public:
    static constexpr const char* kClassName = "KAPPA_TwoBtnUserDescriptionCell";
    static constexpr const char* kNibName = "KAPPA_TwoBtnUserDescriptionCell";
    explicit KAPPA_TwoBtnUserDescriptionCell(SocialContext& context, std::string reuseIdentifier = "");
    const char* ClassName() const override { return kClassName; }

    // The name label fits the name; the message and decoration follow its right edge.
    void setUserName(const std::string& name);
    void setMessage(const std::string& message);
    void setFirstBtnTitle(const std::string& title);
    void setSecondBtnTitle(const std::string& title);
    void closeBtnPressed();
    void reportUserWithMessage(const std::string& message);
    void blockUser();
    virtual void firstBtnPressed() {}
    virtual void secondBtnPressed() {}

    std::shared_ptr<UI::Label> mMessageLblView, mUserNameLblView, mDecorationLblView;
    std::shared_ptr<UI::Button> mCloseBtnView, mFirstBtnView, mSecondBtnView;
};

// The numeric badge.
class KAPPA_CounterView : public UI::View, public KappaNibBindings {
public:
    static constexpr const char* kClassName = "KAPPA_CounterView";
    KAPPA_CounterView();
    const char* ClassName() const override { return kClassName; }
    static std::shared_ptr<KAPPA_CounterView> counterViewFromNib(SocialContext& context);

    // Below 1 hides the badge.
    void setLblValue(int32_t value);
    void hilightNumberCounter(bool highlighted, UI::Application& application);

    std::shared_ptr<UI::ImageView> mCounterImg;
    std::shared_ptr<UI::Label> mCounterLbl;
};

class KAPPA_AvatarView;
class KAPPA_AvatarViewDelegate {
public:
    virtual ~KAPPA_AvatarViewDelegate() = default;
    virtual void avatarSelected(KAPPA_AvatarView&, const std::shared_ptr<UI::Image>&) {}
};

// A selectable avatar tile.
class KAPPA_AvatarView : public UI::View, public KappaNibBindings {
public:
    static constexpr const char* kClassName = "KAPPA_AvatarView";
    explicit KAPPA_AvatarView(SocialContext& context);
    // Cancels its picture requests.
    ~KAPPA_AvatarView() override;
    const char* ClassName() const override { return kClassName; }

    void setAvatarInfo(std::shared_ptr<IdentityAvatar> avatar);
    void iconUrlDoneLoading(const Fdn::Dictionary& answer);
    void gameBtnAction();
    void selectAvatar() { if (mAvatarBtn) mAvatarBtn->SetSelected(true); }
    void deselectAvatar() { if (mAvatarBtn) mAvatarBtn->SetSelected(false); }
    void initialize() {}

    KAPPA_AvatarViewDelegate* delegate = nullptr;  // not owned
    std::shared_ptr<UI::Button> mAvatarImg, mAvatarBtn;
    std::shared_ptr<IdentityAvatar> mAvatarInfo;

private:
    SocialContext& mContext;
    bool mbAskedForPicture = false;
};

// The pull-to-update header above a table's content.
class KAPPA_UpdateTableHeaderView : public UI::View, public KappaNibBindings {
public:
    static constexpr const char* kClassName = "KAPPA_UpdateTableHeaderView";
    enum Status : int32_t { kReleaseToUpdate = 0, kPullDownToUpdate = 1, kLoading = 2 };
    explicit KAPPA_UpdateTableHeaderView(SocialContext& context);
    const char* ClassName() const override { return kClassName; }

    // Above its superview's content, status 1, labels in the custom text colour.
    void initialize();
    void setStatus(int32_t status);
    int32_t getStatus() const { return mCurrentStatus; }
    void toggleActivityView(bool on);
    // Text 132 with the date, or text 133 for none; the status text is set again.
    void setMLastUpdateDate(std::optional<Fdn::Date> date);
    const std::optional<Fdn::Date>& LastUpdateDate() const { return mLastUpdateDate; }

    std::shared_ptr<UI::Label> mLastUpdateTimeLblView, mStatusLblView;
    std::shared_ptr<UI::ActivityIndicatorView> mActivityView;

private:
    SocialContext& mContext;
    std::optional<Fdn::Date> mLastUpdateDate;
    int32_t mCurrentStatus = kPullDownToUpdate;
};

class KAPPA_AutoSizeLabel;
class KAPPA_AutoSizeLabelDelegate {
public:
    virtual ~KAPPA_AutoSizeLabelDelegate() = default;
    virtual void autoLabelChangedSize(KAPPA_AutoSizeLabel&) {}
};

// A label that grows with its text from its initial frame.
class KAPPA_AutoSizeLabel : public UI::Label {
public:
    static constexpr const char* kClassName = "KAPPA_AutoSizeLabel";
    explicit KAPPA_AutoSizeLabel(const UI::Rect& frame = {}) : UI::Label(frame), initialFrame(frame) {}
    const char* ClassName() const override { return kClassName; }

    // Measured with the text metrics; nil: one line at the initial frame.
    void setText(const std::optional<std::string>& text, const UI::TextMetrics& metrics);
    // A nib sets the frame after making the label.
    void RememberFrame() { initialFrame = Frame(); }

    KAPPA_AutoSizeLabelDelegate* autoSizeDelegate = nullptr;  // not owned
    UI::Rect initialFrame;
    bool mPreserveOriginalWidth = false;
    int32_t mMaxNumLines = 0;  // 0: no limit
};

// A label underlined in its text colour: a line 0.4 wide under the text's measured width,
// centred, at 3 points above the bottom.
class UnderlinedLabel : public UI::Label {
public:
    static constexpr const char* kClassName = "UnderlinedLabel";
    using UI::Label::Label;
    const char* ClassName() const override { return kClassName; }
    void DrawOverText(UI::DrawContext& context, const UI::Rect& bounds) const override;
    // The line's ends and height in the label's coordinates.
    struct Line {
        double x0, x1, y;
    };
    Line UnderlineIn(const UI::TextMetrics& metrics) const;
};

}  // namespace QZ::Social
