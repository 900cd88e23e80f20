/*
 * Builds the social screens' small widgets from nibs and fills them with texts and pictures.
 * Constructors register outlets and actions by name; LoadKappaNib then loads the nib into a widget
 * that already exists, and the setters work on the views that were bound. Most setters test their
 * outlet first, so a nib may leave a view out. Cells and avatar tiles ask the shared picture cache
 * with callbacks that hold a bare `this`, so they cancel their request before a new one and on
 * destruction. Labels resize themselves from measured text.
 */
#include "social/data/KappaWidgets.h"

#include <cairo.h>

#include <algorithm>
#include <cstring>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/date/DateFormatter.h"
#include "platform/uikit/Application.h"
#include "social/core/IdentityRecords.h"
#include "social/core/SocialContext.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/data/PictureImageCache.h"

namespace QZ::Social {

namespace {

// Compares exact class names, so a subclass that reports its own name does not match its base's
// name.
bool NamedOneOf(const UI::View& view, std::initializer_list<const char*> names) {
    for (const char* name : names)
        if (std::strcmp(view.ClassName(), name) == 0) return true;
    return false;
}

// Text numbers of the widgets.
constexpr int32_t kTextLastUpdate = 132;
constexpr int32_t kTextLastUpdateNever = 133;
constexpr int32_t kTextLoading = 136;
constexpr int32_t kTextPullDown = 213;
constexpr int32_t kTextRelease = 221;

// Gives an empty text when the context has no string manager, so callers need no test of their
// own.
std::string Text(SocialContext& context, int32_t number) {
    KAPPA_StringManager* texts = context.sharedStringManager();
    return texts ? texts->getStringWithKey(number) : std::string();
}

void Debug(SocialContext& context, const std::string& line) {
    if (UI::Application* application = context.GetApplication()) application->Foundation().Log().Debug(line);
}

}  // namespace

// Asked through AsLabel and not by name, because KAPPA_AutoSizeLabel and UnderlinedLabel are
// registered under names of their own that a name test for a plain label would miss.
template <>
bool IsViewOf<UI::Label>(const UI::View& view) {
    return view.AsLabel() != nullptr;
}
template <>
bool IsViewOf<UI::ImageView>(const UI::View& view) {
    return NamedOneOf(view, {"ImageView"});
}
template <>
bool IsViewOf<UI::Button>(const UI::View& view) {
    return NamedOneOf(view, {"Button"});
}
template <>
bool IsViewOf<UI::ActivityIndicatorView>(const UI::View& view) {
    return NamedOneOf(view, {"ActivityIndicatorView"});
}
template <>
bool IsViewOf<UI::TableView>(const UI::View& view) {
    return NamedOneOf(view, {"TableView"});
}
template <>
bool IsViewOf<UI::WebView>(const UI::View& view) {
    return NamedOneOf(view, {"WebView"});
}
// The names of the other scrolling views are listed too, since the test is by exact name and a
// table or text view would otherwise be refused for a scroll view outlet.
template <>
bool IsViewOf<UI::ScrollView>(const UI::View& view) {
    return NamedOneOf(view, {"ScrollView", "TableView", "TextView"});
}
template <>
bool IsViewOf<UI::TextField>(const UI::View& view) {
    return NamedOneOf(view, {"TextField"});
}
template <>
bool IsViewOf<UI::TextView>(const UI::View& view) {
    return NamedOneOf(view, {"TextView"});
}

// False has two causes: no outlet of that name was registered, or its setter refused the view.
bool KappaNibBindings::SetOutlet(const std::string& name, const std::shared_ptr<UI::View>& view) {
    const auto found = mOutlets.find(name);
    return found != mOutlets.end() && found->second(view);
}

UI::Control::Action KappaNibBindings::ActionNamed(const std::string& name) {
    const auto found = mActions.find(name);
    if (found == mActions.end()) return {};
    // Copied into the returned closure, so the action does not depend on the map entry staying in
    // place. It still uses whatever the registered function captured, such as the widget's `this`.
    auto action = found->second;
    return [action](UI::Control& sender, uint32_t) { action(sender); };
}

// Each call makes a new registry, so LoadKappaNib can add factories for one load without touching
// another.
UI::ViewRegistry KappaViewRegistry() {
    UI::ViewRegistry registry;
    registry.Register("TableView", [] { return std::make_shared<UI::TableView>(); });
    registry.Register("ActivityIndicatorView", [] { return std::make_shared<UI::ActivityIndicatorView>(); });
    registry.Register("WebView", [] { return std::make_shared<UI::WebView>(); });
    registry.Register("ScrollView", [] { return std::make_shared<UI::ScrollView>(); });
    registry.Register("TextField", [] { return std::make_shared<UI::TextField>(); });
    registry.Register("TextView", [] { return std::make_shared<UI::TextView>(); });
    registry.Register(KAPPA_AutoSizeLabel::kClassName, [] { return std::make_shared<KAPPA_AutoSizeLabel>(); });
    registry.Register(UnderlinedLabel::kClassName, [] { return std::make_shared<UnderlinedLabel>(); });
    return registry;
}

// Loads a nib into `view`, which the caller has already made, instead of letting the loader create
// the root. `className` is the name under which the nib asks for that root. Returns `view` itself,
// or null when there is no application, the nib name is empty, loading fails or the root is some
// other object.
std::shared_ptr<UI::View> LoadKappaNib(SocialContext& context, const std::string& nibName, const char* className,
                                       const std::shared_ptr<UI::View>& view, UI::NibOwner& owner,
                                       const KappaNibClasses& extra) {
    UI::Application* application = context.GetApplication();
    if (!application || nibName.empty()) return nullptr;
    UI::ViewRegistry registry = KappaViewRegistry();
    // A badge in a widget's nib is the badge's own nib.
    registry.Register(KAPPA_CounterView::kClassName,
                      [&context]() -> std::shared_ptr<UI::View> { return KAPPA_CounterView::counterViewFromNib(context); });
    if (extra) extra(registry);
    // The root factory captures this flag and the parameters by reference, which works because the
    // registry is local to this call.
    bool handedOut = false;
    // The root is the widget itself; the class elsewhere in the nib would be a second root.
    registry.Register(className, [&]() -> std::shared_ptr<UI::View> {
        if (handedOut) return nullptr;
        handedOut = true;
        return view;
    });
    const auto loaded = UI::LoadNib(*application, nibName, owner, registry);
    if (!loaded.Ok()) {
        application->Foundation().Log().Always("nib \"" + nibName + "\": " + loaded.error);
        return nullptr;
    }
    // A nib can load without error and still have another view as its root; that counts as a
    // failure here.
    if (loaded.value != view) return nullptr;
    // Labels that grow keep the frame the nib gave them.
    std::function<void(UI::View&)> remember = [&](UI::View& v) {
        // The cast below relies on this name test.
        if (std::strcmp(v.ClassName(), KAPPA_AutoSizeLabel::kClassName) == 0)
            static_cast<KAPPA_AutoSizeLabel&>(v).RememberFrame();
        for (const auto& child : v.Subviews()) remember(*child);
    };
    // Must follow the load, as the frames come from the nib, and it walks the whole tree because a
    // growing label can sit at any depth.
    remember(*view);
    return view;
}

// Table cells.

void KAPPA_TableViewCell::setHighlighted(bool highlighted, bool) {
    // A cell that is not selectable ignores the call, so neither its flag nor its background
    // changes.
    if (!mIsSelectable) return;
    mbHighlighted = highlighted;
    highlightCell(highlighted);
}

KAPPA_CommonUserCell::KAPPA_CommonUserCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_TableViewCell(context, std::move(reuseIdentifier)) {
    // The names must match the outlet names in the nib. A view the nib does not bind stays null.
    Outlet("mIconImgView", mIconImgView);
    Outlet("mNameLblView", mNameLblView);
    Outlet("mDescLblView", mDescLblView);
    Outlet("mTimeLblView", mTimeLblView);
    Outlet("mMoreImgView", mMoreImgView);
    Outlet("mSelBGImgView", mSelBGImgView);
}

KAPPA_CommonUserCell::~KAPPA_CommonUserCell() {
    // The cache's callback holds `this`, so the request must be gone before the cell is. The flag
    // is set only after a cache was found, which is why the cache is not tested here.
    if (mbAskedForPicture) mContext.sharedPictureImageCache()->cancelDelegate(this);
}

void KAPPA_CommonUserCell::initialize() {
    KAPPA_TableViewCell::initialize();
    // The frames are remembered once. A second call could otherwise take labels that were shifted
    // or resized in the meantime as the originals.
    if (mOnce) return;
    mOnce = true;
    if (mNameLblView) mOriginalNameRect = mNameLblView->Frame();
    if (mDescLblView) mOriginalDescRect = mDescLblView->Frame();
    if (mTimeLblView) mOriginalTimeRect = mTimeLblView->Frame();
}

void KAPPA_CommonUserCell::setName(const std::string& name) {
    if (mNameLblView) mNameLblView->SetText(name);
}

void KAPPA_CommonUserCell::setTime(const std::string& time) {
    if (mTimeLblView) mTimeLblView->SetText(time);
}

void KAPPA_CommonUserCell::setDesc(const std::string& desc) {
    if (!mDescLblView) return;
    UI::Application* application = mContext.GetApplication();
    if (application) {
        // Measured against the original size and not the current frame, so a short text does not
        // limit the next one. In an original of 200 by 40, a text 14 high gives 200 by 14, and a
        // longer one can grow back to 40.
        const UI::Size measured = application->Text().SizeWithFont(desc, mDescLblView->GetFont(), mOriginalDescRect.size,
                                                                   mDescLblView->GetLineBreakMode());
        const UI::Rect frame = mDescLblView->Frame();
        mDescLblView->SetFrame({frame.origin, {mOriginalDescRect.size.width, measured.height}});
    }
    mDescLblView->SetText(desc);
}

void KAPPA_CommonUserCell::ShowImage(std::shared_ptr<UI::Image> image, const std::string& name) {
    if (!mIconImgView) return;
    mIconImgView->SetImage(std::move(image));
    mIconImgView->SetImageName(name);
}

void KAPPA_CommonUserCell::setIconDefault() {
    UI::Application* application = mContext.GetApplication();
    ShowImage(application ? application->ImageNamed(kDefaultAvatar) : nullptr, kDefaultAvatar);
}

void KAPPA_CommonUserCell::setIconUrl(const std::string& url) {
    // The default goes in first, so a cell used again for another user does not show the former
    // picture while the new one loads.
    setIconDefault();
    PictureImageCache* cache = mContext.sharedPictureImageCache();
    if (!cache) return;
    // Drops the request for the previous URL, whose late answer would otherwise replace the new
    // picture.
    cache->cancelDelegate(this);
    // Set before the request is made, so that the destructor cancels it whatever the cache does
    // with the call.
    mbAskedForPicture = true;
    cache->getImageWithDelegate(this, [this](const Fdn::Dictionary& answer) { iconUrlDoneLoading(answer); }, url);
}

void KAPPA_CommonUserCell::iconUrlDoneLoading(const Fdn::Dictionary& answer) {
    auto image = ImageOf(answer.Get("image"));
    // An answer without a picture brings the default avatar back.
    if (!image) return setIconDefault();
    // The cache's pictures are shared and never changed.
    ShowImage(std::const_pointer_cast<UI::Image>(image), "");
}

void KAPPA_CommonUserCell::setIcon() {
    // Changes no picture; setIconUrl is the way to load one.
    Debug(mContext, "KAPPA_CommonUserCell setIcon:: Please use PictureImageCache to load images.");
}

void KAPPA_CommonUserCell::setSelectable(bool selectable) {
    if (mMoreImgView) mMoreImgView->SetHidden(!selectable);
    // This flag is what setHighlighted tests, so the arrow view and the reaction to touches change
    // together.
    mIsSelectable = selectable;
}

void KAPPA_CommonUserCell::highlightCell(bool highlighted) {
    // The selection background shows only while the cell is highlighted.
    if (mSelBGImgView) mSelBGImgView->SetHidden(!highlighted);
}

void KAPPA_CommonUserCell::shiftLabelLeft(UI::View& label, double x) {
    const UI::Rect frame = label.Frame();
    // The left edge moves and the right edge stays. A label from 60 to 200 moved to 10 becomes 190
    // wide, and doing it again changes nothing.
    label.SetFrame(UI::Rect::Make(x, frame.origin.y, frame.MaxX() - x, frame.size.height));
}

void KAPPA_CommonUserCell::shiftLabelsLeft(bool shift) {
    if (shift) {
        // The labels take over the icon's place, starting at its left edge, or at 0 when the nib
        // has no icon.
        const double x = mIconImgView ? mIconImgView->Frame().origin.x : 0;
        for (UI::Label* label : {mNameLblView.get(), mDescLblView.get(), mTimeLblView.get()})
            if (label) shiftLabelLeft(*label, x);
        return;
    }
    // Needs initialize to have run, because the original frames are empty before that. The
    // description also returns to its full original height, not the height setDesc measured.
    if (mNameLblView) mNameLblView->SetFrame(mOriginalNameRect);
    if (mDescLblView) mDescLblView->SetFrame(mOriginalDescRect);
    if (mTimeLblView) mTimeLblView->SetFrame(mOriginalTimeRect);
}

KAPPA_TwoBtnUserDescriptionCell::KAPPA_TwoBtnUserDescriptionCell(SocialContext& context, std::string reuseIdentifier)
    : KAPPA_TableViewCell(context, std::move(reuseIdentifier)) {
    Outlet("mMessageLblView", mMessageLblView);
    Outlet("mUserNameLblView", mUserNameLblView);
    Outlet("mDecorationLblView", mDecorationLblView);
    Outlet("mCloseBtnView", mCloseBtnView);
    Outlet("mFirstBtnView", mFirstBtnView);
    Outlet("mSecondBtnView", mSecondBtnView);
    // These names are the nib's action names, colon included; ActionNamed finds them by exact
    // match.
    Action("closeBtnPressed:", [this](UI::Control&) { closeBtnPressed(); });
    Action("firstBtnPressed:", [this](UI::Control&) { firstBtnPressed(); });
    Action("secondBtnPressed:", [this](UI::Control&) { secondBtnPressed(); });
}

void KAPPA_TwoBtnUserDescriptionCell::setUserName(const std::string& name) {
    if (!mUserNameLblView) return;
    mUserNameLblView->SetText(name);
    UI::Application* application = mContext.GetApplication();
    if (!application) return;
    // Kept from before the resize, because the neighbours are moved by the change of the name's
    // right edge.
    const UI::Rect old = mUserNameLblView->Frame();
    const double width = application->Text().SizeWithFont(name, mUserNameLblView->GetFont()).width;
    mUserNameLblView->SetFrame(UI::Rect::Make(old.origin.x, old.origin.y, width, old.size.height));
    // Whole points, so the gap between name and message stays as in the nib.
    const double moved = double(int64_t(old.origin.x + width - old.MaxX()));
    // The message moves and gives up the same width, so its right edge stays in place; the
    // decoration only moves. If the name grows from 50 to 72.6, both move by 22 and the message
    // loses 22. A shorter name gives a negative value, which moves both left and widens the
    // message.
    if (mMessageLblView) {
        const UI::Rect frame = mMessageLblView->Frame();
        mMessageLblView->SetFrame(UI::Rect::Make(frame.origin.x + moved, frame.origin.y,
                                                 std::max(0.0, frame.size.width - moved), frame.size.height));
    }
    if (mDecorationLblView) {
        const UI::Rect frame = mDecorationLblView->Frame();
        mDecorationLblView->SetFrame(UI::Rect::Make(frame.origin.x + moved, frame.origin.y, frame.size.width,
                                                    frame.size.height));
    }
}

void KAPPA_TwoBtnUserDescriptionCell::setMessage(const std::string& message) {
    if (mMessageLblView) mMessageLblView->SetText(message);
}

void KAPPA_TwoBtnUserDescriptionCell::setFirstBtnTitle(const std::string& title) {
    if (mFirstBtnView) mFirstBtnView->SetTitle(title);
}

void KAPPA_TwoBtnUserDescriptionCell::setSecondBtnTitle(const std::string& title) {
    if (mSecondBtnView) mSecondBtnView->SetTitle(title);
}

void KAPPA_TwoBtnUserDescriptionCell::closeBtnPressed() {
    // The cell only reports its index path; what happens to the row is up to the delegate.
    if (mDelegate) mDelegate->twoBtnCellClosed(mIndexPath);
}

void KAPPA_TwoBtnUserDescriptionCell::reportUserWithMessage(const std::string& message) {
    if (mDelegate) mDelegate->reportUserAtIndex(mIndexPath, message);
}

void KAPPA_TwoBtnUserDescriptionCell::blockUser() {
    if (mDelegate) mDelegate->blockUserAtIndex(mIndexPath);
}

// Badge.

KAPPA_CounterView::KAPPA_CounterView() {
    Outlet("mCounterImg", mCounterImg);
    Outlet("mCounterLbl", mCounterLbl);
}

// Also the factory LoadKappaNib registers for badges inside other widgets' nibs.
std::shared_ptr<KAPPA_CounterView> KAPPA_CounterView::counterViewFromNib(SocialContext& context) {
    return LoadKappaNib(context, "KAPPA_CounterView", std::make_shared<KAPPA_CounterView>());
}

void KAPPA_CounterView::setLblValue(int32_t value) {
    // Zero and negative counts hide the badge. The text is still written, but the hidden label
    // does not show it.
    const bool hidden = value < 1;
    if (mCounterImg) mCounterImg->SetHidden(hidden);
    if (mCounterLbl) {
        mCounterLbl->SetHidden(hidden);
        mCounterLbl->SetText(std::to_string(value));
    }
}

void KAPPA_CounterView::hilightNumberCounter(bool highlighted, UI::Application& application) {
    if (!mCounterImg) return;
    const char* name = highlighted ? "number_count_placeholder_orange.png" : "number_count_placeholder.png";
    mCounterImg->SetImage(application.ImageNamed(name));
    // The name is kept in step with the image, as ShowImage does for the cells.
    mCounterImg->SetImageName(name);
}

// Avatar tile.

KAPPA_AvatarView::KAPPA_AvatarView(SocialContext& context) : mContext(context) {
    Outlet("mAvatarImg", mAvatarImg);
    Outlet("mAvatarBtn", mAvatarBtn);
    Action("gameBtnAction:", [this](UI::Control&) { gameBtnAction(); });
}

KAPPA_AvatarView::~KAPPA_AvatarView() {
    // As in KAPPA_CommonUserCell, the flag implies that a cache exists, and the callback must not
    // outlive the tile.
    if (mbAskedForPicture) mContext.sharedPictureImageCache()->cancelDelegate(this);
}

void KAPPA_AvatarView::setAvatarInfo(std::shared_ptr<IdentityAvatar> avatar) {
    mAvatarInfo = std::move(avatar);
    PictureImageCache* cache = mContext.sharedPictureImageCache();
    if (!cache) return;
    // Comes before the test for a URL, so that a tile given no avatar does not receive the picture
    // of its former one.
    cache->cancelDelegate(this);
    if (!mAvatarInfo || !mAvatarInfo->imageUrl) return;
    mbAskedForPicture = true;
    cache->getImageWithDelegate(this, [this](const Fdn::Dictionary& answer) { iconUrlDoneLoading(answer); },
                                    *mAvatarInfo->imageUrl);
}

void KAPPA_AvatarView::iconUrlDoneLoading(const Fdn::Dictionary& answer) {
    auto image = ImageOf(answer.Get("image"));
    // An answer without a picture leaves the tile as it is; unlike the cells, there is no default
    // avatar here.
    if (image && mAvatarImg) mAvatarImg->SetImage(std::const_pointer_cast<UI::Image>(image));
}

void KAPPA_AvatarView::gameBtnAction() {
    // The delegate hears of the choice before selectAvatar runs, and gets a null image when the
    // tile has no mAvatarImg.
    if (delegate) delegate->avatarSelected(*this, mAvatarImg ? mAvatarImg->ImageForState(UI::ControlState::kNormal) : nullptr);
    selectAvatar();
}

// Pull-to-update header.

KAPPA_UpdateTableHeaderView::KAPPA_UpdateTableHeaderView(SocialContext& context) : mContext(context) {
    Outlet("mLastUpdateTimeLblView", mLastUpdateTimeLblView);
    Outlet("mStatusLblView", mStatusLblView);
    Outlet("mActivityView", mActivityView);
}

void KAPPA_UpdateTableHeaderView::initialize() {
    const UI::Rect frame = Frame();
    // Placed just above the origin of its parent, so a header 60 high sits at -60 and comes into
    // view only when the content is pulled down.
    SetFrame(UI::Rect::Make(0, -frame.size.height, frame.size.width, frame.size.height));
    setStatus(kPullDownToUpdate);
    const UI::Color colour = mContext.GetCustomTextColor();
    if (mLastUpdateTimeLblView) mLastUpdateTimeLblView->SetTextColor(colour);
    if (mStatusLblView) mStatusLblView->SetTextColor(colour);
}

void KAPPA_UpdateTableHeaderView::setStatus(int32_t status) {
    // An unknown status gives -1: the label keeps its text, but the status is stored all the same.
    const int32_t text = status == kPullDownToUpdate ? kTextPullDown
                         : status == kLoading        ? kTextLoading
                         : status == kReleaseToUpdate ? kTextRelease
                                                      : -1;
    if (text >= 0 && mStatusLblView) mStatusLblView->SetText(Text(mContext, text));
    mCurrentStatus = status;
}

void KAPPA_UpdateTableHeaderView::toggleActivityView(bool on) {
    // Switching off only stops the indicator. The status stays kLoading until the caller sets
    // another, while switching on sets it here.
    if (!on) {
        if (mActivityView) mActivityView->StopAnimating();
        return;
    }
    if (mActivityView) mActivityView->StartAnimating();
    setStatus(kLoading);
}

void KAPPA_UpdateTableHeaderView::setMLastUpdateDate(std::optional<Fdn::Date> date) {
    mLastUpdateDate = date;
    if (mLastUpdateTimeLblView) {
        // With a date, "%TIME%" in the text is replaced by the formatted time, written in the
        // language the texts are in. Without one, the label shows the separate text for never
        // updated.
        if (date) {
            // The short date and short time styles of the interface's language.
            KAPPA_StringManager* texts = mContext.sharedStringManager();
            const std::string when =
                Fdn::ShortDateTimeFormatter(texts ? texts->getLanguageCode() : "en").Format(*date);
            mLastUpdateTimeLblView->SetText(texts ? texts->getStringWithKeyAndData(kTextLastUpdate, "%TIME%", when)
                                                  : std::string());
        } else {
            mLastUpdateTimeLblView->SetText(Text(mContext, kTextLastUpdateNever));
        }
    }
    // Setting the same status again writes its label anew, in the language now loaded.
    setStatus(mCurrentStatus);
}

// Growing label.

void KAPPA_AutoSizeLabel::setText(const std::optional<std::string>& text, const UI::TextMetrics& metrics) {
    // Nil undoes any growth: one line, the remembered frame and no text. autoSizeDelegate is not
    // told of this.
    if (!text) {
        SetNumberOfLines(1);
        SetFrame(initialFrame);
        SetText(std::string());
        return;
    }
    const double width = initialFrame.size.width;
    // Measured from the remembered width and not the current one, so earlier growth does not add
    // up. The height is in effect unlimited.
    UI::Size size = metrics.SizeWithFont(*text, GetFont(), {width, 999999}, GetLineBreakMode());
    // The other overload measures the text on a single line, which gives the line height used to
    // count lines.
    const double line = metrics.SizeWithFont(*text, GetFont(), MinimumFontSize(), nullptr, width, GetLineBreakMode()).height;
    int32_t lines = 1;
    // A line height of zero would be a division by zero below; the label then keeps one line.
    if (line > 0) {
        // A text 54 high with lines of 18 gives 3 lines. With mMaxNumLines at 2 this becomes 2
        // lines and a height of 36. A limit of 0 means no limit.
        lines = std::max(1, int32_t(size.height / line));
        if (mMaxNumLines > 0 && mMaxNumLines < lines) {
            lines = mMaxNumLines;
            size.height = line * lines;
        }
    }
    SetNumberOfLines(lines);
    // The position is the current one, so a label that was moved after loading stays where it is
    // while its size changes.
    const UI::Point origin = Frame().origin;
    const double newWidth = mPreserveOriginalWidth ? width : std::max(size.width, width);
    // The label grows beyond its remembered height but does not shrink below it.
    SetFrame({origin, {newWidth, std::max(size.height, initialFrame.size.height)}});
    // Called after the frame is set and before the text is, so the delegate can lay out around the
    // new frame but would still read the old text.
    if (autoSizeDelegate) autoSizeDelegate->autoLabelChangedSize(*this);
    UI::Label::SetText(*text);
}

// Underlined label.

UnderlinedLabel::Line UnderlinedLabel::UnderlineIn(const UI::TextMetrics& metrics) const {
    // The line lies under a text taken as centred, 3 above the bottom edge. In bounds of 100 by 20
    // a text 60 wide gives a line from 20 to 80 at a height of 17.
    const UI::Rect& bounds = Bounds();
    const double width = metrics.SizeWithFont(Text(), GetFont(), bounds.size, UI::LineBreakMode::kClip).width;
    const double x = (bounds.size.width - width) / 2;
    return {x, x + width, bounds.size.height - 3};
}

void UnderlinedLabel::DrawOverText(UI::DrawContext& context, const UI::Rect&) const {
    const Line line = UnderlineIn(context.mText);
    cairo_t* cr = static_cast<cairo_t*>(context.mCairo);
    // The colour the text is drawn with, so the line matches it whenever that colour changes.
    const UI::Color& colour = DrawnTextColor();
    cairo_set_source_rgba(cr, colour.r, colour.g, colour.b, colour.a);
    cairo_set_line_width(cr, 0.4);
    cairo_move_to(cr, line.x0, line.y);
    cairo_line_to(cr, line.x1, line.y);
    cairo_stroke(cr);
}

}  // namespace QZ::Social
