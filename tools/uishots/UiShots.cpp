// qz_ui_shots: renders every screen of the social module and of the store to PNG files, in the
// orientation each runs in and in the states a user meets: waiting, empty, filled with the fake
// social server's fixture users and stories, and with an error popup. It drives the screens as
// the tests do (the scriptable core, the real data broker, the root controller, the store
// context) and draws their windows with the view layer's renderer.
//
// Usage: qz_ui_shots [--language CODE] [--cut] [--check] [--reach] [--share K/N] OUTDIR [NAME...]
// Without names every screen is drawn; with names, only the screens whose name contains one (or,
// for a name ending in "$", ends with it).
// --language draws the screens in the user's language CODE ("fr", "ja", ...; English without it);
// --cut also lists, under each screen, the texts cut by their frame or the window's edge (a text
// its scroll view can scroll into sight is not cut);
// --check lists the controls that lie under a bar or above the window's top, the lists whose end
// no scrolling brings into sight and the ways out of a screen (its Done, Close, Cancel, Back or OK)
// that lie out of sight, and fails for them;
// --reach lists the controls, text fields and rows that a pointer at their centre cannot reach
// (after scrolling them into sight) or that another view covers, and fails for them (a screen
// showing a popup or an alert leaves what lies under it out of reach on purpose).
// --share K/N draws only the K-th of every N screens it would draw (K from 0), so that N runs
// side by side share the work.
// Prints one line per PNG written; exits 1 when a screen could not be drawn or written, when
// --check found a fault, or when a name matched no screen.

#include <X11/keysym.h>
#include <gtest/gtest.h>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "platform/uikit/Renderer.h"
#include "social/core/GameInfo.h"
#include "social/core/IdentityRecords.h"
#include "social/core/NewsFeed.h"
#include "social/core/Banner.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/KAPPA_MyProfile.h"
#include "social/data/KAPPA_NewsFeed.h"
#include "social/data/KAPPA_StringManager.h"
#include "social/ui/KAPPA_FriendCells.h"
#include "social/ui/KAPPA_FriendsViewController.h"
#include "social/ui/KAPPA_NewsViewController.h"
#include "social/ui/KAPPA_ProfileCells.h"
#include "social/ui/KAPPA_ProfileSettingsViewController.h"
#include "social/ui/KAPPA_ProfileViewController.h"
#include "social/ui/RecoverPasswordViewController.h"
#include "social/ui/RegistrationViewController.h"
#include "social/ui/SetupAccountViewController.h"
#include "social/ui/SignInViewController.h"
#include "tests/social/support/KappaRootFixture.h"
#include "tests/social/support/RegistrationFlowFixture.h"
#include "tests/social/support/ViewChecks.h"
#include "store/screens/MTXStoreBars.h"
#include "tests/store/CatalogueFixture.h"
#include "tests/store/StoreFixture.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;

constexpr double kNow = 1767000000;  // 2025-12-29

struct Shots {
    std::string mDir;
    std::string mLanguage = "en";
    bool mListCut = false;
    bool mCheck = false;
    bool mReach = false;
    std::vector<std::string> mOnly;
    std::vector<bool> mMatched;
    int mFailures = 0;
    int mShare = 0;
    int mShares = 1;
    int mSeen = 0;

    // Each screen is asked for once, in a fixed order: every N-th is this share's.
    bool ShareWants() { return mSeen++ % mShares == mShare; }
    bool Wanted(const std::string& name) {
        if (mOnly.empty()) return ShareWants();
        bool wanted = false;
        for (size_t i = 0; i < mOnly.size(); ++i) {
            // "NAME$": the screen's name ends there.
            const bool whole = mOnly[i].ends_with('$');
            const std::string part = whole ? mOnly[i].substr(0, mOnly[i].size() - 1) : mOnly[i];
            if (whole ? name.ends_with(part) : name.find(part) != std::string::npos) wanted = mMatched[i] = true;
        }
        return wanted && ShareWants();
    }
    // `bars`: the screen's bars that the checks cannot tell by their class; `wayOut`: the texts
    // of the screen's ways out in its language.
    void Draw(const std::string& name, UI::TextMetrics& text, const UI::View& window,
              const std::vector<const UI::View*>& bars = {}, const std::set<std::string>& wayOut = {}) {
        UI::Renderer renderer(text);
        const std::string path = mDir + "/" + name + ".png";
        if (!renderer.Render(window) || !renderer.WritePng(path)) {
            std::fprintf(stderr, "qz_ui_shots: %s could not be drawn\n", name.c_str());
            ++mFailures;
            return;
        }
        std::printf("%s %dx%d\n", path.c_str(), renderer.Width(), renderer.Height());
        if (mListCut)
            for (const std::string& cut : QZTest::CutTexts(window, text)) std::printf("  cut: %s\n", cut.c_str());
        if (mCheck) {
            for (const std::string& under : QZTest::ControlsUnderBars(window, bars)) {
                std::printf("  under a bar: %s\n", under.c_str());
                ++mFailures;
            }
            for (const std::string& out : QZTest::UnreachableContent(window, bars)) {
                std::printf("  out of reach: %s\n", out.c_str());
                ++mFailures;
            }
            for (const std::string& out : QZTest::WayOutsOutOfSight(window, wayOut)) {
                std::printf("  way out: %s\n", out.c_str());
                ++mFailures;
            }
        }
        // Last: it scrolls (and puts back) the scroll views.
        if (mReach) {
            for (const std::string& out : QZTest::UnreachableByPointer(const_cast<UI::View&>(window))) {
                std::printf("  pointer cannot reach: %s\n", out.c_str());
                ++mFailures;
            }
        }
    }
};

// The fixture users of the fake social server (tests/data/social routes), as the core gives them.
std::shared_ptr<SocialUser> User(const std::string& lattice, const std::string& keystone, const std::string& name,
                                 int32_t isFriend = 2) {
    auto user = std::make_shared<SocialUser>();
    user->qzmobileUserId = lattice;
    user->keystoneId = keystone;
    user->displayname = name;
    user->username = name;
    user->is_app_user = 2;
    user->is_friend = isFriend;
    user->lastLogin = Fdn::Date{kNow - 3 * 86400};
    return user;
}

std::shared_ptr<NewsFeed_Content> Story(const std::string& id, const char* label, const std::string& owner,
                                        const std::string& title, const std::string& message, double age) {
    auto story = std::make_shared<NewsFeed_Content>();
    story->m_newsFeedId = id;
    story->m_categoryLabel = label;
    story->m_owner = owner;
    story->m_actor = owner;
    story->m_title = title;
    story->m_message = message;
    story->m_createdDate = Fdn::Date{kNow - age};
    return story;
}

using QZTest::Data;

// The interface's texts of a way out: Back (two), Cancel, Close, Done and OK.
std::set<std::string> SocialWayOuts(const KAPPA_StringManager& texts) {
    std::set<std::string> words;
    for (const int32_t number : {30, 31, 36, 60, 63, 161}) words.insert(texts.getStringWithKey(number));
    return words;
}

struct Root : QZTest::KappaRootFixture {
    Root(int32_t mode, const std::string& language) : KappaRootFixture(mode, language) {
        loop.UseVirtualClock(kNow);
        core.mbNimbusUserSignedIn = true;
        core.mbHasCachedFriends = true;
        core.mCurrentUser = User("1001", "5001", "fan");
    }
    void Answer(int32_t event, const std::string& request, const Fdn::Value& data = Fdn::Value()) {
        const int32_t id = core.IdOf(request);
        if (id >= 0) core.Answer(SocialEvent(event), id, data);
    }
    // `more` stories after the three of the fixture users.
    void Updates(bool empty, int more = 0) {
        std::vector<std::shared_ptr<NewsFeed_Content>> stories;
        if (!empty) {
            stories = {Story("n1", "nimbus_news", "1002", "mia", "Mia won the cup", 3600),
                       Story("n7", "nimbus_news", "2021", "Dee", "Dee won the derby 3-1", 2 * 86400),
                       Story("n8", "nimbus_info", "2022", "Eve", "Eve joined the league", 9 * 86400)};
            for (int i = 0; i < more; ++i)
                stories.push_back(Story("m" + std::to_string(i), "nimbus_news", "1002", "mia",
                                        "Mia played match " + std::to_string(i + 1), 10 * 86400 + i * 3600));
        }
        Answer(42, "GetUserFeeds", Data("newsFeedData", Fdn::Value(Fdn::Array(stories.begin(), stories.end()))));
        Answer(175, "GetGamesOwned", Data("userInfo", Fdn::Value(Fdn::Array{})));
        Answer(22, "GetBanners");
    }
    void Invites(bool challenge = false) {
        Fdn::Array invites;
        for (const auto& user : {User("2051", "51", "Fay", 0), User("2061", "61", "zed", 0)}) {
            auto invite = std::make_shared<IdentityInvite>();
            invite->user = user;
            invites.emplace_back(invite);
        }
        Answer(171, "GetReceivedInvites", Data("invitations", Fdn::Value(std::move(invites))));
        Answer(103, "GetFriendList", Data("friendsList", Fdn::Value(Fdn::Array{})));
        Fdn::Array challenges;
        if (challenge) {
            const auto dee = User("2021", "21", "Dee");
            core.mCachedUsers.push_back(dee);
            challenges.emplace_back(Story("c1", "nimbus_challenge", "2021", "Dee", "Dee challenges you", 1800));
        }
        Answer(155, "GetChallengeFeeds", Data("challengesFeedData", Fdn::Value(std::move(challenges))));
    }
    // Opens the first row drawn by `cellClass`; the opened row's cell.
    UI::TableViewCell* OpenFirst(UI::TableView& table, const std::string& cellClass) {
        for (int section = 0; section < 8; ++section)  // the screens have at most six
            for (int row = 0; row < table.NumberOfRows(section); ++row) {
                UI::TableViewCell* cell = table.CellForRow({section, row});
                if (cell && cell->ClassName() == cellClass) {
                    table.TapRow({section, row});
                    return table.CellForRow({section, row});
                }
            }
        return nullptr;
    }
    void Friends() {
        const auto have = {User("1002", "5002", "mia"), User("2021", "21", "Dee"), User("2022", "22", "Eve")};
        const auto dont = {User("2051", "51", "Fay")};
        const auto sent = {User("2061", "61", "zed", 0)};
        Fdn::Dictionary groups;
        groups.Set("resultHas", Fdn::Value(Fdn::Array(have.begin(), have.end())));
        groups.Set("resultDontHave", Fdn::Value(Fdn::Array(dont.begin(), dont.end())));
        Fdn::Dictionary info;
        info.Set("fetchMyFriends", Fdn::Value(std::move(groups)));
        info.Set("fetchSentInvites", Fdn::Value(Fdn::Array(sent.begin(), sent.end())));
        Post(6, std::move(info));
    }
    void Profile() {
        auto answer = std::make_shared<SocialUser>();
        answer->qzmobileUserId = std::string("1001");
        auto profile = std::make_shared<IdentityUserProfile>();
        profile->keystoneId = std::string("5001");
        profile->gender = 0;
        profile->first_name = std::string("Jo");
        profile->last_name = std::string("Fan");
        profile->mobileNumber = std::string("555 0100");
        answer->setProfile(profile);
        Answer(241, "GetUserProfile", Data("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(answer)})));
        auto owner = std::make_shared<SocialUser>();
        owner->qzmobileUserId = std::string("1001");
        Answer(175, "GetGamesOwned", Data("userInfo", Fdn::Value(Fdn::Array{Fdn::Value(owner)})));
        for (const auto& [event, request] : std::vector<std::pair<int32_t, std::string>>{
                 {220, "GetDefaultAvatarGallery"}, {180, "GetProfilePrivacy"}, {174, "GetEmailOptinStatus"},
                 {216, "GetFacebookOptinStatus"}, {286, "GetPostStoryPrivacySettings"}})
            Answer(event, request);
    }
    // A document of the server, as the fake social server words one.
    static Fdn::Value Document(const char* version) {
        Fdn::Dictionary data;
        data.Set("content", Fdn::Value(std::string("<h1>Terms of Service</h1><p>These terms cover the game and the social "
                                                   "platform. Read them before you play.</p><p>The full text: "
                                                   "<a href=\"https://example.com/terms\">example.com/terms</a></p>")));
        data.Set("version", Fdn::Value(version));
        return Fdn::Value(std::move(data));
    }
    // The own profile as the settings edit it.
    static std::shared_ptr<KAPPA_MyProfile> SettingsProfile() {
        auto record = std::make_shared<IdentityUserProfile>();
        record->first_name = std::string("Jo");
        record->last_name = std::string("Fan");
        record->gender = 0;
        auto profile = std::make_shared<KAPPA_MyProfile>();
        profile->setProfile(record);
        profile->email = std::string("jo@example.com");
        return profile;
    }
    // The account flow in the interface, on one of its screens.
    template <class Screen>
    Screen* AccountScreen(int32_t number, std::initializer_list<std::pair<const char*, const char*>> values) {
        core.mbNimbusUserSignedIn = false;
        root->showRegistrationUI();
        Fdn::Dictionary parameters;
        for (const auto& [key, value] : values) parameters.Set(key, Fdn::Value(value));
        root->mRegViewController->gotoScreen(number, parameters);
        RegistrationScreen* screen = root->mRegViewController->getSubState();
        return screen && std::string(screen->ClassName()) == Screen::kNibName ? static_cast<Screen*>(screen) : nullptr;
    }
    const UI::View& Window() { return mDrawGame ? static_cast<const UI::View&>(*gameWindow) : *root->mMainWindow; }
    std::vector<const UI::View*> Bars() {
        std::vector<const UI::View*> bars;
        if (root->mNavBar && root->mNavBar->IsViewLoaded()) bars.push_back(root->mNavBar->GetView().get());
        if (root->mCatBar && root->mCatBar->IsViewLoaded()) bars.push_back(root->mCatBar->GetView().get());
        return bars;
    }
    bool mDrawGame = false;
};

void SocialShots(Shots& shots) {
    for (const int32_t mode : {KAPPAUIMainViewController::kPhonePortrait, KAPPAUIMainViewController::kPhoneLandscape}) {
        const std::string m = "root-" + std::string(mode == KAPPAUIMainViewController::kPhonePortrait ? "portrait" : "landscape");
        const auto shot = [&](const std::string& name, const std::function<void(Root&)>& steps) {
            if (!shots.Wanted(m + "-" + name)) return;
            Root r(mode, shots.mLanguage);
            r.root->showKAPPAUI();
            steps(r);
            shots.Draw(m + "-" + name, r.application.Text(), r.Window(), r.Bars(),
                       SocialWayOuts(*r.social.sharedStringManager()));
        };
        shot("news-loading", [](Root& r) { r.root->PopupManager().showPopupLoadingMessage(r.Text(229)); });
        shot("news-empty", [](Root& r) { r.Updates(true); });
        shot("news-updates", [](Root& r) { r.Updates(false); });
        shot("news-invites", [](Root& r) {
            r.Updates(false);
            r.root->mNewsViewController->rightTabPressed();
            r.Invites();
        });
        shot("news-invites-empty", [](Root& r) {
            // Nothing to answer: the empty row with its icon, no person's picture.
            r.Updates(false);
            r.root->mNewsViewController->rightTabPressed();
            r.Answer(171, "GetReceivedInvites", Data("invitations", Fdn::Value(Fdn::Array{})));
            r.Answer(103, "GetFriendList", Data("friendsList", Fdn::Value(Fdn::Array{})));
            r.Answer(155, "GetChallengeFeeds", Data("challengesFeedData", Fdn::Value(Fdn::Array{})));
        });
        shot("news-challenge", [](Root& r) {
            // A friend's challenge opened, a finger on its first button.
            r.Updates(false);
            r.root->mNewsViewController->rightTabPressed();
            r.Invites(true);
            auto* cell = dynamic_cast<KAPPA_TwoBtnUserDescriptionCell*>(
                r.OpenFirst(*r.root->mNewsViewController->mMainTableView, "KAPPA_NewsFeedCell"));
            if (cell && cell->mFirstBtnView) cell->mFirstBtnView->SetHighlighted(true);
        });
        shot("news-invite-opened", [](Root& r) {
            // A friend's invitation opened: its name, its words and its two buttons.
            r.Updates(false);
            r.root->mNewsViewController->rightTabPressed();
            r.Invites();
            r.root->mNewsViewController->mMainTableView->TapRow({0, 0});
        });
        shot("news-ignore-not-known", [](Root& r) {
            // Ignore on a friend's challenge whose answer never came: it may have been made, and
            // the tab is read again under the popup.
            r.Updates(false);
            KAPPA_NewsViewController& news = *r.root->mNewsViewController;
            news.rightTabPressed();
            r.Invites(true);
            if (!news.mInvitesList) return;
            for (size_t row = 0; row < news.mInvitesList->size(); ++row)
                if ((*news.mInvitesList)[row] && (*news.mInvitesList)[row]->mFeedType == KAPPA_NewsFeed::kChallenge) {
                    news.ignoreFriendChallenge({0, int32_t(row)});
                    break;
                }
            r.Answer(36, "DeleteStory");
        });
        shot("news-scrolled", [](Root& r) {
            // More stories than fit, dragged up by a finger through the window.
            r.Updates(false, 9);
            UI::Drag(*r.root->mNewsViewController->mMainTableView, 160);
        });
        shot("news-pulled", [](Root& r) {
            // A finger pulling the list down past the update threshold, not yet lifted.
            r.Updates(false);
            UI::TableView& table = *r.root->mNewsViewController->mMainTableView;
            UI::Window& window = *table.GetWindow();
            const UI::Point from = table.ConvertTo({table.Bounds().MidX(), table.Bounds().MidY()}, nullptr);
            window.SendTouch(UI::TouchPhase::kBegan, from);
            for (int step = 1; step <= 10; ++step) window.SendTouch(UI::TouchPhase::kMoved, {from.x, from.y + 15.0 * step});
        });
        shot("news-error", [](Root& r) {
            r.Updates(false);
            r.root->PopupManager().showPopupErrorMessage(r.Text(78), r.Text(271), nullptr, r.Text(161), std::nullopt, 1);
        });
        shot("friends", [](Root& r) {
            r.root->goToFriends();
            r.Friends();
        });
        shot("friends-cannot-connect", [](Root& r) {
            // A read of the list that failed: "Cannot connect" over the list kept from before.
            r.root->goToFriends();
            r.Friends();
            r.root->PopupManager().showPopupErrorMessage(r.Text(78), r.Text(286), nullptr, r.Text(60), std::nullopt, 1);
        });
        shot("friends-pending", [](Root& r) {
            // Scrolled to the pending invitations: their rows open nothing and show no ">".
            r.root->goToFriends();
            r.Friends();
            UI::TableView& table = *r.root->mFriendsViewController->mMainTableView;
            table.SetContentOffset(table.MaxOffset());
        });
        shot("friends-expanded", [](Root& r) {
            r.root->goToFriends();
            r.Friends();
            r.root->mFriendsViewController->mMainTableView->TapRow({1, 1});  // group 0's rows, the second
        });
        shot("friends-challenge", [](Root& r) {
            // A friend's row opened, a finger on its challenge button.
            r.root->goToFriends();
            r.Friends();
            auto* cell = dynamic_cast<KAPPA_FRAFeedCell*>(
                r.OpenFirst(*r.root->mFriendsViewController->mMainTableView, "KAPPA_FriendCell"));
            if (cell && cell->mChallengeBtnView) cell->mChallengeBtnView->SetHighlighted(true);
        });
        shot("add-friends", [](Root& r) { r.root->goToAddFriends(); });
        shot("add-friends-end", [](Root& r) {
            // Scrolled as far down as the list goes.
            r.root->goToAddFriends();
            const auto& list = r.root->mFriendsViewController->mNetworkView;
            if (list && list->mTableView) list->mTableView->SetContentOffset({0, list->mTableView->ContentSize().height});
        });
        shot("add-friends-no-results", [](Root& r) {
            // A search that found nobody: the no-results row on top.
            r.root->goToAddFriends();
            if (const auto& list = r.root->mFriendsViewController->mNetworkView) list->showNoResultsFound(true);
        });
        shot("add-friends-no-results-field", [](Root& r) {
            // Then the search field clicked: the no-results row gone, the rows where they stood.
            r.root->goToAddFriends();
            const auto& list = r.root->mFriendsViewController->mNetworkView;
            if (!list) return;
            list->showNoResultsFound(true);
            if (list->mNimbusSearchCell && list->mNimbusSearchCell->mSearchTextView)
                UI::Tap(*list->mNimbusSearchCell->mSearchTextView);
        });
        shot("profile", [](Root& r) {
            r.root->goToProfile();
            r.Profile();
        });
        shot("profile-document", [](Root& r) {
            // The terms opened from the own profile's last row.
            r.root->goToProfile();
            r.Profile();
            r.root->mProfileViewController->showTermsOfUse();
            r.Answer(198, "GetDocument", Root::Document("termsandconditions/us/en/1"));
        });
        shot("friend-profile", [](Root& r) {
            // Opened from my friends, as a user reaches it.
            r.root->goToFriends();
            r.Friends();
            r.root->goToFriendProfile(User("2021", "21", "Dee"));
            r.Profile();
        });
        shot("friend-report-scrolled-back", [](Root& r) {
            // Twelve lines typed in the report box, then Up to its first line.
            r.root->goToFriends();
            r.Friends();
            r.root->goToFriendProfile(User("2021", "21", "Dee"));
            r.Profile();
            UI::TableView& table = *r.root->mProfileFriendViewController->mMainTableView;
            auto* compact = dynamic_cast<KAPPA_ProfileFriendInfoCell*>(table.CellForRow({0, 0}));
            if (!compact) return;
            compact->switchLayoutPressed();
            auto* cell = dynamic_cast<KappaProfileActionsCell*>(table.CellForRow({0, 0}));
            if (!cell) return;
            cell->reportPressed();
            if (!cell->popupReportUserViewController || !UI::Tap(*cell->popupReportUserViewController->mReportText)) return;
            for (int line = 1; line <= 12; ++line) {
                if (line > 1) r.application.PressKey(XK_Return, "");
                r.application.PressKey(0, "Line " + std::to_string(line) + " of what he wrote");
            }
            for (int up = 0; up < 11; ++up) r.application.PressKey(XK_Up, "");
            // The portrait popup rises under the navigation bar while typing: drawn with the
            // keyboard gone, the box keeps its first lines in sight.
            if (r.root->getKAPPAUIMode() == KAPPAUIMainViewController::kPhonePortrait) cell->popupReportUserViewController->hideKeyboard();
        });
        // A report and a block on a friend's profile: sent, with its progress and Cancel; answered.
        const auto profileActions = [](Root& r) -> KappaProfileActionsCell* {
            r.root->goToFriends();
            r.Friends();
            r.root->goToFriendProfile(User("2021", "21", "Dee"));
            r.Profile();
            UI::TableView& table = *r.root->mProfileFriendViewController->mMainTableView;
            auto* compact = dynamic_cast<KAPPA_ProfileFriendInfoCell*>(table.CellForRow({0, 0}));
            if (!compact) return nullptr;
            compact->switchLayoutPressed();
            return dynamic_cast<KappaProfileActionsCell*>(table.CellForRow({0, 0}));
        };
        const auto report = [profileActions](Root& r) {
            KappaProfileActionsCell* cell = profileActions(r);
            if (!cell) return;
            cell->reportPressed();
            if (!cell->popupReportUserViewController) return;
            cell->popupReportUserViewController->setComment("He called me names after the match.");
            cell->popupReportUserViewController->reportPressed();
        };
        shot("friend-report-sending", report);
        shot("friend-report-sent", [report](Root& r) {
            report(r);
            r.Answer(239, "ReportUser");
        });
        shot("friend-report-not-known", [report](Root& r) {
            // Its answer never came: the report may have been filed, and is not offered again.
            report(r);
            r.Answer(36, "ReportUser");
        });
        // A change the server refused with its words: not made, said over them; and one that
        // never left (the report's country lookup unanswered): not sent, its text kept for the
        // box opened again.
        const auto ends = [](Root& r, const std::string& request, RequestEnd end) {
            const int32_t id = r.core.IdOf(request);
            if (id < 0) return;
            r.core.mRequestEnds[id] = end;
            if (end == RequestEnd::kRefused) r.core.mErrorMessages[id] = "Refused by the server";
            r.Answer(36, request);
        };
        shot("friend-block-popup", [profileActions](Root& r) {
            // Its Cancel drawn as the default: Return presses it.
            if (KappaProfileActionsCell* cell = profileActions(r)) cell->blockPressed();
        });
        shot("friend-block-refused", [profileActions, ends](Root& r) {
            KappaProfileActionsCell* cell = profileActions(r);
            if (!cell) return;
            cell->blockPressed();
            if (cell->popupBlockUserViewController) cell->popupBlockUserViewController->blockPressed();
            ends(r, "BlockUser", RequestEnd::kRefused);
        });
        shot("friend-report-refused", [report, ends](Root& r) {
            report(r);
            ends(r, "ReportUser", RequestEnd::kRefused);
        });
        shot("friend-report-not-sent", [report, ends](Root& r) {
            report(r);
            ends(r, "ReportUser", RequestEnd::kNotSent);
        });
        shot("friend-report-kept-text", [report, ends](Root& r) {
            report(r);
            ends(r, "ReportUser", RequestEnd::kNotSent);
            while (KAPPA_PopupErrorMessageViewController* popup = r.root->PopupManager().current()) popup->button1Pressed();
            UI::TableView& table = *r.root->mProfileFriendViewController->mMainTableView;
            if (auto* cell = dynamic_cast<KappaProfileActionsCell*>(table.CellForRow({0, 0}))) cell->reportPressed();
        });
        shot("friend-block-sent", [profileActions](Root& r) {
            KappaProfileActionsCell* cell = profileActions(r);
            if (!cell) return;
            cell->blockPressed();
            if (cell->popupBlockUserViewController) cell->popupBlockUserViewController->blockPressed();
            r.Answer(207, "BlockUser");
        });
        shot("gmail-login", [](Root& r) { r.root->showGmailLoginView(nullptr); });
        shot("signin-required", [](Root& r) { r.root->showPopupRequiredSignIn(); });
        shot("account-created", [](Root& r) { r.root->showPopupRegSuccess(); });
        shot("registration", [](Root& r) {
            r.core.mbNimbusUserSignedIn = false;
            r.root->showRegistrationUI();
        });
        shot("form-document", [](Root& r) {
            // The registration form's terms, held since the form opened, shown by the sentence's link.
            auto* form = r.AccountScreen<RegistrationViewController>(kRegForm, {{"email", "zoe@example.com"}});
            r.Answer(198, "GetDocument", Root::Document("webterms/us/en/3"));
            if (form) form->actionTOS();
        });
        shot("setup-licence", [](Root& r) {
            auto* setup = r.AccountScreen<SetupAccountViewController>(
                kRegSetupAccount, {{"email", "zoe@example.com"}, {"password", "secret1"}, {"keystoneId", "k77"}});
            if (setup) setup->actionLicense();
            r.Answer(198, "GetDocument", Root::Document("license/us/en/1"));
        });
        shot("signin", [](Root& r) {
            // The sign-in page of a known address, with its reminder pointing at the password.
            r.AccountScreen<SignInViewController>(kRegSignIn, {{"email", "fan@example.com"}});
        });
        shot("signin-logo-right", [](Root& r) {
            // The same beside a floating logo on the right, as the demo has it: opened again, the
            // interface puts its bars on the logo's side.
            r.root->exitFromNimbus();
            r.root->showLogoButton(1);
            r.root->setLogoPosition(1);
            r.root->showKAPPAUI();
            r.AccountScreen<SignInViewController>(kRegSignIn, {{"email", "fan@example.com"}});
        });
        shot("signin-wrong-password", [](Root& r) {
            // A wrong password: its view, without the reminder of the password page.
            auto* page = r.AccountScreen<SignInViewController>(kRegSignIn, {{"email", "fan@example.com"}});
            if (!page) return;
            page->m_txfPassword->SetText("secret1");
            page->actionContinue();
            r.Answer(163, "AuthenticateManual", Data("errorCode", Fdn::Value(-20017)));
        });
        shot("disabled", [](Root& r) {
            // The server switched the interface off: the dialog with its message.
            r.core.mbUIDisabled = true;
            r.root->showDisabledDialog();
            auto message = std::make_shared<RegistrationMessage>();
            message->m_type = 10;
            message->m_message = std::string("<p>The social platform is resting. Please come back later.</p>");
            r.Answer(291, "GetNimbusDisabledMessage",
                     Data("registrationMessagesData", Fdn::Value(Fdn::Array{Fdn::Value(message)})));
        });
        shot("logo-message", [mode](Root& r) {
            // Over the game, after the interface closed; a landscape game holds the phone turned.
            r.root->exitAndGoToGamePlay();
            const int32_t game = mode == KAPPAUIMainViewController::kPhoneLandscape ? 3 : 1;
            QZ::Platform::SetStatusBarOrientation(game);
            r.root->showLogoButton(0);
            r.root->setShowNimbusUIFirstTimeOrientation(game);
            r.root->showLogoMessageLoggedIn();
            r.mDrawGame = true;
        });
        // Account flow and logo messages: the e-mail page after Back, and the message the game
        // asked for while the welcome back stood by the floating logo.
        shot("email-after-back", [](Root& r) {
            auto* page = r.AccountScreen<SignInViewController>(kRegSignIn, {{"email", "fan@example.com"}});
            if (page) page->actionBack();
        });
        shot("logo-message-asked", [mode](Root& r) {
            r.root->exitAndGoToGamePlay();
            const int32_t game = mode == KAPPAUIMainViewController::kPhoneLandscape ? 3 : 1;
            QZ::Platform::SetStatusBarOrientation(game);
            r.root->showLogoButton(0);
            r.root->setShowNimbusUIFirstTimeOrientation(game);
            r.core.mbNimbusUserSignedIn = true;
            r.root->showLogoMessageWelcomeBack(nullptr);
            r.root->triggerLogoMessage("zizedeveruzedizev_logo_checknews", std::nullopt);
            auto message = std::make_shared<LogoMessage>();
            message->m_messageId = 61;
            message->m_messageType = std::string("zizedeveruzedizev_logo_checknews");
            message->m_title = std::string("News");
            message->m_body = std::string("Check your news today and get 250 gold coins!");
            message->m_buttonTitle = std::string("News");
            Fdn::Dictionary answer;
            answer.Set("fetchLogoMessage:overrideValues:", Fdn::Value(message));
            r.Post(21, std::move(answer));
            r.mDrawGame = true;
        });
        shot("settings", [](Root& r) {
            // Opened from the profile, as a user reaches it.
            r.root->goToProfile();
            r.root->goToProfileSettings(Root::SettingsProfile());
        });
        shot("settings-password", [](Root& r) {
            // The password row opened by its Edit button, as a user presses it.
            r.root->goToProfile();
            r.root->goToProfileSettings(Root::SettingsProfile());
            UI::TableView& table = *r.root->mProfileSettingsViewController->mMainTableView;
            const UI::IndexPath password{0, KAPPA_ProfileSettingsViewController::kPassword};
            table.ScrollToRow(password);
            auto* row = dynamic_cast<KAPPA_ProfileSettingsEditCell*>(table.CellForRow(password));
            if (row && row->mEditBtnView) row->mEditBtnView->SendActions(UI::ControlEvent::kTouchUpInside);
        });
        shot("settings-password-not-known", [](Root& r) {
            // A new password saved whose answer never came: it may have been changed; the row
            // stays open for another try.
            r.root->goToProfile();
            r.root->goToProfileSettings(Root::SettingsProfile());
            KAPPA_ProfileSettingsViewController& settings = *r.root->mProfileSettingsViewController;
            UI::TableView& table = *settings.mMainTableView;
            const UI::IndexPath password{0, KAPPA_ProfileSettingsViewController::kPassword};
            table.ScrollToRow(password);
            auto* row = dynamic_cast<KAPPA_ProfileSettingsEditCell*>(table.CellForRow(password));
            if (row && row->mEditBtnView) row->mEditBtnView->SendActions(UI::ControlEvent::kTouchUpInside);
            auto* cell = dynamic_cast<KAPPA_ProfileSettingsEditingPasswordCell*>(settings.mCurrentEditingCell.get());
            if (!cell) return;
            cell->mPasswordTxtFieldView->SetText("fresh123");
            cell->mConfirmPasswordTxtFieldView->SetText("fresh123");
            cell->checkPasswordValidity();
            cell->saveBtnPressed();
            r.Answer(36, "ChangePassword");
        });
    }
}

void AccountShots(Shots& shots) {
    using namespace QZTest::RegistrationFlowTypes;
    const auto shot = [&](const std::string& name, const std::function<void(Flow&)>& steps) {
        if (!shots.Wanted("account-" + name)) return;
        Flow f(shots.mLanguage);
        // The interface's background behind the flow, as the root shows it.
        f.owner.window->SetBackgroundColor(UI::Color{0x0b / 255.0, 0x3d / 255.0, 0x5c / 255.0, 1});
        steps(f);
        shots.Draw("account-" + name, f.application.Text(), *f.owner.window, {}, SocialWayOuts(*f.social.sharedStringManager()));
    };
    shot("email", [](Flow&) {});
    shot("email-checking", [](Flow& f) { f.EnterEmail("fan@example.com"); });
    shot("signin", [](Flow& f) { f.OpenSignIn(); });
    shot("signin-wrong-password", [](Flow& f) {
        SignInViewController& screen = f.OpenSignIn();
        screen.m_txfPassword->SetText("secret1");
        screen.actionContinue();
        f.Answer(163, "AuthenticateManual", Data("errorCode", Fdn::Value(-20017)));
    });
    // The e-mail check refused with the server's words.
    shot("email-refused", [](Flow& f) {
        f.EnterEmail("fan@example.com");
        const int32_t id = f.core.IdOf("GetRegisteredUsersByEmail");
        if (id < 0) return;
        f.core.mRequestEnds[id] = RequestEnd::kRefused;
        f.core.mErrorMessages[id] = "This address cannot be used.";
        f.core.Answer(SocialEvent(183), id);
    });
    // Password recovery for an address without an account, and once the new password was sent.
    for (const bool account : {false, true})
        shot(account ? "recover-sent" : "recover-no-account", [account](Flow& f) {
            Fdn::Dictionary parameters;
            parameters.Set("email", Fdn::Value("fan@example.com"));
            f.flow->gotoScreen(kRegRecoverPassword, parameters);
            if (auto* recover = f.Sub<RecoverPasswordViewController>()) recover->actionRecoverPassword();
            Fdn::Array accounts;
            if (account) accounts.emplace_back(QZTest::RegistrationFlowTypes::Account("501", "fan"));
            f.Answer(184, "GetRegisteredUsersByEmail",
                     QZTest::RegistrationFlowTypes::Data({{"registeredUsersData", Fdn::Value(std::move(accounts))}}));
            if (account) f.Answer(250, "ForgotPassword");
        });
    const auto form = [](Flow& f) {
        Fdn::Dictionary parameters;
        parameters.Set("email", Fdn::Value("fan@example.com"));
        f.flow->gotoScreen(kRegForm, parameters);
        f.Answer(198, "GetDocument tos", Data("content", Fdn::Value("<p>terms</p>")));
        auto field = [](int32_t type, const char* label, const char* hint) {
            auto made = std::make_shared<OptionalRegistrationField>();
            made->m_fieldType = type;
            made->m_label = std::string(label);
            made->m_textMsg = std::string(hint);
            return Fdn::Value(made);
        };
        // The server words these rows in the language the request names.
        static const std::map<std::string, std::vector<const char*>> kRows{
            {"en", {"Name", "real", "Phone", "for friends", "Gender", "optional"}},
            {"fr", {"Nom", "le vrai", "Mobile", "pour tes amis", "Sexe", "facultatif"}},
            {"de", {"Name", "echter", "Handy", "für Freunde", "Geschlecht", "optional"}},
            {"it", {"Nome", "reale", "Cellulare", "per gli amici", "Sesso", "facoltativo"}},
            {"es", {"Nombre", "real", "Móvil", "para amigos", "Sexo", "opcional"}},
            {"ja", {"名前", "本名", "電話", "フレンド用", "性別", "任意"}},
            {"ko", {"이름", "실명", "휴대폰", "친구용", "성별", "선택"}},
            {"zh", {"姓名", "真实姓名", "手机", "供好友查找", "性别", "可选"}}};
        const auto found = kRows.find(f.core.GetUserLanguageCode());
        const std::vector<const char*>& rows = found != kRows.end() ? found->second : kRows.at("en");
        f.Answer(235, "GetOptionalRegistrationFields",
                 Data("optionalRegistrationFieldsData",
                      Fdn::Value(Fdn::Array{field(1, rows[0], rows[1]), field(2, rows[2], rows[3]), field(3, rows[4], rows[5])})));
    };
    shot("form", form);
    // The registration refused with the server's words (no account was made), and unanswered (it
    // may have been made).
    for (const bool refused : {true, false})
        shot(refused ? "registration-refused" : "registration-not-known", [&form, refused](Flow& f) {
            form(f);
            auto* screen = f.Sub<RegistrationViewController>();
            if (!screen) return;
            screen->m_txfUsername->SetText("fanatic");
            screen->m_txfPassword->SetText("secret1");
            screen->m_txfPasswordVerify->SetText("secret1");
            screen->m_txfDateofBirth->SetText("30");
            if (!screen->tosOn) screen->tosClicked();
            screen->actionSignIn();
            // Without the terms' version the registration waits for the terms' fetch, answered here.
            if (f.core.IdOf("RegisterKappaUser") < 0)
                f.Answer(198, "GetDocument tos",
                         QZTest::RegistrationFlowTypes::Data({{"content", Fdn::Value("<p>terms</p>")}, {"version", Fdn::Value("webterms/us/en/3")}}));
            const int32_t id = f.core.IdOf("RegisterKappaUser");
            if (id < 0) return;
            f.core.mRequestEnds[id] = refused ? RequestEnd::kRefused : RequestEnd::kNoAnswer;
            if (refused) f.core.mErrorMessages[id] = "This name is reserved.";
            f.core.Answer(SocialEvent(36), id);
        });
    shot("form", form);
    // The form scrolled to its end: the terms and news boxes, Sign Up, Cancel and the note under them.
    shot("form-end", [&form](Flow& f) {
        form(f);
        auto* screen = f.Sub<RegistrationViewController>();
        if (!screen || !screen->m_ScrollView) return;
        UI::ScrollView& scroll = *screen->m_ScrollView;
        scroll.SetContentOffset({0, std::max(0.0, scroll.ContentSize().height - scroll.Bounds().size.height)});
    });
    // The real-name row being typed in: its clear button at the row's right end.
    shot("real-name-typing", [&form](Flow& f) {
        form(f);
        auto* screen = f.Sub<RegistrationViewController>();
        if (!screen || !screen->m_txfRealname || !UI::Tap(*screen->m_txfRealname)) return;
        f.application.GetKeyboard().Press({UI::KeyPress::Kind::kText, "Rio Ruiz"});
    });
}

void StoreShots(Shots& shots) {
    const auto shot = [&](const std::string& name, const std::function<void(QZTest::StoreRun&)>& steps) {
        if (!shots.Wanted("store-" + name)) return;
        QZTest::StoreRun run;
        run.Open(shots.mLanguage);
        steps(run);
        std::set<std::string> wayOut;
        for (const char* word : {"Cancel", "Close", "Dismiss", "Exit", "Back"})
            if (auto text = run.Controller()->getString(word)) wayOut.insert(*text);
        shots.Draw("store-" + name, run.app->Text(), *run.Controller()->window, {}, wayOut);
    };
    shot("loading", [](QZTest::StoreRun&) {});
    shot("empty", [](QZTest::StoreRun& run) { run.AnswerList(0); });
    shot("items", [](QZTest::StoreRun& run) { run.AnswerList(4); });
    shot("error", [](QZTest::StoreRun& run) {
        run.AnswerList(4);
        run.Controller()->showError(3, false);
    });
    // New items with their ribbons, and the count of new items on the "New" category.
    shot("new-items", [](QZTest::StoreRun& run) {
        run.core.mNewItemsBadge = 4;
        run.AnswerList(4);
        for (auto& item : *run.Info().mtxItemsList) item->m_bItemNew = true;
        run.Screen().loadMtxProductsList();
    });
    // A bought item's install under way, a third of it in.
    shot("installing", [](QZTest::StoreRun& run) {
        run.AnswerList(4);
        (*run.Info().mtxItemsList)[0]->m_bGranted = true;
        run.core.mDownloadProgress = 33;
        run.Screen().downloadAction(0);
        run.Screen().update();
    });
    shot("help", [](QZTest::StoreRun& run) {
        run.AnswerList(4);
        run.Screen().navBar->helpAction();
    });
    // The selected item's button on its buy face (a tick after its price), and My Stuff empty.
    shot("buy-now", [](QZTest::StoreRun& run) {
        run.AnswerList(4);
        run.loop.Advance(1.5);
    });
    shot("mystuff-empty", [](QZTest::StoreRun& run) {
        run.AnswerList(4);
        run.Screen().catBar->receiveTouchPoint({1, 1});
        run.AnswerList(0);
    });
    // My Stuff with what the user has: an installed item selected (its installed face, no price
    // after two ticks, no ribbon) beside a bought one, both marked new by the server.
    shot("mystuff-owned", [](QZTest::StoreRun& run) {
        run.AnswerList(4);
        run.Screen().catBar->receiveTouchPoint({1, 1});
        auto installed = run.Item(1001, true), bought = run.Item(1002, true);
        installed->m_bItemNew = bought->m_bItemNew = true;
        run.Info().updateItemStatus(1001, 3);
        run.Info().updateItemStatus(1002, 2);
        run.core.Answer(SocialEvent::kStoreItemList, run.core.mLastRequestId,
                        Fdn::Value(Fdn::Array{Fdn::Value(std::shared_ptr<Fdn::Object>(installed)),
                                              Fdn::Value(std::shared_ptr<Fdn::Object>(bought))}));
        run.Screen().selectRow({0, 0}, false);
        run.loop.Advance(3.1);
    });
    // My Stuff's Restore waiting for the platform store, with its Cancel.
    shot("restoring", [](QZTest::StoreRun& run) {
        run.core.mbHasPaidItems = true;
        run.AnswerList(4);
        run.Screen().navBar->restoreItemsAction();
    });
    // A purchase's end as the server leaves it: the record refused with the server's reason and
    // the transaction to quote, no answer (the payment kept), a record never sent.
    const auto ended = [](QZTest::StoreRun& run, const std::vector<std::pair<const char*, const char*>>& keys,
                          bool notSent = false) {
        run.AnswerList(4);
        run.Screen().buyAction(0);
        if (notSent) run.core.mRequestEnds[run.core.mLastRequestId] = RequestEnd::kNotSent;
        Fdn::Dictionary end;
        end.Set("itemSellId", Fdn::Value("1001"));
        for (const auto& [key, value] : keys) end.Set(key, Fdn::Value(value));
        run.core.Answer(SocialEvent::kPurchaseFailed, run.core.mLastRequestId, Fdn::Value(std::move(end)));
    };
    shot("record-refused", [ended](QZTest::StoreRun& run) {
        ended(run, {{"resultCode", "-1111"},
                    {kPurchaseRecordRefusedKey, "1"},
                    {kPurchaseTransactionKey, "1000000042"},
                    {kPurchaseRefusalMessageKey, "The receipt's signature does not match the one the store issued for this device"}});
    });
    shot("payment-kept", [ended](QZTest::StoreRun& run) { ended(run, {{"resultCode", "-1111"}}); });
    shot("record-not-sent", [ended](QZTest::StoreRun& run) { ended(run, {{"resultCode", "-1111"}}, true); });
    // A restore whose installs got no answer: the count of those installed, the others named.
    shot("restore-count", [](QZTest::StoreRun& run) {
        run.AnswerList(4);
        run.Screen().navBar->restoreItemsAction();
        Fdn::Array restored;
        for (const char* id : {"1001", "1002", "1003", "1004"}) {
            Fdn::Dictionary entry;
            entry.Set("itemSellId", Fdn::Value(id));
            entry.Set("granted", Fdn::Value("1"));
            restored.push_back(Fdn::Value(std::move(entry)));
        }
        run.core.Answer(SocialEvent::kRestoreFinished, run.core.mLastRequestId, Fdn::Value(restored));
        run.core.Answer(SocialEvent::kItemDownloaded, run.core.mLastRequestId, restored[3]);
        for (int i = 0; i < 3; ++i) run.core.Answer(SocialEvent::kRequestTimedOut, run.core.mLastRequestId);
    });
}

// The game's own alert for a payment whose record the server refused, as the glue words it (the
// game's texts are English only), over the game's window turned onto the landscape screen.
void GameAlertShots(Shots& shots) {
    if (!shots.Wanted("game-alert-record-refused")) return;
    QZTest::StoreRun run;
    auto game = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
    game->SetCenter({240, 160});
    game->SetTransform(UI::AffineTransform::Rotation(-3.14159265358979323846 / 2));
    run.app->MakeKeyAndVisible(game);
    auto alert = std::make_shared<UI::AlertView>(
        "",
        "The store took your payment for 500 Premium Coins, but the server refused its record: The receipt's signature "
        "does not match the one the store issued for this device. Buying again pays again. Transaction 1000000042.",
        nullptr, "", std::vector<std::string>{"OK"});
    alert->Show(*game);
    shots.Draw("game-alert-record-refused", run.app->Text(), *game);
}

void CatalogueShots(Shots& shots) {
    using QZTest::Catalogue::CatalogueRun;
    std::vector<std::string> languages{"en", "fr", "de"};
    if (shots.mLanguage != "en") languages = {shots.mLanguage};
    for (const std::string& language : languages) {
        const std::string name = "catalogue-" + language;
        if (!shots.Wanted(name)) continue;
        CatalogueRun run(0, "https://dmg.example");
        run.Start(language);
        if (!run.Controller()) {
            ++shots.mFailures;
            continue;
        }
        std::set<std::string> wayOut;
        if (auto ok = run.Controller()->getString("AlertButStr")) wayOut.insert(*ok);
        shots.Draw(name, run.mApp->Text(), *run.Controller()->window, {}, wayOut);
    }
    // The page while it loads (the program fetches its pages): the indicator in its middle.
    if (shots.Wanted("catalogue-loading")) {
        // A local address: nothing is looked up, and the load is still under way when drawn.
        CatalogueRun run(0, "https://localhost:1");
        run.Dmg().SetFetchesPages(true);
        run.Start(shots.mLanguage);
        if (!run.Controller()) {
            ++shots.mFailures;
            return;
        }
        shots.Draw("catalogue-loading", run.mApp->Text(), *run.Controller()->window);
    }
}

}  // namespace

int main(int argc, char** argv) {
    Shots shots;
    int arg = 1;
    for (; arg < argc && argv[arg][0] == '-'; ++arg) {
        if (std::string(argv[arg]) == "--cut") shots.mListCut = true;
        else if (std::string(argv[arg]) == "--check") shots.mCheck = true;
        else if (std::string(argv[arg]) == "--reach") shots.mReach = true;
        else if (std::string(argv[arg]) == "--language" && arg + 1 < argc) shots.mLanguage = argv[++arg];
        else if (std::string(argv[arg]) == "--share" && arg + 1 < argc) {
            int share = -1, shares = 0;
            if (std::sscanf(argv[++arg], "%d/%d", &share, &shares) != 2 || shares < 1 || share < 0 || share >= shares) {
                std::fprintf(stderr, "qz_ui_shots: --share wants K/N with 0 <= K < N\n");
                return 2;
            }
            shots.mShare = share;
            shots.mShares = shares;
        }
        else break;
    }
    if (arg >= argc || argv[arg][0] == '-') {
        std::fprintf(stderr, "usage: qz_ui_shots [--language CODE] [--cut] [--check] [--reach] [--share K/N] OUTDIR [NAME...]\n");
        return 2;
    }
    shots.mDir = argv[arg++];
    std::error_code made;
    std::filesystem::create_directories(shots.mDir, made);
    for (; arg < argc; ++arg) shots.mOnly.emplace_back(argv[arg]);
    shots.mMatched.assign(shots.mOnly.size(), false);
    SocialShots(shots);
    AccountShots(shots);
    StoreShots(shots);
    GameAlertShots(shots);
    CatalogueShots(shots);
    for (size_t i = 0; i < shots.mOnly.size(); ++i)
        if (!shots.mMatched[i]) {
            std::fprintf(stderr, "qz_ui_shots: no screen is named like %s\n", shots.mOnly[i].c_str());
            ++shots.mFailures;
        }
    return shots.mFailures == 0 ? 0 : 1;
}
