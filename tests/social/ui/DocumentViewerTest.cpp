// The document viewer: the done button, what a tapped link in a server's document may do, and the
// viewer as each of its openers shows it in the interface.
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/HTMLDocumentViewController.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <utility>
#include <vector>

#include "platform/uikit/Renderer.h"
#include "social/core/IdentityRecords.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "social/ui/RegistrationViewController.h"
#include "social/ui/SetupAccountViewController.h"
#include "tests/social/support/KappaRootFixture.h"
#include "tests/social/support/ViewChecks.h"

namespace {

using namespace QZ::Social;
namespace UI = QZ::Platform::UI;
namespace Fdn = QZ::Platform::Foundation;
using Root = QZ::Social::KAPPAUIMainViewController;

TEST(DocumentViewer, WebAndMailLinksLeaveTheApplicationOtherSchemesAreRefused) {
    QZTest::KappaUiServices s;
    auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
    HTMLDocumentViewController viewer(s.social, s.application);
    ASSERT_TRUE(viewer.GetView()) << viewer.LoadError();
    EXPECT_TRUE(viewer.m_isVisible());
    EXPECT_EQ(viewer.m_btnDone->TitleForState(UI::ControlState::kNormal),
              s.social.sharedStringManager()->getStringWithKey(63));
    window->AddSubview(viewer.GetView());

    const std::string html = "<p>Terms of service</p><a href=\"https://example.com/terms\">Full terms</a>"
                             "<a href=\"HTTP://example.com/old\">Old terms</a><a href=\"mailto:help@example.com\">Write</a>"
                             "<a href=\"redirozo://friends\">Friends</a><a href=\"javascript:alert(1)\">Script</a>"
                             "<a href=\"file:///etc/passwd\">File</a><a href=\"terms.html\">Relative</a>";
    viewer.displayHTML(html);
    UI::WebView& web = *viewer.m_wbvWebView;
    EXPECT_EQ(web.Html(), html);
    EXPECT_EQ(web.BaseUrl(), "");
    EXPECT_EQ(web.BackgroundColor(), UI::Color::Clear());

    // Web pages and mail addresses open outside and the document stays.
    EXPECT_FALSE(web.TapLink("Full terms"));
    EXPECT_FALSE(web.TapLink("Old terms"));
    EXPECT_FALSE(web.TapLink("Write"));
    const std::vector<std::string> opened = {"https://example.com/terms", "http://example.com/old", "mailto:help@example.com"};
    EXPECT_EQ(s.application.OpenedUrls(), opened);
    // Anything else is neither opened nor loaded.
    for (const char* link : {"Friends", "Script", "File", "Relative"}) EXPECT_FALSE(web.TapLink(link)) << link;
    EXPECT_EQ(s.application.OpenedUrls(), opened);
    EXPECT_EQ(web.Html(), html);
    // A load the viewer starts itself is no tap.
    EXPECT_TRUE(viewer.ShouldStartLoad(web, "about:blank", UI::NavigationType::kOther));

    // Done takes the viewer away; an owner rotating afterwards sees it is not visible.
    viewer.m_btnDone->SendActions(UI::ControlEvent::kTouchUpInside);
    EXPECT_EQ(viewer.GetView()->Superview(), nullptr);
    EXPECT_FALSE(viewer.m_isVisible());
    viewer.ViewWillAppear(false);
    EXPECT_TRUE(viewer.m_isVisible());
    viewer.ViewWillDisappear(false);
    EXPECT_FALSE(viewer.m_isVisible());
}

TEST(DocumentViewer, UrlScheme) {
    const std::pair<const char*, const char*> cases[] = {
        {"https://a.b/", "https"}, {"HtTp://a", "http"}, {"redirozo://x", "redirozo"}, {"a+b.c-d:rest", "a+b.c-d"},
        {"terms.html", ""},        {"/x:y", ""},         {"1http://x", ""},           {"", ""},
        {":x", ""},
    };
    for (const auto& [url, scheme] : cases) EXPECT_EQ(UrlScheme(url), scheme) << url;
}

// The interface in a phone mode with a document opened from one of its openers.
struct Opened : QZTest::KappaRootFixture {
    explicit Opened(int32_t mode) : KappaRootFixture(mode) {
        core.mbNimbusUserSignedIn = true;
        auto me = std::make_shared<SocialUser>();
        me->qzmobileUserId = std::string("1001");
        me->keystoneId = std::string("5001");
        me->displayname = std::string("fan");
        core.mCurrentUser = me;
        root->showKAPPAUI();
    }
    void Answer(int32_t event, const std::string& request, const Fdn::Value& data = Fdn::Value()) {
        const int32_t id = core.IdOf(request);
        ASSERT_GE(id, 0) << request;
        core.Answer(SocialEvent(event), id, data);
    }
    static Fdn::Value Document(const char* version) {
        Fdn::Dictionary data;
        data.Set("content", Fdn::Value("<p>Terms</p>"));
        data.Set("version", Fdn::Value(version));
        return Fdn::Value(std::move(data));
    }
    template <class Screen>
    Screen* Account(int32_t number, std::initializer_list<std::pair<const char*, const char*>> values) {
        core.mbNimbusUserSignedIn = false;
        root->showRegistrationUI();
        Fdn::Dictionary parameters;
        for (const auto& [key, value] : values) parameters.Set(key, Fdn::Value(value));
        root->mRegViewController->gotoScreen(number, parameters);
        RegistrationScreen* screen = root->mRegViewController->getSubState();
        return screen && std::string(screen->ClassName()) == Screen::kNibName ? static_cast<Screen*>(screen) : nullptr;
    }
    // The field being typed into when the document opens.
    void Typing(UI::TextField& field, const std::string& text) {
        field.SetText("");
        ASSERT_TRUE(field.BecomeFirstResponder(application.GetKeyboard()));
        field.TypeText(text);
    }
};

// From the own profile, the registration form and the account set-up, in both phone modes: the
// viewer lies over the screens' column inside the window down to the column's foot, so what stood
// below its nib page in portrait (the profile's links row, the form's Sign Up) takes no press; a
// field typed into under it takes no more keys, and a tap on Done through the window closes it and
// gives the presses back to the screen.
TEST(DocumentViewer, EachOpenerShowsItInTheWindowAndDoneClosesIt) {
    struct Shown {
        HTMLDocumentViewController* viewer = nullptr;
        UI::TextField* field = nullptr;  // typed into before, if any
        UI::View* column = nullptr;      // the view the screen fills in the column
        UI::View* behind = nullptr;      // what the screen shows lowest in the column
    };
    struct Case {
        const char* opener;
        int32_t mode;
        std::function<Shown(Opened&)> open;
    };
    const auto profile = [](Opened& o) -> Shown {
        o.root->goToProfile();
        auto answer = std::make_shared<SocialUser>();
        answer->qzmobileUserId = std::string("1001");
        answer->setProfile(std::make_shared<IdentityUserProfile>());
        o.Answer(241, "GetUserProfile", QZTest::Data("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(answer)})));
        KAPPA_ProfileViewController& screen = *o.root->mProfileViewController;
        screen.showTermsOfUse();
        o.Answer(198, "GetDocument", Opened::Document("termsandconditions/us/en/1"));
        // The last row: its links (labels under buttons) stand in the row's own view.
        UI::View* links = UI::FindByOutlet(*screen.GetView(), "mPrivacyBtn");
        return {screen.webViewController.get(), nullptr, screen.GetView().get(), links ? links->Superview() : nullptr};
    };
    const auto form = [](Opened& o) -> Shown {
        auto* screen = o.Account<RegistrationViewController>(kRegForm, {{"email", "zoe@example.com"}});
        if (!screen) return {};
        o.Answer(198, "GetDocument tos", Opened::Document("webterms/us/en/3"));
        o.Typing(*screen->m_txfUsername, "zoelane");
        screen->actionTOS();
        return {screen->webViewController.get(), screen->m_txfUsername.get(), screen->GetView()->Superview(),
                screen->m_btnSignUp.get()};
    };
    const auto setup = [](Opened& o) -> Shown {
        auto* screen = o.Account<SetupAccountViewController>(
            kRegSetupAccount, {{"email", "zoe@example.com"}, {"password", "secret1"}, {"keystoneId", "k77"}});
        if (!screen) return {};
        o.Typing(*screen->m_txtUsername, "zoe");
        screen->actionLicense();
        o.Answer(198, "GetDocument license", Opened::Document("license/us/en/1"));
        return {screen->webViewController.get(), screen->m_txtUsername.get(), screen->GetView()->Superview(),
                screen->m_btnCompleteSetup.get()};
    };
    const Case cases[] = {{"profile", Root::kPhonePortrait, profile}, {"profile", Root::kPhoneLandscape, profile},
                          {"form", Root::kPhonePortrait, form},       {"form", Root::kPhoneLandscape, form},
                          {"setup", Root::kPhonePortrait, setup},     {"setup", Root::kPhoneLandscape, setup}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.opener << " in mode " << c.mode);
        Opened o(c.mode);
        const auto [viewer, field, column, behind] = c.open(o);
        ASSERT_TRUE(viewer && viewer->IsViewLoaded() && column && behind);
        UI::View& view = *viewer->GetView();
        ASSERT_EQ(view.GetWindow(), o.root->mMainWindow.get());
        UI::Window& window = *view.GetWindow();
        const UI::Rect bounds = window.Bounds(), shown = QZTest::ViewCheckDetail::InTop(view);
        EXPECT_EQ(shown.origin.x, o.root->getContentXOffset());
        EXPECT_EQ(shown.size.width, 320);
        EXPECT_GE(shown.origin.y, bounds.origin.y);
        EXPECT_LE(shown.MaxY(), bounds.MaxY());
        // The column's foot, in the window: a press just above it lands in the viewer.
        const double foot = std::min(column->ConvertTo({0, column->Bounds().MaxY()}, nullptr).y, bounds.MaxY());
        const UI::Point atFoot{shown.MidX(), foot - 2};
        UI::View* hit = window.HitTest(atFoot);
        EXPECT_TRUE(hit && hit->IsDescendantOf(&view)) << "the column's foot is not covered";
        EXPECT_FALSE(UI::Tap(*behind)) << "the screen behind the document took a tap";
        if (field) {
            // The page is opaque: where the field lies under it, only the page's colour is drawn.
            UI::Renderer drawn(o.application.Text());
            ASSERT_TRUE(drawn.Render(window));
            const UI::Rect box = field->Bounds();
            const UI::Point under = field->ConvertTo({box.MaxX() - 4, box.MidY()}, nullptr);
            const std::vector<uint8_t> seen = drawn.PixelAt(int(under.x), int(under.y));
            const UI::Color page = view.BackgroundColor();
            for (const auto& [channel, value] : {std::pair{0, page.r}, std::pair{1, page.g}, std::pair{2, page.b}})
                EXPECT_NEAR(seen[size_t(channel)], value * 255, 1) << "channel " << channel;
            // The keys go nowhere while the document is up; the typed text stays.
            EXPECT_FALSE(field->IsEditing());
            EXPECT_FALSE(o.application.GetKeyboard().Press({UI::KeyPress::Kind::kText, "x"}));
            EXPECT_EQ(field->Text(), c.opener == std::string("form") ? "zoelane" : "zoe");
        }
        EXPECT_TRUE(UI::Tap(*viewer->m_btnDone));
        EXPECT_EQ(view.Superview(), nullptr);
        EXPECT_FALSE(viewer->m_isVisible());
        // The screen is back under the finger.
        hit = window.HitTest(atFoot);
        EXPECT_TRUE(hit && hit->IsDescendantOf(column)) << "the column's foot is not the screen's again";
    }
}

}  // namespace
