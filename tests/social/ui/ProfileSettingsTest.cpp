// The profile settings screen and its cells over the real data broker and the scriptable core:
// each row's save and the requests it becomes, the checks before sending, typing limits, the
// password cell, the server's answers, keyboard offsets and the drawn screen.
#include "social/ui/KAPPA_ProfileSettingsViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <functional>
#include <string>

#include "platform/shell/Screen.h"
#include "social/core/IdentityRecords.h"
#include "social/data/KAPPA_StringManager.h"
#include "tests/social/support/KappaScreenCheck.h"
#include "tests/social/support/KappaScreenHost.h"
#include "tests/net/game/StaticFileServer.h"
#include "tests/social/support/KappaUiServices.h"
#include "tests/social/support/ViewChecks.h"
#include "tests/social/support/PictureFixture.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using ProfileSettingsScreen = KAPPA_ProfileSettingsViewController;

// The root as the screen sees it: records the way back.
struct ProfileSettingsRoot final : QZTest::KappaScreenHost {
    ProfileSettingsRoot() : KappaScreenHost(5) {}
    void goBackToPreviousScreen() override { calls.push_back("back"); }
};

std::shared_ptr<IdentityAvatar> Avatar(int32_t id) {
    auto avatar = std::make_shared<IdentityAvatar>();
    avatar->avatarId = id;
    return avatar;
}

struct Settings : QZTest::KappaUiServices {
    explicit Settings(int32_t mode = 0, int32_t orientation = 1) {
        root.mode = mode;
        social.sharedUniversalUtilities().setOrientation(orientation);
        QZ::Platform::SetStatusBarOrientation(orientation);
        loop.UseVirtualClock(1.7e9);
        core.mpTexts = social.sharedStringManager();
        core.mbNimbusUserSignedIn = true;
        root.window->SetBackgroundColor(UI::Color::White());
        application.MakeKeyAndVisible(root.window);
        auto record = std::make_shared<IdentityUserProfile>();
        record->first_name = std::string("Jo");
        record->last_name = std::string("Fan");
        record->mobileNumber = std::string("555");
        record->gender = 0;
        auto profile = std::make_shared<KAPPA_MyProfile>();
        profile->setProfile(record);
        profile->email = std::string("jo@example.com");
        profile->avatar = Avatar(3);
        profile->setPrivacy(0);
        profile->facebookDiscoverable = 2;
        // The broker's own profile, as the root hands it over.
        broker.mMyProfile = profile;
        screen = std::make_unique<ProfileSettingsScreen>(social, application, core, broker, &popups, &root);
        EXPECT_NE(screen->GetView(), nullptr) << screen->LoadError();
        // Where the root places a screen: 22 points under the navigation bar in portrait, 22
        // points above the window in landscape, ending at the category bar or the window's bottom.
        const bool landscape = mode == 1 || (mode == 3 && orientation >= 3);
        screen->GetView()->SetFrame(landscape ? UI::Rect::Make(0, -22, 320, 342) : UI::Rect::Make(0, 22, 320, 409));
        root.window->AddSubview(screen->GetView());
        screen->setMMyProfile(profile);
        screen->ViewWillAppear(false);
        screen->openingView();
    }
    ~Settings() { QZ::Platform::SetStatusBarOrientation(1); }
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    KAPPA_MyProfile& Shown() { return *screen->mMyProfile; }
    // Opens a row by its Edit button, as the user does; the opened row is in sight.
    template <class Cell>
    Cell& Open(int32_t row) {
        UI::TableView& table = *screen->mMainTableView;
        table.ScrollToRow({0, row});
        auto* plain = dynamic_cast<KAPPA_ProfileSettingsEditCell*>(table.CellForRow({0, row}));
        EXPECT_TRUE(plain && plain->mEditBtnView);
        if (plain && plain->mEditBtnView) plain->mEditBtnView->SendActions(UI::ControlEvent::kTouchUpInside);
        const UI::Rect opened = table.RectForRow({0, row});
        const double top = table.ContentOffset().y;
        EXPECT_LT(opened.origin.y, top + table.Bounds().size.height) << "row " << row << " opened below the table's foot";
        EXPECT_GT(opened.MaxY(), top) << "row " << row << " opened above the table's top";
        auto* cell = static_cast<Cell*>(table.CellForRow({0, row}));
        EXPECT_NE(cell, nullptr);
        EXPECT_STREQ(cell ? cell->ClassName() : "", Cell::kClassName);
        return *cell;
    }
    // The shown value of a row that is not edited.
    std::string Value(int32_t row) {
        screen->mMainTableView->ScrollToRow({0, row});
        auto* cell = static_cast<KAPPA_ProfileSettingsEditCell*>(screen->mMainTableView->CellForRow({0, row}));
        return cell && cell->mValueLblView ? cell->mValueLblView->Text() : "?";
    }
    std::vector<std::string> Requests() {
        std::vector<std::string> out;
        out.swap(core.mRequests);
        return out;
    }
    void Answer(int32_t event, const std::string& request, Fdn::Value data = Fdn::Value()) {
        core.Answer(SocialEvent(event), core.IdOf(request), data);
    }
    static Fdn::Value Failure(Fdn::Value code) {
        Fdn::Dictionary data;
        data.Set("errorCode", std::move(code));
        return Fdn::Value(std::move(data));
    }
    // The error popup on top: "title | message", or "none".
    std::string Alert() {
        KAPPA_PopupErrorMessageViewController* popup = popups.current();
        return popup ? popup->mTitleLblView->Text() + " | " + popup->mMessageLblView->Text() : "none";
    }
    std::string Loading() {
        KAPPA_PopupResultsLoadingViewController* loading = popups.mPopupMessageViewController();
        return loading ? loading->mTitleLblView->Text() : "none";
    }

    ProfileSettingsRoot root;
    KAPPA_PopupMessageManager popups{social, application, root};
    std::unique_ptr<ProfileSettingsScreen> screen;
};

// The privacy row still open with Private chosen, while the profile shown keeps its privacy.
void PrivateChoiceKept(Settings& s) {
    auto* cell = dynamic_cast<KAPPA_ProfileSettingsEditingPrivacyCell*>(s.screen->mCurrentEditingCell.get());
    ASSERT_NE(cell, nullptr);
    EXPECT_EQ(cell->getPrivacy(), 2);
    EXPECT_EQ(s.Shown().getPrivacy(), 0);
}

// The password row open with a valid new password, confirmed.
void NewPassword(Settings& s) {
    auto& cell = s.Open<KAPPA_ProfileSettingsEditingPasswordCell>(6);
    cell.mPasswordTxtFieldView->SetText("secret12");
    cell.mConfirmPasswordTxtFieldView->SetText("secret12");
    cell.checkPasswordValidity();
}

// Each row saved as the user would: the request it becomes, the answer that accepts it, and the
// shown profile afterwards.
TEST(ProfileSettings, EachRowSavesItsRequestAndTheAcceptedValue) {
    struct Case {
        int32_t row;
        std::function<void(Settings&)> edit;
        std::vector<std::string> requests;
        std::vector<std::pair<int32_t, std::string>> answers;
        std::function<void(Settings&)> check;
    };
    auto avatars = [](Settings& s) {
        auto gallery = std::make_shared<IdentityAvatarGallery>();
        for (int32_t id : {7, 8}) gallery->avatars.push_back(Avatar(id));
        s.broker.avatarGallery = gallery;
        s.screen->ViewWillAppear(false);
    };
    const Case cases[] = {
        {ProfileSettingsScreen::kPrivacy, [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingPrivacyCell>(0).privateBtnPressed(); },
         {"SetProfileVisibility 1", "ChangeEmailOptinStatus 1"},
         {{257, "SetProfileVisibility"}, {227, "ChangeEmailOptinStatus"}},
         [](Settings& s) { EXPECT_EQ(s.Shown().getPrivacy(), 2); }},
        {ProfileSettingsScreen::kEmail, [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingEmailCell>(1).publicBtnPressed(); },
         {"ChangeEmailDiscoverability 1"}, {{225, "ChangeEmailDiscoverability"}},
         [](Settings& s) { EXPECT_TRUE(s.Shown().emailDiscoverable); }},
        {ProfileSettingsScreen::kAvatar,
         [&](Settings& s) {
             avatars(s);
             auto& chooser = s.Open<KAPPA_ProfileSettingsEditingImageCell>(2);
             ASSERT_EQ(chooser.mNumAvatars, 2);
             auto* tile = static_cast<KAPPA_AvatarView*>(chooser.Subviews().back().get());
             tile->gameBtnAction();
         },
         {"SetUserAvatar 8"}, {{237, "SetUserAvatar"}},
         [](Settings& s) { EXPECT_EQ(s.Shown().avatar->avatarId, 8); }},
        {ProfileSettingsScreen::kRealName,
         [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingTextCell>(3).mTextFieldView->SetText(" Ann Marie Smith\n"); },
         {"ChangeUserProfile Ann/Marie Smith/0/555"}, {{243, "ChangeUserProfile"}},
         [](Settings& s) { EXPECT_EQ(s.Value(3), "Ann Marie Smith"); }},
        {ProfileSettingsScreen::kRealName, [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingTextCell>(3).mTextFieldView->SetText("Ann"); },
         {"ChangeUserProfile Ann//0/555"}, {{243, "ChangeUserProfile"}},
         [](Settings& s) { EXPECT_EQ(s.Value(3), "Ann"); }},
        {ProfileSettingsScreen::kGender, [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingGenderCell>(4).femaleBtnPressed(); },
         {"ChangeUserProfile Jo/Fan/1/555"}, {{243, "ChangeUserProfile"}},
         [](Settings& s) { EXPECT_EQ(s.Value(4), s.Text(88)); }},
        {ProfileSettingsScreen::kMobile,
         [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingTextCell>(5).mTextFieldView->SetText("0123456789"); },
         {"ChangeUserProfile Jo/Fan/0/(012) 345-6789"}, {{243, "ChangeUserProfile"}},
         [](Settings& s) { EXPECT_EQ(s.Value(5), "(012) 345-6789"); }},
        {ProfileSettingsScreen::kPassword,
         NewPassword,
         {"ChangePassword given"}, {{196, "ChangePassword"}},
         [](Settings& s) {
             EXPECT_FALSE(s.Shown().mPassword);
             EXPECT_FALSE(s.screen->mTempModificationProfile->mPassword);
         }},
        {ProfileSettingsScreen::kFacebook,
         [](Settings& s) {
             s.core.mbFacebookConnected = true;
             s.Open<KAPPA_ProfileSettingsEditingFacebookCell>(7).searchNoBtnPressed();
         },
         {"ChangeFacebookOptinStatus 0"}, {{217, "ChangeFacebookOptinStatus"}},
         [](Settings& s) { EXPECT_EQ(s.Shown().facebookDiscoverable, 1); }},
        {ProfileSettingsScreen::kNewsPosting,
         [](Settings& s) {
             auto& cell = s.Open<KAPPA_ProfileSettingsEditingAutoPostingCell>(8);
             cell.scoresBtnPressed();
             cell.gamesPlayedBtnPressed();
         },
         {"ChangePostStoryPrivacySettings {nimbus_score=1,nimbus_achievement=0,nimbus_gameplay=1}"},
         {{287, "ChangePostStoryPrivacySettings"}},
         [](Settings& s) {
             EXPECT_TRUE(s.Shown().scoresNewsEnabled);
             EXPECT_FALSE(s.Shown().achievementsNewsEnabled);
             EXPECT_TRUE(s.Shown().gamesPlayedNewsEnabled);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Settings s;
        c.edit(s);
        s.Requests();
        ASSERT_TRUE(s.screen->mCurrentEditingCell);
        s.screen->mCurrentEditingCell->saveBtnPressed();
        EXPECT_EQ(s.Requests(), c.requests);
        EXPECT_EQ(s.Loading(), s.Text(235));
        for (const auto& [event, request] : c.answers) s.Answer(event, request);
        EXPECT_EQ(s.Loading(), "none");
        EXPECT_EQ(s.Alert(), "none");
        EXPECT_FALSE(s.screen->mCurrentEditingRow);
        c.check(s);
    }
}

// Saves refused before anything is sent, and those that send nothing at all.
TEST(ProfileSettings, ChecksBeforeSending) {
    const std::string name64(64, 'a'), name65(65, 'a');
    struct Case {
        int32_t row;
        std::function<void(Settings&)> edit;
        int32_t message;  // 0: no popup
        std::vector<std::string> requests;
    };
    auto name = [](std::string text) {
        return [text](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingTextCell>(3).mTextFieldView->SetText(text); };
    };
    const Case cases[] = {
        {ProfileSettingsScreen::kRealName, name(name65), 415, {}},
        {ProfileSettingsScreen::kRealName, name("Ann " + name65), 415, {}},
        {ProfileSettingsScreen::kRealName, name(name64 + " " + name64), 0, {"ChangeUserProfile " + name64 + "/" + name64 + "/0/555"}},
        {ProfileSettingsScreen::kRealName, name("Ann {Smith}"), 416, {}},
        {ProfileSettingsScreen::kPassword, [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingPasswordCell>(6); }, 0, {}},
        {ProfileSettingsScreen::kGender,
         [](Settings& s) {
             s.Shown().profile()->gender = 2;
             s.Shown().setProfile(s.Shown().profile());
             s.Open<KAPPA_ProfileSettingsEditingGenderCell>(4);
         },
         0, {}},
        {ProfileSettingsScreen::kFacebook, [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingFacebookCell>(7).searchYesBtnPressed(); },
         412, {}},
        {ProfileSettingsScreen::kFacebook,
         [](Settings& s) {
             s.core.mbFacebookConnected = true;
             s.Shown().facebookDiscoverable = 0;
             s.Open<KAPPA_ProfileSettingsEditingFacebookCell>(7).setSearchable(0);
         },
         408, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Settings s;
        c.edit(s);
        s.Requests();
        // The screen's own checks (the password cell would refuse an empty password by itself).
        s.screen->mCurrentEditingCell->KAPPA_ProfileSettingsEditingCell::saveBtnPressed();
        EXPECT_EQ(s.Requests(), c.requests);
        EXPECT_EQ(s.Alert(), c.message ? s.Text(78) + " | " + s.Text(c.message) : "none");
        EXPECT_EQ(s.Loading(), c.requests.empty() ? "none" : s.Text(235));
    }
}

// Typing through the platform's text fields: each row's limit, a line end always accepted, and
// the password row emptied only when first shown after the screen appeared.
TEST(ProfileSettings, TypingLimitsAndThePasswordRowReset) {
    Settings s;
    UI::Keyboard keyboard(s.foundation.Notifications());
    const std::pair<int32_t, size_t> limits[] = {{ProfileSettingsScreen::kMobile, 21}, {ProfileSettingsScreen::kPassword, 16}, {ProfileSettingsScreen::kRealName, 150}};
    for (const auto& [row, limit] : limits) {
        SCOPED_TRACE(row);
        s.screen->editSetting({0, row});
        auto* cell = s.screen->mCurrentEditingCell.get();
        ASSERT_NE(cell, nullptr);
        auto field = row == ProfileSettingsScreen::kPassword
                         ? static_cast<KAPPA_ProfileSettingsEditingPasswordCell*>(cell)->mPasswordTxtFieldView
                         : static_cast<KAPPA_ProfileSettingsEditingTextCell*>(cell)->mTextFieldView;
        field->SetText("");
        ASSERT_TRUE(field->BecomeFirstResponder(keyboard));
        field->TypeText(std::string(limit + 5, '7'));
        EXPECT_EQ(field->Text(), std::string(limit, '7'));
        field->TypeText("\n");
        EXPECT_EQ(field->Text(), std::string(limit, '7') + "\n");
        field->Backspace();
        field->TypeText("é");  // two bytes, one unit: still refused at the limit
        EXPECT_EQ(field->Text().size(), limit);
        field->ResignFirstResponder();
    }

    // The password row was emptied on its first showing; later redraws keep what was typed.
    s.screen->ViewWillAppear(false);
    auto& password = s.Open<KAPPA_ProfileSettingsEditingPasswordCell>(6);
    EXPECT_EQ(password.passwordText(), "");
    EXPECT_TRUE(password.mPasswordTxtFieldView->IsSecureTextEntry());
    EXPECT_TRUE(password.mConfirmPasswordTxtFieldView->IsSecureTextEntry());
    password.mPasswordTxtFieldView->SetText("abc");
    s.screen->reloadData();
    EXPECT_EQ(password.passwordText(), "abc");
    s.screen->ViewWillAppear(false);
    s.screen->reloadData();
    EXPECT_EQ(password.passwordText(), "");
}

// The password cell's validity codes and texts, and when its save goes through.
TEST(ProfileSettingsCells, PasswordValidityAndSave) {
    struct Case {
        const char* password;
        const char* confirm;
        int32_t description;  // text number, 0 for empty
        int32_t mismatch;     // text number, 0 for hidden
        bool saves;
    };
    const Case cases[] = {
        {"abc", "abc", 187, 187, false},
        {"abcdefghijklmnopq", "abcdefghijklmnopq", 187, 187, false},
        {"abcd efg", "abcd efg", 282, 0, false},
        {"abcd~efg", "abcd~efg", 392, 0, false},
        {"abcdefg", "abcdefh", 0, 275, false},
        {"abcdefg", "abcdefg", 0, 0, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.password);
        Settings s;
        UI::Keyboard keyboard(s.foundation.Notifications());
        auto& cell = s.Open<KAPPA_ProfileSettingsEditingPasswordCell>(6);
        // Right after the cell is made nothing saves.
        s.Requests();
        cell.saveBtnPressed();
        EXPECT_TRUE(s.Requests().empty());
        // Each field's checks run as its editing ends.
        for (const auto& [field, text] : {std::pair{cell.mPasswordTxtFieldView, c.password},
                                          std::pair{cell.mConfirmPasswordTxtFieldView, c.confirm}}) {
            ASSERT_TRUE(field->BecomeFirstResponder(keyboard));
            field->SetText(text);
            field->ResignFirstResponder();
        }
        EXPECT_EQ(cell.mPasswordDescLblView->Text(), c.description ? s.Text(c.description) : "");
        EXPECT_EQ(cell.IsPasswordImageHighlighted(), c.description != 0);
        EXPECT_EQ(cell.mPasswordMatchingLblView->IsHidden(), c.mismatch == 0);
        if (c.mismatch) {
            EXPECT_EQ(cell.mPasswordMatchingLblView->Text(), s.Text(c.mismatch));
        }
        cell.saveBtnPressed();
        EXPECT_EQ(s.Requests(), c.saves ? std::vector<std::string>{"ChangePassword given"} : std::vector<std::string>{});
    }
}

// The age and display-name cells, which no row of the screen places: made from their nibs with
// their texts, the display-name choice told to the screen, the real name in its field.
// Every editing row's Save reads whole in each language ("Enregistrer", "Speichern", "Guardar"
// are wider than the nibs' 60 points): the button grows to the left, its right edge kept.
TEST(ProfileSettingsCells, SaveReadsWholeInEveryLanguage) {
    for (const std::string language : {"en", "fr", "de", "it", "es", "ja", "ko", "zh"}) {
        SCOPED_TRACE(language);
        QZTest::KappaUiServices ui(language);
        const std::string save = ui.social.sharedStringManager()->getStringWithKey(234);
        std::vector<std::shared_ptr<KAPPA_ProfileSettingsEditingCell>> cells = {
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingPrivacyCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingEmailCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingImageCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingTextCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingGenderCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingPasswordCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingFacebookCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingAutoPostingCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingAgeCell>(ui.social),
            KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingDisplayNameCell>(ui.social)};
        for (const auto& cell : cells) {
            ASSERT_NE(cell, nullptr);
            ASSERT_NE(cell->mSaveBtnView, nullptr);
            SCOPED_TRACE(cell->ClassName());
            const double right = cell->mSaveBtnView->Frame().MaxX();
            cell->viewWillAppear(false);
            EXPECT_EQ(cell->mSaveBtnView->CurrentTitle(), save);
            EXPECT_LE(ui.application.Text().SizeWithFont(save, cell->mSaveBtnView->TitleLabel().GetFont()).width,
                      cell->mSaveBtnView->Bounds().size.width);
            EXPECT_EQ(cell->mSaveBtnView->Frame().MaxX(), right);
        }
    }
}

TEST(ProfileSettingsCells, AgeAndDisplayNameCells) {
    struct Delegate final : KAPPA_ProfileSettingsEditingDelegate {
        void cellModified(KAPPA_ProfileSettingsEditingCell&) override { ++modified; }
        void saveCell(const UI::IndexPath& path) override { saved.push_back(path.row); }
        int modified = 0;
        std::vector<int> saved;
    } delegate;
    Settings s;
    UI::Keyboard keyboard(s.foundation.Notifications());

    auto age = KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingAgeCell>(s.social);
    ASSERT_NE(age, nullptr);
    ASSERT_NE(age->mTextFieldView, nullptr);
    EXPECT_EQ(age->mDateOfBirthLblView->Text(), s.Text(57));
    EXPECT_EQ(age->mSaveBtnView->CurrentTitle(), s.Text(234));
    EXPECT_FALSE(age->mIsSelectable);
    age->setMDelegate(&delegate);
    age->mIndexPath = {0, 9};
    age->saveBtnPressed();
    EXPECT_EQ(delegate.modified, 1);
    EXPECT_EQ(delegate.saved, std::vector<int>{9});

    auto name = KAPPA_TableViewCell::createCell<KAPPA_ProfileSettingsEditingDisplayNameCell>(s.social);
    ASSERT_NE(name, nullptr);
    EXPECT_EQ(name->mRealNameLblView->Text(), s.Text(216));
    EXPECT_EQ(name->mUserNameLblView->Text(), s.Text(307));
    name->setMDelegate(&delegate);
    delegate.modified = 0;
    struct Case {
        void (KAPPA_ProfileSettingsEditingDisplayNameCell::*press)();
        int32_t type;
    };
    for (const Case& c : {Case{&KAPPA_ProfileSettingsEditingDisplayNameCell::userNameBtnPressed, 1},
                          Case{&KAPPA_ProfileSettingsEditingDisplayNameCell::realNameBtnPressed, 0}}) {
        (name.get()->*c.press)();
        EXPECT_EQ(name->getDisplayNameType(), c.type);
        EXPECT_EQ(name->mRealNameBtnView->IsSelected(), c.type == 0);
        EXPECT_EQ(name->mUserNameBtnView->IsSelected(), c.type == 1);
    }
    EXPECT_EQ(delegate.modified, 2);
    // The nib's buttons reach the same choice.
    s.root.window->AddSubview(name);
    EXPECT_TRUE(UI::Tap(*name->mUserNameBtnView));
    EXPECT_EQ(name->getDisplayNameType(), 1);
    name->setRealName("Jo Fan");
    name->setUserName("jofan");
    EXPECT_EQ(name->getRealName(), "Jo Fan");
    EXPECT_EQ(name->mUserNameValueLblView->Text(), "jofan");
    ASSERT_TRUE(name->mtxfRealName->BecomeFirstResponder(keyboard));
    name->mtxfRealName->SetText("Joanna Fan");
    name->hideKeyboard(nullptr);
    EXPECT_FALSE(name->mtxfRealName->IsEditing());
    EXPECT_EQ(name->getRealName(), "Joanna Fan");
}

// The chooser's rows of five, and the social-network row's sign-in and sign-out through the broker.
TEST(ProfileSettingsCells, AvatarChooserAndSocialNetworkRow) {
    const std::pair<int32_t, double> heights[] = {{0, 55}, {5, 118}, {6, 181}, {11, 244}};
    for (const auto& [count, height] : heights)
        EXPECT_EQ(KAPPA_ProfileSettingsEditingImageCell::getNewHeight(count), height) << count;
    Settings s;
    auto gallery = std::make_shared<IdentityAvatarGallery>();
    for (int32_t id = 1; id <= 11; ++id) gallery->avatars.push_back(Avatar(id));
    s.broker.avatarGallery = gallery;
    s.screen->ViewWillAppear(false);
    auto& chooser = s.Open<KAPPA_ProfileSettingsEditingImageCell>(2);
    EXPECT_EQ(s.screen->HeightForRow(*s.screen->mMainTableView, {0, 2}), 244);
    EXPECT_EQ(chooser.Frame().size.height, 244);
    std::vector<UI::Point> origins;
    for (const auto& view : chooser.Subviews())
        if (std::string(view->ClassName()) == KAPPA_AvatarView::kClassName) origins.push_back(view->Frame().origin);
    ASSERT_EQ(origins.size(), 11u);
    EXPECT_EQ(origins[0], (UI::Point{2, 55}));
    EXPECT_EQ(origins[4], (UI::Point{2 + 4 * 64, 55}));
    EXPECT_EQ(origins[10], (UI::Point{2, 55 + 2 * 64}));

    // Signed out: both choices clear whatever the server said, and the link offers to sign in.
    s.Shown().facebookDiscoverable = 2;
    auto& facebook = s.Open<KAPPA_ProfileSettingsEditingFacebookCell>(7);
    EXPECT_FALSE(facebook.mSearchYes->IsSelected());
    EXPECT_FALSE(facebook.mSearchNo->IsSelected());
    EXPECT_EQ(facebook.mLogin->Text(), s.Text(138));
    s.Requests();
    facebook.loginBtnPressed();
    EXPECT_EQ(s.Requests(), std::vector<std::string>{"FacebookLogin offline_access"});
    s.core.mbFacebookConnected = true;
    s.Answer(67, "FacebookLogin");
    EXPECT_TRUE(facebook.mLoggedIn);
    EXPECT_EQ(facebook.mLogin->Text(), s.Text(140));
    EXPECT_TRUE(facebook.mSearchYes->IsSelected());
    EXPECT_EQ(s.screen->mTempModificationProfile->facebookDiscoverable, 2);
    facebook.loginBtnPressed();
    EXPECT_EQ(s.Requests(), std::vector<std::string>{"FacebookLogout"});
    s.Answer(69, "FacebookLogout");
    EXPECT_FALSE(facebook.mLoggedIn);
    EXPECT_EQ(facebook.mLogin->Text(), s.Text(138));
    EXPECT_EQ(facebook.getSearchable(), 0);
    // A later answer reaches a cell that no longer waits.
    s.foundation.Notifications().Post(KAPPA_DataManager::getNotificationTypeAsString(31), &s.broker,
                                      Fdn::Value(Fdn::Dictionary{}));
    EXPECT_FALSE(facebook.mLoggedIn);
}

// The avatar's picture in the row and in the chooser, from a loopback server, after the default.
TEST(ProfileSettingsCells, AvatarPictureAfterTheDefault) {
    QZTest::TempDir work, served;
    QZTest::Pictures::MakeJpeg(work, served / "pic.jpg");
    QZTest::StaticFileServer server{served.Path(), work};
    ASSERT_GT(server.Port(), 0);
    Settings s;
    s.Shown().avatar->imageUrl = server.Base() + "/pic.jpg";
    s.screen->setMMyProfile(s.screen->mMyProfile);
    s.screen->reloadData();
    auto width = [](const UI::ImageView& view) { return view.GetImage() ? view.GetImage()->Width() : 0; };
    auto* row = static_cast<KAPPA_ProfileSettingsEditImageCell*>(s.screen->mMainTableView->CellForRow({0, 2}));
    ASSERT_NE(row, nullptr);
    EXPECT_EQ(row->mIconImgView->ImageName(), "default_avatar_40x40.png");
    EXPECT_EQ(width(*row->mIconImgView), 40);
    auto& chooser = s.Open<KAPPA_ProfileSettingsEditingImageCell>(2);
    EXPECT_TRUE(s.loop.RunUntil([&] { return width(*chooser.mIconImgView) == 24; }, 10));
    s.screen->backBtnPressed();
    row = static_cast<KAPPA_ProfileSettingsEditImageCell*>(s.screen->mMainTableView->CellForRow({0, 2}));
    ASSERT_NE(row, nullptr);
    EXPECT_TRUE(s.loop.RunUntil([&] { return width(*row->mIconImgView) == 24; }, 10));
}

// Refused saves: the known failures with their own texts, any other with the generic popup; the
// shown profile and its rows keep the saved values.
TEST(ProfileSettings, RefusedSavesKeepTheShownProfile) {
    struct Case {
        int32_t row;
        std::function<void(Settings&)> edit;
        int32_t event;
        Fdn::Value data;
        std::string alert;  // "title | message" by text numbers below
        std::function<void(Settings&)> check;
    };
    Settings texts;
    const std::string generic = texts.Text(301) + " | " + texts.Text(265);
    auto error = [&](int32_t message) { return texts.Text(78) + " | " + texts.Text(message); };
    auto realName = [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingTextCell>(3).mTextFieldView->SetText("Ann Lee"); };
    auto nameKept = [](Settings& s) {
        EXPECT_EQ(s.Shown().first_name, std::optional<std::string>("Jo"));
        EXPECT_EQ(s.Value(3), "Jo Fan");
    };
    const Case cases[] = {
        {ProfileSettingsScreen::kPassword,
         NewPassword,
         195, Settings::Failure(Fdn::Value(-20017)), error(392),
         [](Settings& s) {
             EXPECT_FALSE(s.Shown().mPassword);
             EXPECT_EQ(s.Value(6), "******");
         }},
        {ProfileSettingsScreen::kRealName, realName, 244, Settings::Failure(Fdn::Value(-20086)), error(415), nameKept},
        {ProfileSettingsScreen::kRealName, realName, 244, Settings::Failure(Fdn::Value(-1)), generic, nameKept},
        {ProfileSettingsScreen::kFacebook,
         [](Settings& s) {
             s.core.mbFacebookConnected = true;
             s.Open<KAPPA_ProfileSettingsEditingFacebookCell>(7).searchNoBtnPressed();
         },
         218, Settings::Failure(Fdn::Value(-20020)), error(396),
         [](Settings& s) { EXPECT_EQ(s.Shown().facebookDiscoverable, 2); }},
        {ProfileSettingsScreen::kEmail, [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingEmailCell>(1).publicBtnPressed(); }, 226,
         Settings::Failure(Fdn::Value(-20020)), generic,
         // The broker wrote the choice into the profile as it sent; the refusal takes it back.
         [](Settings& s) { EXPECT_FALSE(s.Shown().emailDiscoverable); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Settings s;
        c.edit(s);
        s.screen->mCurrentEditingCell->saveBtnPressed();
        ASSERT_EQ(s.Loading(), s.Text(235));
        s.core.Answer(SocialEvent(c.event), s.core.mLastRequestId, c.data);
        EXPECT_EQ(s.Alert(), c.alert);
        EXPECT_EQ(s.Loading(), "none");
        // The row stays open for a correction; left, it shows the saved value.
        ASSERT_TRUE(s.screen->mCurrentEditingRow);
        s.popups.closePopupErrorMessage();
        s.screen->backBtnPressed();
        EXPECT_FALSE(s.screen->mCurrentEditingRow);
        c.check(s);
    }
}

// How far the table moves for the keyboard, by UI mode and status-bar orientation, with the
// screen placed so that the edited row's cell starts at a known point of the window. The phone's
// landscape window is not turned: there the keyboard covers the window's last 165 points.
TEST(ProfileSettings, KeyboardOffsetsByModeAndOrientation) {
    struct Case {
        int32_t mode, orientation;
        UI::Point view;  // the screen's place in the window
        int32_t row;
        double offset;
    };
    // Where the root places a screen in landscape: the table's top at y 40, the real name's row
    // from 193 to 288, the mobile's from 283 to 378 (its field from 317).
    const UI::Point landscape{80, -22};
    const Case cases[] = {
        {2, 3, {100, 44}, ProfileSettingsScreen::kMobile, 252},  // 352 less the cell's x
        {2, 3, {400, 44}, ProfileSettingsScreen::kMobile, 0},
        {2, 4, {100, 44}, ProfileSettingsScreen::kMobile, 68},   // the cell's right edge beyond 352
        {2, 4, {0, 44}, ProfileSettingsScreen::kMobile, 0},
        {2, 1, {100, 44}, ProfileSettingsScreen::kMobile, 0},
        {1, 3, landscape, ProfileSettingsScreen::kMobile, 223},   // the cell's bottom up to y 155
        {1, 3, landscape, ProfileSettingsScreen::kRealName, 133},
        {1, 3, {80, -200}, ProfileSettingsScreen::kRealName, 0},  // above the keyboard already
        {1, 4, landscape, ProfileSettingsScreen::kMobile, 262},   // the field 15 under the content's top
        {1, 4, landscape, ProfileSettingsScreen::kRealName, 172},
        {1, 1, landscape, ProfileSettingsScreen::kMobile, 0},
        {3, 3, landscape, ProfileSettingsScreen::kMobile, 223},
        {3, 1, {0, 44}, ProfileSettingsScreen::kRealName, 153},  // the cell's y in the content view
        {0, 1, {0, 44}, ProfileSettingsScreen::kRealName, 153},
        {0, 1, {0, 44}, ProfileSettingsScreen::kMobile, 165},    // at most 165
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.orientation << " at " << c.view.x << "," << c.view.y << " row "
                                        << c.row);
        Settings s(c.mode);
        QZ::Platform::SetStatusBarOrientation(c.orientation);
        s.screen->GetView()->SetFrame(UI::Rect::Make(c.view.x, c.view.y, 320, 387));
        auto& cell = s.Open<KAPPA_ProfileSettingsEditingTextCell>(c.row);
        s.screen->mMainTableView->SetContentOffset({0, 0});
        EXPECT_EQ(s.screen->keyboardOffsetFor(*cell.mTextFieldView), c.offset);
    }

    // Editing moves the table once and stops its scrolling; hiding the keyboard puts it back.
    Settings s;
    UI::Keyboard keyboard(s.foundation.Notifications());
    auto& cell = s.Open<KAPPA_ProfileSettingsEditingTextCell>(ProfileSettingsScreen::kRealName);
    UI::TableView& table = *s.screen->mMainTableView;
    table.SetContentOffset({0, 0});
    ASSERT_TRUE(cell.mTextFieldView->BecomeFirstResponder(keyboard));
    EXPECT_EQ(table.ContentOffset().y, std::min(153.0, table.ContentSize().height - table.Frame().size.height));
    EXPECT_FALSE(table.IsScrollEnabled());
    EXPECT_FALSE(s.screen->ShouldSelectRow(table, {0, 0}));
    EXPECT_FALSE(cell.mTextFieldView->IsEditing());
    EXPECT_TRUE(table.IsScrollEnabled());
    EXPECT_EQ(table.ContentOffset().y, 0);
}

// The back button leaves the edited row (undoing its change) before it leaves the screen.
TEST(ProfileSettings, BackLeavesTheRowThenTheScreen) {
    Settings s;
    auto& gender = s.Open<KAPPA_ProfileSettingsEditingGenderCell>(4);
    gender.femaleBtnPressed();
    s.screen->backBtnPressed();
    EXPECT_FALSE(s.screen->mCurrentEditingRow);
    EXPECT_EQ(gender.getGender(), 0);
    EXPECT_TRUE(s.root.calls.empty());
    EXPECT_EQ(s.Value(4), s.Text(143));
    s.screen->backBtnPressed();
    EXPECT_EQ(s.root.calls, std::vector<std::string>{"back"});
    ASSERT_EQ(s.screen->m_BackView->Subviews().size(), 1u);
}

// The table's frame by UI mode and orientation, ending where the screen stops being seen (the
// window's bottom in landscape: 342 - 62 = 280); on the tablet the column follows the content.
TEST(ProfileSettings, LayoutByModeAndOrientation) {
    struct Case {
        int32_t mode, orientation;
        double tableHeight, logged;
    };
    const Case cases[] = {{0, 1, 347, 0}, {1, 3, 280, 0}, {3, 1, 339, 339}, {3, 3, 280, 281}, {2, 1, 45 * 8 + 63, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.mode << "/" << c.orientation);
        Settings s(c.mode, c.orientation);
        EXPECT_EQ(s.screen->mMainTableView->Frame().size.height, c.tableHeight);
        if (c.mode == 2) {
            EXPECT_EQ(s.screen->mContentView->Frame().size.height, c.tableHeight);
            EXPECT_EQ(s.screen->GetView()->Frame().size.height, 62 + c.tableHeight);
        }
        if (c.mode == 3) {
            const std::string line = "| KAPPA_ProfileSettingsViewController - mMainTableView.frame = (0.00, 0.00) (320.00, " +
                                     std::to_string(int(c.logged)) + ".00)";
            EXPECT_NE(std::find(s.core.mLog.begin(), s.core.mLog.end(), line), s.core.mLog.end()) << line;
        }
    }
}

// Cancelling the loading popup abandons the save: the row stays open, a late answer is not taken
// and the shown profile keeps its saved values.
TEST(ProfileSettings, CancelledSaveLeavesTheRowOpen) {
    Settings s;
    s.Open<KAPPA_ProfileSettingsEditingPrivacyCell>(0).privateBtnPressed();
    s.Requests();
    s.screen->mCurrentEditingCell->saveBtnPressed();
    const int32_t first = s.core.IdOf("SetProfileVisibility"), second = s.core.IdOf("ChangeEmailOptinStatus");
    s.popups.mPopupMessageViewController()->cancelPressed();
    EXPECT_EQ(s.Loading(), "none");
    EXPECT_EQ(s.Requests(), (std::vector<std::string>{"SetProfileVisibility 1", "ChangeEmailOptinStatus 1",
                                                      "cancel " + std::to_string(first), "cancel " + std::to_string(second)}));
    s.core.Answer(SocialEvent(257), first);
    s.core.Answer(SocialEvent(227), second);
    EXPECT_TRUE(s.screen->mCurrentEditingRow);
    // Only the wait stopped: the save may still be made.
    EXPECT_EQ(s.Alert(), s.Text(420) + " | " + s.Text(424));
    EXPECT_EQ(s.Shown().getPrivacy(), 0);
}

// A save that failed may still have been made by the server: the next Edit reads the profile
// from the server first (behind "Loading..."), and opens the row with the server's value; while
// the server stays silent the row stays closed and the values stay unknown.
TEST(ProfileSettings, AFailedSaveIsReadFromTheServerBeforeTheNextRowOpens) {
    Settings s;
    s.Open<KAPPA_ProfileSettingsEditingPrivacyCell>(0).privateBtnPressed();
    s.screen->mCurrentEditingCell->saveBtnPressed();
    s.core.Answer(SocialEvent(258), s.core.IdOf("SetProfileVisibility"), Settings::Failure(Fdn::Value(-1)));
    s.core.Answer(SocialEvent(227), s.core.IdOf("ChangeEmailOptinStatus"));
    s.popups.closePopupErrorMessage();
    EXPECT_EQ(s.Shown().getPrivacy(), 0);
    const auto pressEdit = [&] {
        UI::TableView& table = *s.screen->mMainTableView;
        table.ScrollToRow({0, 0});
        auto* plain = dynamic_cast<KAPPA_ProfileSettingsEditCell*>(table.CellForRow({0, 0}));
        ASSERT_TRUE(plain && plain->mEditBtnView);
        plain->mEditBtnView->SendActions(UI::ControlEvent::kTouchUpInside);
    };
    // The profile's requests answered: by the server (Private), or ended by its silence; the
    // others as failures, which leave those values as they were.
    const auto answerProfile = [&](bool silent) {
        if (silent) {
            s.core.Answer(SocialEvent(36), s.core.IdOf("GetProfilePrivacy"));
            s.Answer(242, "GetUserProfile");
        } else {
            Fdn::Dictionary visibility;
            visibility.Set("privacySetting", "1");
            s.Answer(179, "GetProfilePrivacy", Fdn::Value(std::move(visibility)));
            auto user = std::make_shared<SocialUser>();
            auto record = std::make_shared<IdentityUserProfile>();
            record->first_name = std::string("Jo");
            user->setProfile(record);
            Fdn::Dictionary info;
            info.Set("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(user)}));
            s.Answer(241, "GetUserProfile", Fdn::Value(std::move(info)));
        }
        for (const auto& [event, request] : std::vector<std::pair<int32_t, std::string>>{
                 {176, "GetGamesOwned"}, {220, "GetDefaultAvatarGallery"}, {174, "GetEmailOptinStatus"},
                 {216, "GetFacebookOptinStatus"}, {286, "GetPostStoryPrivacySettings"}})
            s.Answer(event, request);
    };
    s.Requests();

    // The refused row stays open; leaving it reads the server, which stays silent: its time-out
    // is told by the server-error popup, and the values stay unknown.
    ASSERT_TRUE(s.screen->mCurrentEditingRow);
    s.screen->backBtnPressed();
    EXPECT_EQ(s.Loading(), s.Text(136));
    EXPECT_FALSE(s.screen->mCurrentEditingRow);
    answerProfile(true);
    s.Requests();
    // The next Edit reads the server first.
    pressEdit();
    EXPECT_EQ(s.Loading(), s.Text(136));
    EXPECT_FALSE(s.screen->mCurrentEditingRow);
    const auto asked = s.Requests();
    EXPECT_NE(std::find(asked.begin(), asked.end(), "GetProfilePrivacy"), asked.end());
    answerProfile(true);
    EXPECT_EQ(s.Loading(), "none");
    EXPECT_FALSE(s.screen->mCurrentEditingRow);

    // Answered: the row opens on the server's value, Private, which the server had made.
    pressEdit();
    EXPECT_EQ(s.Loading(), s.Text(136));
    answerProfile(false);
    EXPECT_EQ(s.Loading(), "none");
    ASSERT_TRUE(s.screen->mCurrentEditingRow);
    EXPECT_EQ(s.screen->mCurrentEditingRow->row, 0);
    auto* privacy = dynamic_cast<KAPPA_ProfileSettingsEditingPrivacyCell*>(s.screen->mCurrentEditingCell.get());
    ASSERT_NE(privacy, nullptr);
    EXPECT_EQ(privacy->getPrivacy(), 2);
    EXPECT_EQ(s.Shown().getPrivacy(), 2);

    // Known again: the next Edit opens at once.
    s.screen->backBtnPressed();
    s.Requests();
    pressEdit();
    EXPECT_EQ(s.Loading(), "none");
    EXPECT_TRUE(s.screen->mCurrentEditingRow);
    EXPECT_TRUE(s.Requests().empty());
}

// A save sent and never answered (ended by the time-out, event 36) may have been made: the page
// says its outcome is not known (a password the server cannot show is named), never "Cannot
// connect" nor the generic error; the row stays open with what was typed for another try, the
// shown profile keeps its saved value, and leaving the row reads the server's values.
TEST(ProfileSettings, ASaveWithoutAnAnswerSaysItsOutcomeIsNotKnownAndKeepsWhatWasTyped) {
    struct Case {
        int32_t row;
        std::function<void(Settings&)> edit;
        std::vector<std::string> requests;
        int32_t message;
        std::function<void(Settings&)> check;
    };
    const Case cases[] = {
        {ProfileSettingsScreen::kMobile,
         [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingTextCell>(5).mTextFieldView->SetText("0123456789"); },
         {"ChangeUserProfile"}, 421,
         [](Settings& s) {
             auto* field = dynamic_cast<KAPPA_ProfileSettingsEditingTextCell*>(s.screen->mCurrentEditingCell.get());
             ASSERT_NE(field, nullptr);
             EXPECT_EQ(field->getValue(), "(012) 345-6789");
             EXPECT_EQ(s.Shown().mobileNumber, std::optional<std::string>("555"));
         }},
        {ProfileSettingsScreen::kPassword, NewPassword, {"ChangePassword"}, 423,
         [](Settings& s) {
             // The typed password went with the request and is kept nowhere.
             auto* cell = dynamic_cast<KAPPA_ProfileSettingsEditingPasswordCell*>(s.screen->mCurrentEditingCell.get());
             ASSERT_NE(cell, nullptr);
             EXPECT_EQ(cell->passwordText(), "");
             EXPECT_FALSE(s.screen->mTempModificationProfile->mPassword);
         }},
        {ProfileSettingsScreen::kPrivacy,
         [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingPrivacyCell>(0).privateBtnPressed(); },
         // Its second request answered: the part made is named.
         {"SetProfileVisibility", "ChangeEmailOptinStatus"}, 426,
         PrivateChoiceKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        Settings s;
        c.edit(s);
        s.Requests();
        s.screen->mCurrentEditingCell->saveBtnPressed();
        // Every request of the save went out; the first ends by its time-out, any other is answered.
        const std::vector<std::string> sent = s.Requests();
        ASSERT_EQ(sent.size(), c.requests.size());
        for (size_t i = 0; i < sent.size(); ++i) {
            EXPECT_EQ(sent[i].rfind(c.requests[i], 0), 0u) << sent[i];
            if (i == 0) s.core.Answer(SocialEvent(36), s.core.IdOf(c.requests[i]));
            else s.Answer(227, c.requests[i]);
        }
        EXPECT_EQ(s.Loading(), "none");
        EXPECT_EQ(s.Alert(), s.Text(420) + " | " + s.Text(c.message));
        EXPECT_EQ(s.popups.ErrorCount(), 1u);
        ASSERT_TRUE(s.screen->mCurrentEditingRow);
        EXPECT_EQ(s.screen->mCurrentEditingRow->row, c.row);
        c.check(s);
        // Left, the row's page reads the server's values.
        s.popups.closePopupErrorMessage();
        s.screen->backBtnPressed();
        EXPECT_FALSE(s.screen->mCurrentEditingRow);
        EXPECT_EQ(s.Loading(), s.Text(136));
        const auto asked = s.Requests();
        EXPECT_NE(std::find(asked.begin(), asked.end(), "GetProfilePrivacy"), asked.end());
    }
}

// A save the server refused (or that never left the program) was not made: the generic error says
// so, never "No answer" nor that a password "may have been changed"; the row stays open with what
// was typed (a password excepted: it went with the request) for another Save, which sends it again.
TEST(ProfileSettings, ARefusedSaveSaysItWasNotMadeAndOffersItAgain) {
    struct Case {
        int32_t row;
        std::function<void(Settings&)> edit;
        const char* request;
        const char* end;
        std::function<void(Settings&)> check;
    };
    const auto mobileKept = [](Settings& s) {
        auto* field = dynamic_cast<KAPPA_ProfileSettingsEditingTextCell*>(s.screen->mCurrentEditingCell.get());
        ASSERT_NE(field, nullptr);
        EXPECT_EQ(field->getValue(), "(012) 345-6789");
        EXPECT_EQ(s.Shown().mobileNumber, std::optional<std::string>("555"));
    };
    const Case cases[] = {
        {ProfileSettingsScreen::kMobile,
         [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingTextCell>(5).mTextFieldView->SetText("0123456789"); },
         "ChangeUserProfile", KAPPA_DataManager::kRefusedKey, mobileKept},
        {ProfileSettingsScreen::kMobile,
         [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingTextCell>(5).mTextFieldView->SetText("0123456789"); },
         "ChangeUserProfile", KAPPA_DataManager::kNotSentKey, mobileKept},
        {ProfileSettingsScreen::kPassword, NewPassword, "ChangePassword", KAPPA_DataManager::kRefusedKey,
         [](Settings& s) { EXPECT_FALSE(s.screen->mTempModificationProfile->mPassword); }},
        {ProfileSettingsScreen::kPrivacy,
         [](Settings& s) { s.Open<KAPPA_ProfileSettingsEditingPrivacyCell>(0).privateBtnPressed(); }, "SetProfileVisibility",
         KAPPA_DataManager::kRefusedKey,
         PrivateChoiceKept},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.row) + " " + c.end);
        Settings s;
        c.edit(s);
        s.Requests();
        s.screen->mCurrentEditingCell->saveBtnPressed();
        ASSERT_FALSE(s.Requests().empty());
        // The data layer's word for the save: failed, and how.
        Fdn::Dictionary userInfo;
        userInfo.Set("saveProfileSettings:values:", Fdn::Value(Fdn::Array{Fdn::Value(-1)}));
        userInfo.Set(c.end, Fdn::Value(true));
        s.foundation.Notifications().Post(KAPPA_DataManager::getNotificationTypeAsString(17), &s.broker,
                                          Fdn::Value(std::move(userInfo)));
        EXPECT_EQ(s.Loading(), "none");
        EXPECT_EQ(s.Alert(), s.Text(301) + " | " + s.Text(265));
        EXPECT_EQ(s.popups.ErrorCount(), 1u);
        ASSERT_TRUE(s.screen->mCurrentEditingRow);
        EXPECT_EQ(s.screen->mCurrentEditingRow->row, c.row);
        c.check(s);
        s.popups.closePopupErrorMessage();
        if (auto* password = dynamic_cast<KAPPA_ProfileSettingsEditingPasswordCell*>(s.screen->mCurrentEditingCell.get())) {
            password->mPasswordTxtFieldView->SetText("secret12");
            password->mConfirmPasswordTxtFieldView->SetText("secret12");
            password->checkPasswordValidity();
        }
        s.screen->mCurrentEditingCell->saveBtnPressed();
        const auto again = s.Requests();
        ASSERT_FALSE(again.empty());
        EXPECT_EQ(again.front().rfind(c.request, 0), 0u) << again.front();
    }
}

// Cancel on a password's save: the words say which password to sign in with, not only that the
// change may still be made.
TEST(ProfileSettings, CancelOnAPasswordSaveSaysWhichPasswordToTry) {
    Settings s;
    NewPassword(s);
    s.Requests();
    s.screen->mCurrentEditingCell->saveBtnPressed();
    s.popups.mPopupMessageViewController()->cancelPressed();
    EXPECT_EQ(s.Alert(), s.Text(420) + " | " + s.Text(423));
}

// The privacy save is two requests: when one is made and the other refused or unanswered, the
// popup says which part was made (an error for a refusal, "No answer" for a time-out), the row
// stays open with the choice for a Save that sends both again, and leaving it reads the server.
TEST(ProfileSettings, APrivacySaveMadeInPartSaysWhichPartWasMade) {
    struct Case {
        const char* name;
        bool visibilityMade;
        bool otherUnanswered;
        int32_t title, message;
    };
    const Case cases[] = {
        {"e-mail refused", true, false, 78, 425},
        {"e-mail unanswered", true, true, 420, 425},
        {"visibility refused", false, false, 78, 426},
        {"visibility unanswered", false, true, 420, 426},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Settings s;
        s.Open<KAPPA_ProfileSettingsEditingPrivacyCell>(0).privateBtnPressed();
        s.screen->mCurrentEditingCell->saveBtnPressed();
        const std::string made = c.visibilityMade ? "SetProfileVisibility" : "ChangeEmailOptinStatus";
        const std::string other = c.visibilityMade ? "ChangeEmailOptinStatus" : "SetProfileVisibility";
        s.Answer(c.visibilityMade ? 257 : 227, made);
        if (c.otherUnanswered) s.core.Answer(SocialEvent(36), s.core.IdOf(other));
        else s.core.Answer(SocialEvent(c.visibilityMade ? 228 : 258), s.core.IdOf(other), Settings::Failure(Fdn::Value(-1)));
        EXPECT_EQ(s.Loading(), "none");
        EXPECT_EQ(s.Alert(), s.Text(c.title) + " | " + s.Text(c.message));
        EXPECT_EQ(s.popups.ErrorCount(), 1u);
        ASSERT_TRUE(s.screen->mCurrentEditingRow);
        EXPECT_EQ(s.Shown().getPrivacy(), 0);
        // Save again: both requests go out again.
        s.popups.closePopupErrorMessage();
        s.Requests();
        s.screen->mCurrentEditingCell->saveBtnPressed();
        const auto again = s.Requests();
        ASSERT_EQ(again.size(), 2u);
        EXPECT_EQ(again[0].rfind("SetProfileVisibility", 0), 0u);
        EXPECT_EQ(again[1].rfind("ChangeEmailOptinStatus", 0), 0u);
    }
}

// The screen with the password row open and a too-short password typed: its tree against the
// golden file, and drawn, with probes on the row.
TEST(ProfileSettings, PasswordRowGoldenAndRendered) {
    Settings s;
    UI::Keyboard keyboard(s.foundation.Notifications());
    auto& cell = s.Open<KAPPA_ProfileSettingsEditingPasswordCell>(6);
    ASSERT_TRUE(cell.mPasswordTxtFieldView->BecomeFirstResponder(keyboard));
    cell.mPasswordTxtFieldView->TypeText("abc");
    cell.mPasswordTxtFieldView->ResignFirstResponder();
    QZTest::ExpectGoldenTree(*s.root.window, "profile_settings_password");
    QZTest::RenderedWindow png(s.application.Text(), *s.root.window, "profile_settings_password");
    auto probe = [&](const UI::View& view, std::vector<int> rgb, double dx = 0.5, double dy = 0.5) {
        const UI::Point at = view.ConvertTo({view.Bounds().size.width * dx, view.Bounds().size.height * dy}, nullptr);
        png.Probe(int(at.x), int(at.y), std::move(rgb));
    };
    probe(*cell.mPasswordTxtFieldView, {0xff, 0xff, 0xff}, 0.9);
    probe(*cell.mConfirmPasswordTxtFieldView, {0xff, 0xff, 0xff}, 0.9);
    probe(*cell.mPasswordValidImgView, {0xc0, 0x39, 0x2b});  // highlighted: invalid
    probe(*cell.mSaveBtnView, {0x24, 0x71, 0xa3}, 0.05, 0.2);
    probe(cell, {0xee, 0xf3, 0xf5}, 0.99, 0.5);  // the editing row's background
}

// The News posts row's boxes: an empty one shows where it is on the light row (its edge reads at
// 3:1 or better against the row, as a control must), a ticked one too, and the frame takes no tap
// from its box.
TEST(ProfileSettings, TheNewsPostsBoxesShowWhetherTickedOrNot) {
    Settings s;
    auto& cell = s.Open<KAPPA_ProfileSettingsEditingAutoPostingCell>(ProfileSettingsScreen::kNewsPosting);
    cell.scoresBtnPressed();
    ASSERT_TRUE(cell.mButScores->IsSelected() != cell.mButGamesPlayed->IsSelected());
    UI::Renderer renderer(s.application.Text());
    ASSERT_TRUE(renderer.Render(*s.root.window));
    if (const char* folder = std::getenv("QZ_PNG_DIR")) renderer.WritePng(std::string(folder) + "/settings-news-posts.png");
    const auto rgb = [&](UI::Point at) {
        const std::vector<uint8_t> p = renderer.PixelAt(int(at.x), int(at.y));
        return std::vector<double>{p[0] / 255.0, p[1] / 255.0, p[2] / 255.0};
    };
    const std::vector<double> row = rgb(cell.ConvertTo({cell.Bounds().size.width - 2, cell.Bounds().MidY()}, nullptr));
    for (const auto& box : {cell.mButScores, cell.mButAchievements, cell.mButGamesPlayed}) {
        SCOPED_TRACE(box->OutletName());
        // Just outside the box's left edge, at its middle: its frame.
        const UI::Point edge = box->ConvertTo({-0.5, box->Bounds().MidY()}, nullptr);
        EXPECT_GE(QZTest::ContrastRatio(rgb(edge), row), 3.0);
        UI::Window* window = cell.GetWindow();
        ASSERT_NE(window, nullptr);
        const UI::Point middle = box->ConvertTo({box->Bounds().MidX(), box->Bounds().MidY()}, nullptr);
        EXPECT_EQ(window->HitTest(middle), box.get());
    }
    // One frame per box.
    int frames = 0;
    for (const auto& view : cell.mButScores->Superview()->Subviews()) frames += view->OutletName() == "boxFrame";
    EXPECT_EQ(frames, 3);
}

}  // namespace
