// The account flow's later screens over the scriptable core: the registration form (rules,
// answers and layout), account setup and password recovery.
#include "social/ui/RegistrationViewController.h"

#include <gtest/gtest.h>

#include <optional>

#include "social/core/IdentityRecords.h"
#include "social/ui/RecoverPasswordViewController.h"
#include "social/ui/SetupAccountViewController.h"
#include "tests/social/support/KappaScreenCheck.h"
#include "tests/social/support/RegistrationFlowFixture.h"

namespace {

using namespace QZTest::RegistrationFlowTypes;

// 2028-02-29 12:00 UTC, a day that thirteen years earlier did not exist.
constexpr double kToday = 1835438400;

std::shared_ptr<OptionalRegistrationField> Optional(int32_t type, const char* label, const char* hint) {
    auto field = std::make_shared<OptionalRegistrationField>();
    field->m_fieldType = type;
    field->m_label = std::string(label);
    field->m_textMsg = std::string(hint);
    return field;
}

struct Form : Flow {
    Form() { loop.UseVirtualClock(kToday); }
    // The form for this address, the silent terms fetch answered.
    RegistrationViewController& Open(const std::string& email = "fan@example.com", bool terms = true) {
        Fdn::Dictionary parameters;
        parameters.Set("email", Fdn::Value(email));
        flow->gotoScreen(kRegForm, parameters);
        auto* form = Sub<RegistrationViewController>();
        EXPECT_NE(form, nullptr);
        if (terms)
            Answer(198, "GetDocument tos",
                   Data({{"content", Fdn::Value("<p>terms</p>")}, {"version", Fdn::Value("webterms/us/en/3")}}));
        return *form;
    }
    // A form that passes every local check.
    void Fill(RegistrationViewController& form, const std::string& age = "30") {
        form.m_txfUsername->SetText("fanatic");
        form.m_txfPassword->SetText("secret1");
        form.m_txfPasswordVerify->SetText("secret1");
        form.m_txfDateofBirth->SetText(age);
        if (!form.tosOn) form.tosClicked();
    }
    void Optionals(const std::vector<std::shared_ptr<OptionalRegistrationField>>& fields) {
        Fdn::Array entries;
        for (const auto& field : fields) entries.emplace_back(field);
        Answer(235, "GetOptionalRegistrationFields", Data({{"optionalRegistrationFieldsData", Fdn::Value(entries)}}));
    }
    std::vector<std::string> Lines(const char* prefix) {
        std::vector<std::string> out;
        for (const std::string& line : core.mRequests)
            if (line.rfind(prefix, 0) == 0) out.push_back(line);
        return out;
    }
};

TEST(RegistrationForm, SubmissionChecks) {
    Form f;
    RegistrationViewController& form = f.Open();
    EXPECT_TRUE(form.m_txfPassword->IsSecureTextEntry());
    EXPECT_TRUE(form.m_txfPasswordVerify->IsSecureTextEntry());
    struct Case {
        const char* age;
        const char* username;
        const char* confirmation;
        bool terms;
        std::string alert;
        std::vector<std::string> reasons;
        const char* ageAfter;
    };
    const Case cases[] = {
        {"12", "fanatic", "secret1", true, f.Text(406), {"Invalid DOB"}, "12"},
        {"", "fanatic", "secret1", true, f.Text(388), {"Invalid DOB"}, ""},
        {"1a", "fanatic", "secret1", true, f.Text(388), {"Invalid DOB"}, ""},
        {"30", "fanatic", "other12", true, f.Text(275), {"Invalid Password"}, "30"},
        {"30", "fanatic", "secret1", false, f.Text(329), {"TOS not accepted"}, "30"},
        {"30", "", "secret1", true, f.Text(194), {"Invalid User ID"}, "30"},
        {"30", "abcdefghijklm", "secret1", true, f.Text(312), {"Invalid User ID"}, "30"},
        {"30", "fan atic", "secret1", true, f.Text(409), {"Invalid User ID"}, "30"},
        {"", "fanatic", "other12", true, f.Text(372), {"Invalid DOB", "Invalid Password"}, ""},
    };
    for (const Case& c : cases) {
        f.Fill(form, c.age);
        form.m_txfUsername->SetText(c.username);
        form.m_txfPasswordVerify->SetText(c.confirmation);
        if (!c.terms) form.tosClicked();
        f.core.mRequests.clear();
        f.TakeTracking();
        form.actionSignIn();
        EXPECT_EQ(f.Alert(), f.Text(78) + " | " + c.alert) << c.age << "/" << c.username;
        std::vector<std::string> expected;
        for (const std::string& reason : c.reasons) expected.push_back("track 80036 15=" + reason + " 15=Game");
        EXPECT_EQ(f.TakeTracking(), expected) << c.age << "/" << c.username;
        EXPECT_EQ(form.m_txfDateofBirth->Text(), c.ageAfter);
        EXPECT_TRUE(f.Lines("RegisterKappaUser").empty());
        f.flow->ErrorPopup()->button1Pressed();
    }
    // Two failing password checks record their reason once.
    f.Fill(form);
    form.m_txfPassword->SetText("a b");
    form.m_txfPasswordVerify->SetText("a c");
    f.TakeTracking();
    form.actionSignIn();
    EXPECT_EQ(f.TakeTracking(), std::vector<std::string>{"track 80036 15=Invalid Password 15=Game"});
    f.flow->ErrorPopup()->button1Pressed();

    // A 13-character server suggestion passes; "13" is old enough: 29 February 2015 does not
    // exist, so thirteen years back is the 28th, and the birth date the day before.
    f.Fill(form, "13");
    f.Answer(187, "IsUsernameAvailable",
             Data({{"available", Fdn::Value(false)}, {"suggestedUsernames", Fdn::Value(Fdn::Array{Fdn::Value("abcdefghijklm")})}}));
    form.m_txfUsername->SetText("abcdefghijklm");
    form.actionSignIn();
    EXPECT_EQ(f.flow->ErrorPopup(), nullptr) << f.Alert();
    EXPECT_EQ(f.Lines("RegisterKappaUser"),
              std::vector<std::string>{
                  "RegisterKappaUser abcdefghijklm fan@example.com password(7) 2015-02-27 webterms/us/en/3 ACTIVE 0 0"});
    EXPECT_EQ(f.Loading(), f.Text(219));
    // Both passwords stay while the answer is out, and are wiped once the account exists.
    EXPECT_EQ(form.m_txfPassword->Text(), "secret1");
    f.Answer(248, "RegisterKappaUser", Data({{"encryptedToken", Fdn::Value("t")}}));
    EXPECT_EQ(form.m_txfPassword->Text(), "");
    EXPECT_EQ(form.m_txfPasswordVerify->Text(), "");
}

TEST(RegistrationForm, RegistersOnlyWithATermsVersion) {
    Form f;
    RegistrationViewController& form = f.Open("fan@example.com", false);
    f.Fill(form);
    form.actionSignIn();
    // The silent fetch is still out: the registration waits for it.
    EXPECT_TRUE(f.Lines("RegisterKappaUser").empty());
    EXPECT_EQ(f.Loading(), f.Text(219));
    f.Answer(198, "GetDocument tos",
             Data({{"content", Fdn::Value("<p>terms</p>")}, {"version", Fdn::Value("termsandconditions/gb/en")}}));
    ASSERT_EQ(f.Lines("RegisterKappaUser").size(), 1u);
    EXPECT_NE(f.Lines("RegisterKappaUser")[0].find(" termsandconditions/gb/en ACTIVE"), std::string::npos);
    EXPECT_EQ(form.m_TOSCountry, "gb");
    EXPECT_EQ(form.m_TOSLanguage, "en");

    // A failed silent fetch shows the network alert, and is made again at submission.
    Form g;
    RegistrationViewController& other = g.Open("fan@example.com", false);
    g.Answer(197, "GetDocument tos");
    ASSERT_NE(g.flow->ErrorPopup(), nullptr);
    EXPECT_TRUE(g.flow->networkError);
    g.flow->ErrorPopup()->button1Pressed();
    g.flow->networkError = false;
    g.Fill(other);
    g.core.mRequests.clear();
    other.actionSignIn();
    EXPECT_EQ(g.core.mRequests, std::vector<std::string>{"GetDocument tos"});
    g.Answer(197, "GetDocument tos");
    EXPECT_TRUE(g.flow->networkError);
    EXPECT_TRUE(g.Lines("RegisterKappaUser").empty());
}

TEST(RegistrationForm, UserNameChecksAndSuggestions) {
    Form f;
    // "fa!n" keeps its three valid characters, padded with "0".
    RegistrationViewController& form = f.Open("fa!n@example.com");
    EXPECT_EQ(f.Lines("IsUsernameAvailable"), std::vector<std::string>{"IsUsernameAvailable fan0"});
    f.Answer(187, "IsUsernameAvailable", Data({{"available", Fdn::Value(true)}}));
    EXPECT_EQ(form.m_txfUsername->Text(), "fan0");
    EXPECT_EQ(form.m_imvUsernameOk->ImageName(), "confirm_verify.png");
    EXPECT_EQ(form.m_lblUsernameOk->Text(), f.Text(369));
    EXPECT_EQ(form.mUsernameAvailable, RegistrationViewController::kAvailable);

    // An answer for an older check is ignored.
    form.callIsUsernameAvailable("first");
    const int32_t older = f.core.IdOf("IsUsernameAvailable first");
    form.callIsUsernameAvailable("second");
    f.core.Answer(SocialEvent(187), older, Data({{"available", Fdn::Value(false)}}));
    EXPECT_EQ(form.mUsernameAvailable, RegistrationViewController::kAvailable);

    // Typed names: the local rules, then the server's suggestions in the message.
    form.m_txfUsername->SetText("abc");
    form.actionUsernameEditDidFinish();
    EXPECT_EQ(form.m_lblUsernameOk->Text(), f.Text(312));
    EXPECT_EQ(form.m_imvUsernameOk->ImageName(), "error.png");
    form.m_txfUsername->SetText("ab!cd");
    form.actionUsernameEditDidFinish();
    EXPECT_EQ(form.m_lblUsernameOk->Text(), f.Text(409));
    form.m_txfUsername->SetText("taken");
    form.actionUsernameEditDidFinish();
    f.Answer(187, "IsUsernameAvailable taken",
             Data({{"available", Fdn::Value(false)},
                   {"suggestedUsernames", Fdn::Value(Fdn::Array{Fdn::Value("a1"), Fdn::Value("b2"), Fdn::Value("c3")})}}));
    EXPECT_EQ(form.m_lblUsernameOk->Text(), f.Text(298) + " a1, b2, c3");
    EXPECT_EQ(form.m_lblUsernameOk->TextColor(), (UI::Color{1, 0.5, 0.5, 1}));  // the error red that reads on the form
    EXPECT_EQ(form.mUsernameAvailable, RegistrationViewController::kNotAvailable);
    EXPECT_TRUE(form.isUsernameInSuggestions("b2"));

    // Length limits while typing; the age takes two digits at most.
    const std::pair<UI::TextField*, std::vector<std::tuple<std::string, size_t, std::string, bool>>> typing[] = {
        {form.m_txfUsername.get(),
         {{std::string(16, 'u'), 0, "x", false}, {std::string(16, 'u'), 1, "xy", true}, {std::string(15, 'u'), 0, "x", true},
          {std::string(16, 'u'), 0, "\n", true}}},
        {form.m_txfPassword.get(), {{std::string(16, 'p'), 0, "x", false}, {std::string(16, 'p'), 0, "\n", true}}},
        {form.m_txfDateofBirth.get(),
         {{"1", 0, "2", true}, {"12", 0, "3", false}, {"1", 0, "a", false}, {"12", 1, "", true}, {"", 0, "", true}}},
    };
    for (const auto& [field, rows] : typing)
        for (const auto& [text, length, typed, allowed] : rows) {
            field->SetText(text);
            EXPECT_EQ(form.ShouldChangeCharacters(*field, text.size() - std::min(text.size(), length), length, typed), allowed)
                << text << "+" << typed;
        }

    EXPECT_EQ(RegistrationViewController::filterStringToValidCharacters(std::string("a-b_c!é1 ")), "a-b_cé1");
    EXPECT_EQ(form.makeLocalValidUsernameSuggestion("abcdefghijklmnop"), "abcdefghijkl");
}

TEST(RegistrationForm, OptInPasswordRulesAndServerErrors) {
    EXPECT_TRUE(IsDefaultOptInCountry(std::string("gb")));
    EXPECT_TRUE(IsDefaultOptInCountry(std::string("GB")));
    EXPECT_FALSE(IsDefaultOptInCountry(std::string("DE")));
    EXPECT_FALSE(IsDefaultOptInCountry(std::nullopt));
    std::string first = "x", last = "y";
    EXPECT_EQ(SplitRealName(std::nullopt, first, last), 0);
    EXPECT_EQ(first + "/" + last, "x/y");
    EXPECT_EQ(SplitRealName(std::string("  Ann Mary Lee \n"), first, last), 1);
    EXPECT_EQ(first + "/" + last, "Ann/Mary Lee");

    Form f;
    RegistrationViewController& form = f.Open();
    // No cached country: the device's, until the user touches the box.
    EXPECT_EQ(f.Lines("GetGeolocation").size(), 1u);
    f.Answer(283, "GetGeolocation", Fdn::Value("gb"));
    EXPECT_TRUE(form.optInOn);
    form.optInClicked();
    form.optInClicked();
    f.Answer(283, "GetGeolocation", Fdn::Value("DE"));
    EXPECT_TRUE(form.optInOn);

    // The password and its confirmation check each other once.
    form.m_txfPassword->SetText("secret1");
    form.m_txfPasswordVerify->SetText("secret2");
    form.actionPasswordEditDidFinish();
    EXPECT_EQ(form.m_lblPasswordInfo->Text(), "");
    EXPECT_EQ(form.m_lblConfirmError->Text(), f.Text(275));
    form.m_txfPassword->SetText("se cret");
    form.m_txfPasswordVerify->SetText("se cret");
    form.actionPasswordConfirmEditDidFinish();
    EXPECT_EQ(form.m_lblPasswordInfo->Text(), f.Text(282));
    EXPECT_EQ(form.m_lblConfirmError->Text(), f.Text(392));

    // Refusals by code; an unknown one is the network alert with an empty reason.
    const std::tuple<int32_t, std::string, const char*> refusals[] = {
        {-20090, f.Text(78) + " | " + f.Text(417), "Too many attempts"},
        {-20056, f.Text(78) + " | " + f.Text(287), ""},
        {-20051, f.Text(78) + " | " + f.Text(312), "Invalid User ID"},
        {-20057, f.Text(78) + " | " + f.Text(286), ""},
    };
    for (const auto& [code, alert, reason] : refusals) {
        f.Fill(form);
        form.actionSignIn();
        f.TakeTracking();
        f.Answer(247, "RegisterKappaUser", Data({{"errorCode", Fdn::Value(std::to_string(code))}}));
        EXPECT_EQ(f.Loading(), "none");
        // A refusal keeps what the user typed: he need not type the passwords again.
        EXPECT_EQ(form.m_txfPassword->Text(), "secret1");
        EXPECT_EQ(form.m_txfPasswordVerify->Text(), "secret1");
        EXPECT_EQ(f.Alert(), alert) << code;
        const auto tracking = f.TakeTracking();
        ASSERT_FALSE(tracking.empty());
        EXPECT_EQ(tracking.front(), "track 80036 15=" + std::string(reason) + " 15=Game");
        EXPECT_EQ(f.flow->networkError, code == -20057);
        f.flow->ErrorPopup()->button1Pressed();
    }
}

// A registration the server answered is told by what it did: refused (by status or an unknown
// code), no account was made, with the server's words where it sent some; unanswered (a 5xx, a
// time-out), the account may have been made; only one that never left says "Cannot connect".
// Through the refusal event and through the server error event alike.
TEST(RegistrationForm, ARegistrationsFailureSaysWhatBecameOfTheAccount) {
    using QZ::Social::RequestEnd;
    struct Case {
        const char* name;
        RequestEnd end;
        std::optional<std::string> words;
        bool viaServerError;
        bool networkError;
    };
    const Case cases[] = {
        {"refused with words", RequestEnd::kRefused, "This name is reserved", false, false},
        {"refused with words, server error", RequestEnd::kRefused, "This name is reserved", true, false},
        {"refused without words", RequestEnd::kRefused, std::nullopt, false, false},
        {"no answer", RequestEnd::kNoAnswer, std::nullopt, false, false},
        {"no answer, server error", RequestEnd::kNoAnswer, std::nullopt, true, false},
        {"never sent", RequestEnd::kNotSent, std::nullopt, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Form f;
        RegistrationViewController& form = f.Open();
        f.Fill(form);
        form.actionSignIn();
        const int32_t id = f.core.IdOf("RegisterKappaUser");
        ASSERT_GE(id, 0);
        f.core.mRequestEnds[id] = c.end;
        if (c.words) f.core.mErrorMessages[id] = *c.words;
        if (c.viaServerError) f.Answer(36, "RegisterKappaUser");
        else f.Answer(247, "RegisterKappaUser", Data({{"errorCode", Fdn::Value("-20999")}}));
        EXPECT_EQ(f.Loading(), "none");
        std::string told = f.Text(286);
        if (c.end == RequestEnd::kRefused) told = f.Text(429) + (c.words ? "\n" + *c.words : "");
        if (c.end == RequestEnd::kNoAnswer) told = f.Text(430);
        EXPECT_EQ(f.Alert(), f.Text(78) + " | " + told);
        EXPECT_EQ(f.flow->networkError, c.networkError);
        // What was typed stays for another try.
        EXPECT_EQ(form.m_txfPassword->Text(), "secret1");
        EXPECT_TRUE(f.core.mErrorMessages.empty());
    }
}

TEST(RegistrationForm, OptionalFieldsLayoutAndProfile) {
    Form f;
    RegistrationViewController& form = f.Open();
    const double passwordTop = form.m_txfPassword->Frame().origin.y;
    const double signUpTop = form.m_btnSignUp->Frame().origin.y;
    f.Answer(236, "GetOptionalRegistrationFields");
    EXPECT_EQ(form.m_txfPassword->Frame().origin.y, passwordTop);
    EXPECT_EQ(form.m_btnSignUp->Frame().origin.y, signUpTop);

    // A status message that grows pushes everything below it by its growth, and back.
    const double before = form.m_lblUsernameOk->Frame().size.height;
    Fdn::Array many;
    for (int i = 0; i < 12; ++i) many.emplace_back("suggestion" + std::to_string(i));
    form.m_txfUsername->SetText("taken");
    form.actionUsernameEditDidFinish();
    f.Answer(187, "IsUsernameAvailable taken", Data({{"available", Fdn::Value(false)}, {"suggestedUsernames", Fdn::Value(many)}}));
    const double growth = form.m_lblUsernameOk->Frame().size.height - before;
    ASSERT_GT(growth, 0);
    EXPECT_EQ(form.m_txfPassword->Frame().origin.y, passwordTop + growth);
    EXPECT_EQ(form.m_btnSignUp->Frame().origin.y, signUpTop + growth);
    form.m_txfUsername->SetText("fanatic");
    form.actionUsernameEditDidFinish();
    EXPECT_EQ(form.m_txfPassword->Frame().origin.y, passwordTop);

    // The rows stand as real name, phone, gender whatever the server's order.
    f.Optionals({Optional(3, "Gender", "optional"), Optional(2, "Phone", "for friends"), Optional(1, "Name", "real"),
                 Optional(9, "Unknown", "")});
    ASSERT_TRUE(form.hasOptionalFields);
    EXPECT_EQ(form.mOptionalFieldsCount, 3);
    const double name = form.m_txfRealname->Frame().origin.y, phone = form.m_txfPhoneNumber->Frame().origin.y,
                 gender = form.m_lblGender->Frame().origin.y;
    EXPECT_EQ(name, form.m_lblUsernameOk->Frame().MaxY() + 2);
    EXPECT_EQ(phone, form.m_lblRealnameInfo->Frame().MaxY() + 2);
    EXPECT_EQ(gender, form.m_lblPhoneInfo->Frame().MaxY() + 2);
    EXPECT_EQ(form.m_BtnGenderMale->Frame(), UI::Rect::Make(85, gender + 5, 25, 21));
    EXPECT_EQ(form.m_BtnGenderFemale->Frame().origin.x, 85 + 25 + 65);
    EXPECT_EQ(form.m_txfPassword->Frame().origin.y, form.m_lblGenderInfo->Frame().MaxY() + 2);
    EXPECT_EQ(form.m_lblRealname->Text(), "Name");

    // The keyboard's height is added to the content once.
    const double content = form.m_ScrollView->ContentSize().height;
    form.keyboardOffsetScrollViewContent(true);
    form.keyboardOffsetScrollViewContent(true);
    EXPECT_EQ(form.m_ScrollView->ContentSize().height, content + 165);
    form.moveDownRemainingFields();
    EXPECT_EQ(form.m_ScrollView->ContentSize().height, content + 165);
    form.keyboardOffsetScrollViewContent(false);
    EXPECT_EQ(form.m_ScrollView->ContentSize().height, content);

    // The form with its three optional rows.
    QZTest::ExpectGoldenTree(*f.owner.window, "registration_form_optional");
    QZTest::RenderedWindow png(f.application.Text(), *f.owner.window, "registration_form_optional");
    auto probe = [&](const UI::View& view, std::vector<int> rgb) {
        const UI::Point at = view.ConvertTo({view.Bounds().size.width / 2, view.Bounds().size.height / 2}, nullptr);
        png.Probe(int(at.x), int(at.y), rgb);
    };
    probe(*form.m_txfRealname, {0xff, 0xff, 0xff});
    probe(*form.m_txfPhoneNumber, {0xff, 0xff, 0xff});
    probe(*form.m_BtnGenderMale, {0xec, 0xf0, 0xf1});

    // Empty optional fields still send the profile, with gender 2 and three "Not Filled In": the
    // profile (to the form) and the default privacy (to the data broker) go with the registration,
    // for the core to send once the account is signed in.
    f.Fill(form);
    form.actionSignIn();
    f.TakeTracking();
    EXPECT_EQ(f.Lines("NewAccount"), (std::vector<std::string>{"NewAccountProfile //2/ to 4", "NewAccountPrivacy to 2"}));
    f.Answer(248, "RegisterKappaUser", Data({{"encryptedToken", Fdn::Value("t")}}));
    EXPECT_EQ(f.Loading(), f.Text(230));
    EXPECT_EQ(f.TakeTracking(), (std::vector<std::string>{
                                    "track 80035 24=3 15=Not Filled In", "track 80035 24=1 15=Not Filled In",
                                    "track 80035 24=2 15=Not Filled In", "track 80034 15=2 - Regist. Success 15=Game"}));
    // Nothing more is sent by the form itself.
    for (const char* request : {"ChangeUserProfile", "SetProfileVisibility", "ChangeEmailOptinStatus"})
        EXPECT_TRUE(f.Lines(request).empty()) << request;
    f.core.mbNimbusUserSignedIn = true;
    // The profile's answer, from the core's own request.
    f.Event(244);
    EXPECT_EQ(f.owner.calls.back(), "authenticationDone YES");
}

// The optional text rows' rounded edge (white inside, the form's colour at their corners) and
// their clear button: shown at the right end while the row is edited and holds text, a tap on it
// empties the row, which goes on editing.
TEST(RegistrationForm, TheOptionalTextRowsClearWhileEditing) {
    Form f;
    RegistrationViewController& form = f.Open();
    f.Optionals({Optional(1, "Name", "real"), Optional(2, "Phone", "for friends")});
    UI::Keyboard& keyboard = f.application.GetKeyboard();
    for (const auto& field : {form.m_txfRealname, form.m_txfPhoneNumber}) {
        ASSERT_TRUE(field);
        SCOPED_TRACE(field->Placeholder());
        const UI::Rect frame = UI::Rect{field->ConvertTo(UI::Point{0, 0}, nullptr), field->Frame().size};
        const int left = int(frame.origin.x), top = int(frame.origin.y);
        const UI::Rect button = field->ClearButtonRect();
        const UI::Point buttonMiddle = field->ConvertTo(UI::Point{button.MidX(), button.MidY()}, nullptr);
        {
            QZTest::RenderedWindow idle(f.application.Text(), *f.owner.window, "optional_row_idle");
            const std::vector<uint8_t> beside = idle.renderer.PixelAt(left - 2, top);
            idle.Probe(left, top, {beside[0], beside[1], beside[2]});
            idle.Probe(int(frame.MidX()), int(frame.MidY()), {0xff, 0xff, 0xff});
        }
        ASSERT_TRUE(UI::Tap(*field));
        ASSERT_TRUE(field->IsEditing());
        EXPECT_FALSE(field->IsClearButtonShown());
        ASSERT_TRUE(keyboard.Press({UI::KeyPress::Kind::kText, "12 Jo"}));
        ASSERT_EQ(field->Text(), "12 Jo");
        ASSERT_TRUE(field->IsClearButtonShown());
        {
            QZTest::RenderedWindow typing(f.application.Text(), *f.owner.window, "optional_row_typing");
            const std::vector<uint8_t> p = typing.renderer.PixelAt(int(buttonMiddle.x) + 4, int(buttonMiddle.y));
            EXPECT_LT(p[0], 0xe0) << "no clear button drawn at the row's right end";
        }
        UI::TouchAt(*f.owner.window, buttonMiddle);
        EXPECT_EQ(field->Text(), "");
        EXPECT_TRUE(field->IsEditing());
        EXPECT_FALSE(field->IsClearButtonShown());
        // Out of editing, a row holding text shows no button: a tap there edits, keeping the text.
        ASSERT_TRUE(keyboard.Press({UI::KeyPress::Kind::kText, "7"}));
        form.hideKeyboard();
        ASSERT_FALSE(field->IsEditing());
        EXPECT_FALSE(field->IsClearButtonShown());
        UI::TouchAt(*f.owner.window, buttonMiddle);
        EXPECT_EQ(field->Text(), "7");
        form.hideKeyboard();
    }
}

// The gender caption switches between the two genders; the profile sends the one shown.
TEST(RegistrationForm, TheGenderCaptionSwitchesGender) {
    Form f;
    RegistrationViewController& form = f.Open();
    f.Optionals({Optional(3, "Gender", "optional")});
    ASSERT_TRUE(form.m_BtnGender);
    ASSERT_TRUE(UI::Tap(*form.m_BtnGender));
    EXPECT_TRUE(form.genderMale && !form.genderFemale);
    ASSERT_TRUE(UI::Tap(*form.m_BtnGender));
    EXPECT_TRUE(!form.genderMale && form.genderFemale);
    f.Fill(form);
    form.actionSignIn();
    EXPECT_EQ(f.Lines("NewAccountProfile"), std::vector<std::string>{"NewAccountProfile //1/ to 4"});
}

// The room the form makes for the keyboard goes when the keyboard goes: showing it again does
// not make the column longer.
TEST(RegistrationForm, TheKeyboardsRoomGoesWithIt) {
    Form f;
    RegistrationViewController& form = f.Open();
    f.Answer(236, "GetOptionalRegistrationFields");
    const double content = form.m_ScrollView->ContentSize().height;
    UI::Keyboard keyboard(f.foundation.Notifications());
    for (int round = 0; round < 2; ++round) {
        ASSERT_TRUE(form.m_txfDateofBirth->BecomeFirstResponder(keyboard));
        EXPECT_EQ(form.m_ScrollView->ContentSize().height, content + 165);
        ASSERT_TRUE(form.m_txfDateofBirth->ResignFirstResponder());
        EXPECT_EQ(form.m_ScrollView->ContentSize().height, content);
        EXPECT_EQ(form.m_ScrollView->ContentOffset().y, 0);
    }
    // Scrolled by the user while typing (down to a document's link or to Sign Up), the form stays
    // there when the keyboard goes.
    ASSERT_TRUE(form.m_txfDateofBirth->BecomeFirstResponder(keyboard));
    const double down = form.m_ScrollView->MaxOffset().y - 165;
    ASSERT_GT(down, 0);
    form.m_ScrollView->SetContentOffset({0, down});
    ASSERT_TRUE(form.m_txfDateofBirth->ResignFirstResponder());
    EXPECT_EQ(form.m_ScrollView->ContentOffset().y, down);
}

TEST(RegistrationForm, FilledProfileAndDocuments) {
    Form f;
    RegistrationViewController& form = f.Open();
    f.Optionals({Optional(1, "Name", ""), Optional(2, "Phone", ""), Optional(3, "Gender", "")});
    f.Fill(form);
    form.m_txfRealname->SetText(" Ann Lee ");
    form.m_txfPhoneNumber->SetText("0123456789");
    form.genderFemaleClicked();
    form.genderMaleClicked();
    EXPECT_TRUE(form.genderMale);
    EXPECT_FALSE(form.genderFemale);
    form.actionSignIn();
    EXPECT_EQ(f.Lines("NewAccountProfile"), std::vector<std::string>{"NewAccountProfile Ann/Lee/0/(012) 345-6789 to 4"});
    f.TakeTracking();
    f.Answer(248, "RegisterKappaUser");
    EXPECT_EQ(f.TakeTracking(), (std::vector<std::string>{"track 80035 24=3 15=Filled In", "track 80035 24=1 15=Filled In",
                                                          "track 80035 24=2 15=Filled In",
                                                          "track 80034 15=2 - Regist. Success 15=Game"}));

    // Documents: held ones show at once, others are fetched; links in the sentence open them.
    form.actionTOS();
    ASSERT_NE(form.webViewController, nullptr);
    EXPECT_EQ(form.webViewController->m_wbvWebView->Html(), "<p>terms</p>");
    f.core.mRequests.clear();
    EXPECT_FALSE(form.ShouldStartLoad(*form.m_TOSWebView, "http://privacy/", UI::NavigationType::kLinkClicked));
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"GetDocument privacy"});
    EXPECT_EQ(f.Loading(), f.Text(230));
    f.Answer(198, "GetDocument privacy", Data({{"content", Fdn::Value("<p>privacy</p>")}, {"version", Fdn::Value("webprivacy/x")}}));
    EXPECT_EQ(f.Loading(), "none");
    EXPECT_EQ(form.webViewController->m_wbvWebView->Html(), "<p>privacy</p>");
    EXPECT_TRUE(form.ShouldStartLoad(*form.m_TOSWebView, "about:blank", UI::NavigationType::kOther));
}

TEST(AccountSetup, ProposalsChecksAndFinish) {
    Flow f;
    Fdn::Dictionary parameters;
    parameters.Set("email", Fdn::Value("fan@example.com"));
    parameters.Set("password", Fdn::Value("secret1"));
    parameters.Set("keystoneId", Fdn::Value("k77"));
    f.flow->gotoScreen(kRegSetupAccount, parameters);
    auto* setup = f.Sub<SetupAccountViewController>();
    f.flow->setKAPPATrackingFunnelType(80037);  // as sign-in left it
    ASSERT_NE(setup, nullptr);
    EXPECT_EQ(f.core.mRequests.back(), "GetAvailableUsername k77");

    // No proposal: the address's name is checked; a stale answer changes nothing.
    f.Answer(190, "GetAvailableUsername");
    EXPECT_EQ(setup->m_txtUsername->Text(), "fan");
    const int32_t stale = f.core.IdOf("IsUsernameAvailable fan");
    setup->callIsUsernameAvailable("fanatic");
    f.core.Answer(SocialEvent(187), stale, Data({{"available", Fdn::Value(true)}}));
    EXPECT_EQ(setup->UsernameOk(), std::nullopt);
    f.Answer(187, "IsUsernameAvailable fanatic",
             Data({{"available", Fdn::Value(false)}, {"suggestedUsernames", Fdn::Value(Fdn::Array{Fdn::Value("fanatic7")})}}));
    EXPECT_EQ(setup->m_txtUsername->Text(), "fanatic7");
    EXPECT_EQ(setup->UsernameOk(), std::optional<bool>(true));

    // Once the user edits, proposals no longer replace the field.
    setup->actionUsernameEditDidBegin();
    setup->m_txtUsername->SetText("mine");
    f.Answer(189, "GetAvailableUsername",
             Data({{"available", Fdn::Value(true)}, {"suggestedUsernames", Fdn::Value(Fdn::Array{Fdn::Value("server")})}}));
    EXPECT_EQ(setup->m_txtUsername->Text(), "mine");
    setup->actionUsernameEditDidFinish();
    f.Answer(187, "IsUsernameAvailable mine",
             Data({{"available", Fdn::Value(false)}, {"suggestedUsernames", Fdn::Value(Fdn::Array{Fdn::Value("server")})}}));
    EXPECT_EQ(setup->m_txtUsername->Text(), "mine");
    EXPECT_EQ(setup->UsernameOk(), std::optional<bool>(false));

    // The licence unchecked: 329 and nothing sent.
    setup->tosClicked();
    f.core.mRequests.clear();
    setup->actionSetupAccount();
    EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(329));
    EXPECT_TRUE(f.core.mRequests.empty());
    f.flow->ErrorPopup()->button1Pressed();
    setup->tosClicked();
    setup->actionSetupAccount();
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"AuthenticateKeystoneOnly fan@example.com password(7) mine"});
    EXPECT_EQ(f.Loading(), f.Text(255));
    f.Answer(163, "AuthenticateKeystoneOnly", Data({{"errorCode", Fdn::Value(-20052)}}));
    EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(409));
    f.flow->ErrorPopup()->button1Pressed();

    // The licence link fetches the licence once.
    EXPECT_FALSE(setup->m_TOSWebView->TapLink("QZ License"));
    EXPECT_EQ(f.Loading(), f.Text(230));
    f.Answer(198, "GetDocument license", Data({{"content", Fdn::Value("<p>licence</p>")}}));
    ASSERT_NE(setup->webViewController, nullptr);
    EXPECT_EQ(setup->webViewController->GetView()->Superview(), f.owner.window.get());

    // Signed in with the new name: both funnel events, then the finish.
    setup->actionSetupAccount();
    f.TakeTracking();
    f.core.mbNimbusUserSignedIn = true;
    f.Answer(164, "AuthenticateKeystoneOnly", Data({{"authenticated", Fdn::Value(true)}}));
    EXPECT_EQ(f.TakeTracking(), (std::vector<std::string>{"track 80037 15=2a - UsernameSet_Success 15=Game",
                                                          "track 80037 15=2 - SignIn_Success 15=Game"}));
    EXPECT_EQ(f.owner.calls.back(), "authenticationDone NO");
}

TEST(PasswordRecovery, AccountCheckedBeforeThePasswordRequest) {
    Flow f;
    Fdn::Dictionary parameters;
    parameters.Set("email", Fdn::Value("fan@example.com"));
    f.flow->gotoScreen(kRegRecoverPassword, parameters);
    auto* recover = f.Sub<RecoverPasswordViewController>();
    ASSERT_NE(recover, nullptr);
    EXPECT_EQ(recover->m_txtEmail->Text(), "fan@example.com");
    EXPECT_EQ(recover->m_lblRecoverPasswordEmailSent->Text(), f.Text(217));

    // No account: never the password request; the view shows the address as sent.
    f.core.mRequests.clear();
    recover->actionRecoverPassword();
    EXPECT_EQ(f.core.mRequests, std::vector<std::string>{"GetRegisteredUsersByEmail [fan@example.com]"});
    recover->m_txtEmail->SetText("changed@example.com");
    f.TakeTracking();
    f.Answer(184, "GetRegisteredUsersByEmail", Data({{"registeredUsersData", Fdn::Value(Fdn::Array{})}}));
    EXPECT_EQ(recover->ShownView(), RecoverPasswordViewController::Shown::kNoAccount);
    EXPECT_EQ(recover->m_labelSentEmailTo_02->Text(), "fan@example.com");
    EXPECT_EQ(f.core.mRequests.size(), 1u);
    EXPECT_EQ(f.TakeTracking(), std::vector<std::string>{"track 80053 15=3a - NoAccount 15=Game"});

    // With an account the password request follows; the sent view names the address sent.
    recover->actionEnterNewEmail();
    recover->m_txtEmail->SetText("fan@example.com");
    recover->actionRecoverPassword();
    recover->m_txtEmail->SetText("later@example.com");
    f.Answer(184, "GetRegisteredUsersByEmail",
             Data({{"registeredUsersData", Fdn::Value(Fdn::Array{Fdn::Value(Account("501", "fan"))})}}));
    EXPECT_EQ(f.core.mRequests.back(), "ForgotPassword fan@example.com");
    EXPECT_EQ(f.Loading(), f.Text(41));
    f.Answer(250, "ForgotPassword");
    EXPECT_EQ(recover->ShownView(), RecoverPasswordViewController::Shown::kEmailSent);
    EXPECT_EQ(recover->m_labelSentEmailTo_01->Text(), "fan@example.com");
    EXPECT_NE(recover->m_labelAnEmailSent->Text().find("fan@example.com"), std::string::npos);

    // Failures: the network alert, the address kept.
    recover->actionEnterNewEmail();
    recover->actionRecoverPassword();
    f.Answer(183, "GetRegisteredUsersByEmail");
    EXPECT_TRUE(f.flow->networkError);
    EXPECT_EQ(recover->m_txtEmail->Text(), "later@example.com");
    f.flow->ErrorPopup()->button1Pressed();
    recover->m_txtEmail->SetText("bad");
    recover->actionRecoverPassword();
    EXPECT_EQ(f.Alert(), f.Text(78) + " | " + f.Text(195));
    f.flow->ErrorPopup()->button1Pressed();

    recover->actionCreateAccount();
    EXPECT_EQ(f.flow->getCurrentScreen(), kRegForm);
    EXPECT_EQ(f.Param("email"), "bad");
    f.flow->gotoScreen(kRegRecoverPassword, std::nullopt);
    f.Sub<RecoverPasswordViewController>()->actionReturnToGame();
    EXPECT_EQ(f.owner.calls.back(), "exitFromNimbus");
}

}  // namespace
