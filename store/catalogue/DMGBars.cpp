/*
 * Builds the store catalogue's two bars: a top bar with back button, logo and title, and a bottom
 * bar with five category buttons. The buttons are not views themselves; each one adds its icon and
 * label to the bar whenever the bar is drawn. A touch on another category updates the pressed
 * flags and m_CurrCat, has the controller load that category, and redraws the bar from the flags.
 * initCatBar has to come before drawing or touches, because it creates the buttons and stores
 * their size in the catalogue.
 */
#include "store/catalogue/DMGBars.h"

#include <algorithm>

#include "store/catalogue/DMGCatalogue.h"
#include "store/catalogue/DMGController.h"
#include "store/context/StoreContext.h"

namespace QZ::Store {

namespace UI = Platform::UI;

namespace {

struct CategoryRow {
    // The category's identity: it is compared with m_CurrCat, passed to loadWeb and logged. The
    // text on display comes from mTitleKey.
    const char* mKey;
    const char* mTitleKey;
    // Just one row starts pressed, and it has to be the one initCatBar puts in m_CurrCat.
    bool mbPressed;
    const char* mRegImage;
    const char* mSelImage;
};

// In bar order.
constexpr CategoryRow kCategories[] = {
    {"you", "CatYouStr", true, "you_lo.png", "you_hi.png"},
    {"new", "CatNewStr", false, "dmg_new_lo.png", "dmg_new_hi.png"},
    {"hot", "CatHotstr", false, "hot_lo.png", "hot_hi.png"},
    {"all", "CatAllStr", false, "all_lo.png", "all_hi.png"},
    {"soon", "CatSoonStr", false, "soon_lo.png", "soon_hi.png"},
};

std::shared_ptr<UI::Label> BarLabel(const UI::Rect& frame, const std::string& text, UI::TextAlignment alignment) {
    auto label = std::make_shared<UI::Label>(frame);
    label->SetBackgroundColor(UI::Color::Clear());
    label->SetTextColor(UI::Color::White());
    label->SetAlignment(alignment);
    label->SetFont(UI::Font::BoldSystemFont(16));
    label->SetText(text);
    return label;
}

std::shared_ptr<UI::ImageView> NamedImageView(UI::Application& app, const UI::Rect& frame, const std::string& name) {
    auto view = std::make_shared<UI::ImageView>(frame);
    view->SetImage(app.ImageNamed(name));
    // The name is recorded separately from the picture; taking both from one argument keeps them
    // in agreement.
    view->SetImageName(name);
    return view;
}

}  // namespace

// ---- DMGNavBar ----

void DMGNavBar::initNavBar(DMGController* controller) {
    parentController = controller;
    if (!controller) return;
    DMGCatalogue& catalogue = controller->Catalogue();
    UI::Application& app = catalogue.Store().App();
    const double width = catalogue.mScreenWidth;
    // The logo is 38 points wide and centred, with a title half on each side at a gap of 5. At
    // width 320 the logo starts at 141, the left half spans 42 to 136 and the right half starts at
    // 184.
    double logoX = (width - 38) / 2;
    const double gamesX = logoX + 38 + 5;
    const std::string more = controller->getString("MoreStr").value_or("");
    const std::string games = controller->getString("GamesStr").value_or("");
    const std::string& language = controller->mLangCode;
    // In these languages the two words form one title placed before the logo, instead of one word
    // on each side.
    const bool oneTitle = language == "fr" || language == "it" || language == "es";
    std::string title = more;
    double titleX = 42, titleWidth = logoX - 5 - 42;
    if (oneTitle) {
        title = more + " " + games + " ";
        // Measured in the same bold 16-point font that BarLabel sets; if one changes, the other
        // must follow or the logo will no longer sit at the end of the text.
        titleWidth = app.Text()
                         .SizeWithFont(title, UI::Font::BoldSystemFont(16), {width - 5 - gamesX, 44},
                                       UI::LineBreakMode::kWordWrap)
                         .width;
        // The text is centred and the logo moves to its end. With width 320 and a text 100 wide,
        // the title starts at 110 and the logo at 210.
        titleX = (width - titleWidth) / 2;
        logoX = titleX + titleWidth;
    }
    SetFrame(UI::Rect::Make(0, 0, width, 44));
    // Added first so that the button, logo and labels lie above it.
    AddSubview(NamedImageView(app, UI::Rect::Make(0, 0, width, 44), "topbar.png"));
    auto back = std::make_shared<UI::Button>(UI::Rect::Make(5, 6, 32, 32));
    back->SetBackgroundImage(app.ImageNamed("back_lo.png"), UI::ControlState::kNormal);
    back->SetBackgroundImage(app.ImageNamed("back_hi.png"), UI::ControlState::kHighlighted);
    back->SetOutletName("back");
    // The screen's back action, not the bar's: it waits for an opening link or an alert.
    DMGViewController* screen = controller->dmgView.get();
    // The pointer is read when the bar is built, so the controller's dmgView must be set by then
    // and must live as long as the button can be tapped.
    back->AddTarget(this, UI::ControlEvent::kTouchUpInside, [screen](UI::Control&, uint32_t) { screen->backAction(); });
    AddSubview(back);
    AddSubview(NamedImageView(app, UI::Rect::Make(logoX, 12, 38, 20), "qzlogo_dmg.png"));
    AddSubview(BarLabel(UI::Rect::Make(titleX, 14, titleWidth, 20), title, UI::TextAlignment::kRight));
    if (!oneTitle) {
        auto second = BarLabel(UI::Rect::Make(gamesX, 14, width - 5 - gamesX, 20), games, UI::TextAlignment::kLeft);
        // German pulls the second word 5 points closer to the logo: at width 320 it starts at 179
        // instead of 184.
        if (language == "de") second->SetFrame(UI::Rect::Make(gamesX - 5, 14, width - 5 - gamesX, 20));
        AddSubview(second);
    }
}

void DMGNavBar::backAction() {
    if (parentController) parentController->Catalogue().ExitDMG();
}

// ---- DMGCatButton ----

DMGCatButton::DMGCatButton(std::string key, std::optional<std::string> title, bool pressed)
    : m_Title(std::move(key)), m_bButPressed(pressed) {
    myImgView = std::make_shared<UI::ImageView>();
    myTitleLabel = std::make_shared<UI::Label>();
    // m_Title keeps the category key; the visible text lives only in this label and is empty when
    // there is no string for it.
    myTitleLabel->SetText(title.value_or(""));
}

void DMGCatButton::renderAtPoint(double x, double y, DMGCatBar& parent) {
    const double width = parent.ButtonWidth(), height = parent.ButtonHeight();
    const std::shared_ptr<UI::Image>& image = m_bButPressed ? m_SelImg : m_RegImg;
    myImgView->SetImage(image);
    myImgView->SetImageName(m_bButPressed ? m_SelImgName : m_RegImgName);
    // The title takes the button's lower 25 points: the icon is centred in the space above it,
    // so the title never covers the icon.
    const double titleTop = height - 25;
    if (image) {
        // With a height of 47 the title begins at 22, so an icon 16 tall sits 3 points down. The
        // max keeps a taller picture from starting above the button.
        myImgView->SetFrame(UI::Rect::Make(x + (width - image->Width()) / 2, y + std::max(0.0, (titleTop - image->Height()) / 2),
                                           image->Width(), image->Height()));
    } else {
        // Without a picture the icon view still gets a frame, the button's size less 2 points each
        // way.
        myImgView->SetFrame(UI::Rect::Make(x, y, width - 2, height - 2));
    }
    myTitleLabel->SetFrame(UI::Rect::Make(x, titleTop, width, 26));
    myTitleLabel->SetBackgroundColor(UI::Color::Clear());
    myTitleLabel->SetTextColor(UI::Color::White());
    myTitleLabel->SetAlignment(UI::TextAlignment::kCenter);
    myTitleLabel->SetFont(UI::Font::SystemFont(11));
    myTitleLabel->SetNumberOfLines(2);
    myTitleLabel->SetLineBreakMode(UI::LineBreakMode::kTailTruncation);
    parent.AddSubview(myImgView);
    parent.AddSubview(myTitleLabel);
}

// ---- DMGCatBar ----

double DMGCatBar::ButtonWidth() const {
    // The size lives in the catalogue and is written by initCatBar. The 0 given without a
    // controller makes receiveTouchPoint find no button.
    return parentController ? parentController->Catalogue().mCatButtonWidth : 0;
}

double DMGCatBar::ButtonHeight() const {
    return parentController ? parentController->Catalogue().mCatButtonHeight : 0;
}

DMGCatButton* DMGCatBar::ButtonAt(size_t index) const {
    // The order must match kCategories and the slots in initCatBar, since the same index is used
    // for all three.
    switch (index) {
        case 0: return buttonYou.get();
        case 1: return buttonNew.get();
        case 2: return buttonHot.get();
        case 3: return buttonAll.get();
        case 4: return buttonSoon.get();
        default: return nullptr;
    }
}

void DMGCatBar::initCatBar(const UI::Rect& frame, DMGController* controller) {
    parentController = controller;
    SetFrame(frame);
    // Without a controller no buttons exist, which is why drawing and touch handling test the same
    // pointer first.
    if (!controller) return;
    DMGCatalogue& catalogue = controller->Catalogue();
    UI::Application& app = catalogue.Store().App();
    // Five equal columns: a screen 320 wide gives buttons of 64.
    catalogue.mCatButtonWidth = catalogue.mScreenWidth / 5;
    catalogue.mCatButtonHeight = 47;
    background = NamedImageView(app, UI::Rect(), "bottombar_dmg.png");
    std::unique_ptr<DMGCatButton>* slots[] = {&buttonYou, &buttonNew, &buttonHot, &buttonAll, &buttonSoon};
    for (size_t i = 0; i < 5; ++i) {
        const CategoryRow& row = kCategories[i];
        auto button = std::make_unique<DMGCatButton>(row.mKey, controller->getString(row.mTitleKey), row.mbPressed);
        button->m_RegImg = app.ImageNamed(row.mRegImage);
        button->m_SelImg = app.ImageNamed(row.mSelImage);
        button->m_RegImgName = row.mRegImage;
        button->m_SelImgName = row.mSelImage;
        *slots[i] = std::move(button);
    }
    m_CurrCat = "you";
}

void DMGCatBar::removeAllViews() {
    // Works on a copy, because removing a view changes the bar's own list during the loop.
    const std::vector<std::shared_ptr<UI::View>> subviews = Subviews();
    for (const auto& subview : subviews) subview->RemoveFromSuperview();
}

void DMGCatBar::renderAtPoint() {
    if (!parentController) return;
    background->SetFrame(UI::Rect::Make(0, 0, parentController->Catalogue().mScreenWidth, 50));
    // Each drawing starts from an empty bar, then adds the background before the buttons so that
    // it stays beneath them.
    removeAllViews();
    AddSubview(background);
    for (size_t i = 0; i < 5; ++i) ButtonAt(i)->renderAtPoint(double(i) * ButtonWidth(), 0, *this);
}

void DMGCatBar::receiveTouchPoint(UI::Point point) {
    if (!parentController) return;
    const double width = ButtonWidth();
    // The column under the finger: at a width of 64, x 130 gives 2, the "hot" button. A zero width
    // gives -1 rather than a division by zero.
    const long index = width > 0 ? long(point.x / width) : -1;
    if (index >= 0 && index < 5) {
        const std::string key = kCategories[index].mKey;
        // Touching the current category again neither logs nor reloads; the bar is only redrawn.
        if (key != m_CurrCat) {
            parentController->logServer(30005, 13, key, 4, parentController->mContext);
            // This must come before setCategory, which presses a button but releases none;
            // otherwise two would appear pressed.
            unselectAll();
            m_CurrCat = key;
            setCategory(key);
        }
    }
    renderAtPoint();
}

void DMGCatBar::setCategory(const std::string& key) {
    if (parentController) parentController->loadWeb(key);
    // A key that matches no row is still passed to loadWeb but leaves no button pressed. Neither
    // m_CurrCat nor the drawing is updated here; receiveTouchPoint does both.
    for (size_t i = 0; i < 5; ++i)
        if (key == kCategories[i].mKey) ButtonAt(i)->setButtonPressed(true);
}

void DMGCatBar::unselectAll() {
    // Changes the flags only; the pictures follow at the next renderAtPoint.
    for (size_t i = 0; i < 5; ++i) ButtonAt(i)->setButtonPressed(false);
}

}  // namespace QZ::Store
