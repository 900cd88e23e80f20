// Return in the account flow's fields, typed through the application's keys as the window's are:
// each field ends its editing and the keyboard goes (with a screen's full-size hide-keyboard
// button, where the field's action is the screen's hide-keyboard).
#include <X11/keysym.h>
#include <gtest/gtest.h>

#include "social/core/IdentityRecords.h"
#include "social/ui/RegistrationViewController.h"
#include "tests/social/support/RegistrationFlowFixture.h"

namespace {

using namespace QZTest::RegistrationFlowTypes;

TEST(AccountReturnKey, ReturnInEachFieldEndsItsEditing) {
    struct Case {
        const char* mName;
        int32_t mScreen;
        std::vector<std::string> mFields;  // outlets, or the optional rows' placeholders
        bool mbOptionalRows;
    };
    const std::vector<Case> cases = {
        {"e-mail", kRegEnterEmail, {"m_txfEmail"}, false},
        {"sign-in", kRegSignIn, {"m_txfPassword"}, false},
        {"password recovery", kRegRecoverPassword, {"m_txtEmail"}, false},
        {"account setup", kRegSetupAccount, {"m_txtUsername"}, false},
        {"registration form", kRegForm, {"m_txfUsername", "m_txfPassword", "m_txfPasswordVerify", "m_txfDateofBirth"}, false},
        {"registration form's optional rows", kRegForm, {"m_txfRealname", "m_txfPhoneNumber"}, true},
    };
    for (const Case& c : cases) {
        Flow f;
        Fdn::Dictionary parameters;
        parameters.Set("email", Fdn::Value("kim@example.com"));
        f.flow->gotoScreen(c.mScreen, parameters);
        RegistrationScreen* screen = f.flow->getSubState();
        ASSERT_NE(screen, nullptr) << c.mName;
        if (c.mbOptionalRows) {
            Fdn::Array fields;
            for (const int32_t type : {1, 2}) {
                auto field = std::make_shared<OptionalRegistrationField>();
                field->m_fieldType = type;
                field->m_label = std::string("Field");
                field->m_textMsg = std::string("Hint");
                fields.emplace_back(field);
            }
            f.Answer(235, "GetOptionalRegistrationFields", Data({{"optionalRegistrationFieldsData", Fdn::Value(fields)}}));
        }
        UI::Keyboard& keyboard = f.application.GetKeyboard();
        for (const std::string& name : c.mFields) {
            SCOPED_TRACE(std::string(c.mName) + " " + name);
            UI::TextField* field = nullptr;
            if (c.mbOptionalRows) {
                auto& form = static_cast<RegistrationViewController&>(*screen);
                field = (name == "m_txfRealname" ? form.m_txfRealname : form.m_txfPhoneNumber).get();
            } else {
                field = dynamic_cast<UI::TextField*>(UI::FindByOutlet(*screen->GetView(), name));
            }
            ASSERT_NE(field, nullptr);
            ASSERT_TRUE(keyboard.Focus(*field));
            auto* hide = dynamic_cast<UI::Button*>(UI::FindByOutlet(*screen->GetView(), "m_btnHideKeyboard"));
            if (hide) {
                EXPECT_TRUE(hide->IsEnabled());
            }
            f.application.PressKey(0, "7");  // the age field takes digits only
            f.application.PressKey(XK_Return, "");
            EXPECT_FALSE(field->IsEditing());
            EXPECT_FALSE(keyboard.IsVisible());
            // The optional rows' own end-on-exit action leaves the button as it is.
            if (hide && !c.mbOptionalRows) {
                EXPECT_FALSE(hide->IsEnabled());
            }
            EXPECT_EQ(field->Text().back(), '7');
        }
    }
}

}  // namespace
