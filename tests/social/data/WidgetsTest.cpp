// The shared widgets of the social screens, made from the bundle's nibs.
#include "social/data/KappaWidgets.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/runloop/RunLoop.h"
#include "social/core/SocialContext.h"
#include "social/data/ImageLoadingOperation.h"
#include "social/data/KAPPA_StringManager.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Social;
namespace Fdn = QZ::Platform::Foundation;
namespace UI = QZ::Platform::UI;
using QZTest::TempDir;

// Each test builds its own set of a run loop, a temporary folder, a foundation over a bundle, a
// social context and an application, so no state passes between tests. A test loads a view from a
// nib through the social context, drives it with direct calls or a tap, then compares outlets,
// frames, texts and images. Where a size depends on the font, the expected value is measured with
// the same application's text metrics, and status texts come from the bundle's string table.
struct Widgets {
    explicit Widgets(const std::string& bundle = QZ_SOCIAL_BUNDLE_DIR)
        : foundation(loop, {bundle, docs.Path(), docs.Path()}) {
        // This waits for the constructor body because the application is declared last and is
        // built only after the social context.
        social.SetApplication(&application);
    }
    // Looking expected texts up by number keeps the tests independent of the bundle's wording.
    std::string Text(int32_t number) { return social.sharedStringManager()->getStringWithKey(number); }
    // A window holding the view, so taps reach it.
    std::shared_ptr<UI::Window> Show(const std::shared_ptr<UI::View>& view) {
        auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 320, 480));
        window->AddSubview(view);
        application.MakeKeyAndVisible(window);
        return window;
    }

    // Members are built from top to bottom and destroyed in reverse. The loop and the folder must
    // stay above the foundation, which takes both in its constructor.
    QZ::Platform::RunLoop loop;
    TempDir docs;
    Fdn::FoundationContext foundation;
    SocialContext social{foundation};
    // Its windows, and the widgets in them, go before the social context.
    UI::Application application{foundation};
};

TEST(KappaWidgets, EveryNibLoadsWithItsOutletsAndActions) {
    Widgets w;
    auto user = KAPPA_TableViewCell::createCell<KAPPA_CommonUserCell>(w.social);
    ASSERT_NE(user, nullptr);
    EXPECT_TRUE(user->mIconImgView && user->mNameLblView && user->mDescLblView && user->mTimeLblView &&
                user->mMoreImgView && user->mSelBGImgView);
    EXPECT_TRUE(user->mIsSelectable);
    auto two = KAPPA_TableViewCell::createCell<KAPPA_TwoBtnUserDescriptionCell>(w.social);
    ASSERT_NE(two, nullptr);
    EXPECT_TRUE(two->mMessageLblView && two->mUserNameLblView && two->mDecorationLblView && two->mCloseBtnView &&
                two->mFirstBtnView && two->mSecondBtnView);
    // Exactly one target: the nib has connected the close action, and only once. The tap test
    // further down relies on one tap giving one call.
    EXPECT_EQ(two->mCloseBtnView->TargetCount(), 1u);
    auto counter = KAPPA_CounterView::counterViewFromNib(w.social);
    ASSERT_NE(counter, nullptr);
    EXPECT_TRUE(counter->mCounterImg && counter->mCounterLbl);
    // Unlike the cells, the avatar and the header are made by the caller and handed to the loader,
    // which connects the nib to that object.
    auto avatar = LoadKappaNib(w.social, "KAPPA_AvatarView", std::make_shared<KAPPA_AvatarView>(w.social));
    ASSERT_NE(avatar, nullptr);
    EXPECT_TRUE(avatar->mAvatarImg && avatar->mAvatarBtn);
    auto header =
        LoadKappaNib(w.social, "KAPPA_UpdateTableHeaderView", std::make_shared<KAPPA_UpdateTableHeaderView>(w.social));
    ASSERT_NE(header, nullptr);
    EXPECT_TRUE(header->mLastUpdateTimeLblView && header->mStatusLblView && header->mActivityView);
}

TEST(KappaWidgets, ANibWithoutTheCellGivesNothing) {
    TempDir bundle;
    std::filesystem::create_directories(bundle / "nibs");
    // A valid nib whose only view is a plain one, so there is no cell in it to return.
    ASSERT_TRUE(QZTest::WriteFileText(bundle / "nibs/Plain.json", R"({"class": "View", "frame": [0, 0, 10, 10]})"));
    // This one has the right class, but its label names an outlet the cell does not have. The
    // whole load must then give null, not a cell that is partly connected.
    ASSERT_TRUE(QZTest::WriteFileText(bundle / "nibs/Stranger.json",
                                      R"({"class": "KAPPA_CommonUserCell", "frame": [0, 0, 10, 10], "outlet": "x",
                                          "children": [{"class": "Label", "outlet": "mNoSuchOutlet"}]})"));
    Widgets w(bundle.Path());
    EXPECT_EQ(KAPPA_TableViewCell::cellFromNibNamed<KAPPA_CommonUserCell>(w.social, "Plain"), nullptr);
    EXPECT_EQ(KAPPA_TableViewCell::cellFromNibNamed<KAPPA_CommonUserCell>(w.social, "Stranger"), nullptr);
    EXPECT_EQ(KAPPA_TableViewCell::cellFromNibNamed<KAPPA_CommonUserCell>(w.social, "Missing"), nullptr);
    EXPECT_EQ(KAPPA_TableViewCell::createCell<KAPPA_TableViewCell>(w.social), nullptr);  // no nib of its own
    // A context made from the loop alone has no foundation and so no bundle to read nibs from. The
    // result is null here too.
    SocialContext bare(w.loop);
    EXPECT_EQ(KAPPA_CounterView::counterViewFromNib(bare), nullptr);
}

TEST(KappaWidgets, CounterAndUserCell) {
    Widgets w;
    auto counter = KAPPA_CounterView::counterViewFromNib(w.social);
    ASSERT_NE(counter, nullptr);
    // Zero hides the picture as well as the number, so no empty badge is left on screen.
    counter->setLblValue(0);
    EXPECT_TRUE(counter->mCounterImg->IsHidden() && counter->mCounterLbl->IsHidden());
    counter->setLblValue(1);
    EXPECT_FALSE(counter->mCounterImg->IsHidden() || counter->mCounterLbl->IsHidden());
    EXPECT_EQ(counter->mCounterLbl->Text(), "1");
    counter->hilightNumberCounter(true, w.application);
    EXPECT_NE(UI::DumpTree(*counter).find("image=number_count_placeholder_orange.png"), std::string::npos);

    auto cell = KAPPA_TableViewCell::createCell<KAPPA_CommonUserCell>(w.social);
    ASSERT_NE(cell, nullptr);
    // A picture answer shows its image; one without (a failed download) the default avatar.
    Fdn::Dictionary answer;
    // 4 x 4 pixels of 4 bytes make the 64 bytes. A width of 4 cannot be confused with the default
    // avatar's 40 checked below.
    answer.Set("image", Fdn::Value(std::make_shared<UIImage>(UI::Image::FromPixels(4, 4, std::vector<uint8_t>(64, 9)))));
    cell->iconUrlDoneLoading(answer);
    EXPECT_EQ(cell->mIconImgView->GetImage()->Width(), 4);
    cell->iconUrlDoneLoading(Fdn::Dictionary());
    EXPECT_NE(UI::DumpTree(*cell).find("image=default_avatar_40x40.png"), std::string::npos);
    EXPECT_EQ(cell->mIconImgView->GetImage()->Width(), 40);
    // A download that fails keeps the default; a cell gone before its answer hears nothing.
    cell->setIconUrl("http://127.0.0.1:9/none.png");
    auto gone = KAPPA_TableViewCell::createCell<KAPPA_CommonUserCell>(w.social);
    gone->setIconUrl("http://127.0.0.1:9/other.png");
    // Drops the test's only reference while the download may still be under way, so its answer can
    // arrive after the cell is gone.
    gone.reset();
    w.foundation.Operations().WaitUntilAllOperationsAreFinished();
    // The condition is never true, so the loop runs for the full 0.2 seconds. Finishing the
    // operations is not enough: answers still waiting on the loop must get their turn before the
    // picture is checked.
    w.loop.RunUntil([] { return false; }, 0.2);
    EXPECT_NE(UI::DumpTree(*cell).find("image=default_avatar_40x40.png"), std::string::npos);

    // Not selectable: no disclosure, and a touch does not highlight.
    cell->setSelectable(false);
    EXPECT_TRUE(cell->mMoreImgView->IsHidden());
    cell->setHighlighted(true, false);
    EXPECT_FALSE(cell->IsHighlighted());
    EXPECT_TRUE(cell->mSelBGImgView->IsHidden());
    // The same highlight call is repeated after switching back, which shows that the refusal came
    // from the selectable flag alone.
    cell->setSelectable(true);
    EXPECT_FALSE(cell->mMoreImgView->IsHidden());
    cell->setHighlighted(true, false);
    EXPECT_FALSE(cell->mSelBGImgView->IsHidden());

    // The description takes the measured height in the nib's width; shifting keeps right edges.
    const UI::Rect desc = cell->mDescLblView->Frame();
    cell->setDesc("one two three four five six seven eight nine ten eleven twelve thirteen fourteen");
    EXPECT_EQ(cell->mDescLblView->Frame().size.width, desc.size.width);
    EXPECT_GT(cell->mDescLblView->Frame().size.height, 13);
    EXPECT_LE(cell->mDescLblView->Frame().size.height, desc.size.height);
    const UI::Rect name = cell->mNameLblView->Frame();
    // The name moves to the icon's left edge and widens to match. With the icon at x 10, a name
    // from 60 to 260 becomes 250 wide and still ends at 260.
    cell->shiftLabelsLeft(true);
    EXPECT_EQ(cell->mNameLblView->Frame(),
              UI::Rect::Make(cell->mIconImgView->Frame().origin.x, name.origin.y, name.MaxX() - 10, name.size.height));
    cell->shiftLabelsLeft(false);
    EXPECT_EQ(cell->mNameLblView->Frame(), name);
    // This frame was taken before the long description was set, so shifting back also undoes the
    // measured height.
    EXPECT_EQ(cell->mDescLblView->Frame(), desc);
}

TEST(KappaWidgets, TwoButtonCellFollowsTheNameAndTellsItsScreen) {
    // Records what the cell reports. Closing and blocking share one list, while reports are kept
    // as "row:message".
    struct Screen final : KAPPA_TableViewCellDelegate {
        void twoBtnCellClosed(const UI::IndexPath& path) override { closed.push_back(path); }
        void reportUserAtIndex(const UI::IndexPath& path, const std::string& message) override {
            reports.push_back(std::to_string(path.row) + ":" + message);
        }
        void blockUserAtIndex(const UI::IndexPath& path) override { closed.push_back(path); }
        std::vector<UI::IndexPath> closed;
        std::vector<std::string> reports;
    };
    Widgets w;
    auto cell = KAPPA_TableViewCell::createCell<KAPPA_TwoBtnUserDescriptionCell>(w.social);
    ASSERT_NE(cell, nullptr);
    const UI::Rect name = cell->mUserNameLblView->Frame(), message = cell->mMessageLblView->Frame();
    const double gap = message.origin.x - name.MaxX();
    cell->setUserName("Annabelle Longname");
    const double width = w.application.Text().SizeWithFont("Annabelle Longname", cell->mUserNameLblView->GetFont()).width;
    EXPECT_EQ(cell->mUserNameLblView->Frame().size.width, width);
    // The shift is cut to whole points. A name at x 10 and 80 wide whose text measures 131.6 gives
    // 51.6, so the message moves by 51 and loses 51 of width, keeping its right edge.
    const double moved = double(int64_t(name.origin.x + width - name.MaxX()));
    EXPECT_EQ(cell->mMessageLblView->Frame().origin.x, message.origin.x + moved);
    EXPECT_EQ(cell->mMessageLblView->Frame().size.width, message.size.width - moved);
    // The fraction cut from the shift ends up in the gap, hence the tolerance of one point.
    EXPECT_NEAR(cell->mMessageLblView->Frame().origin.x - cell->mUserNameLblView->Frame().MaxX(), gap, 1.0);

    Screen screen;
    cell->mDelegate = &screen;
    // The cell passes this path to its delegate, so row 3 must come back in both the close and the
    // report.
    cell->mIndexPath = {0, 3};
    auto window = w.Show(cell);
    ASSERT_TRUE(UI::Tap(*cell->mCloseBtnView));
    ASSERT_EQ(screen.closed.size(), 1u);
    EXPECT_EQ(screen.closed[0].row, 3);
    cell->reportUserWithMessage("spam");
    EXPECT_EQ(screen.reports, std::vector<std::string>{"3:spam"});
}

TEST(KappaWidgets, AutoSizeLabelCapsItsLines) {
    Widgets w;
    const UI::TextMetrics& metrics = w.application.Text();
    KAPPA_AutoSizeLabel label(UI::Rect::Make(10, 20, 200, 10));
    label.SetFont(UI::Font::WithName("Arial", 12));
    label.SetLineBreakMode(UI::LineBreakMode::kWordWrap);
    const double line = metrics.SizeWithFont("x", label.GetFont()).height;
    // Explicit line breaks fix the count at five, since each word fits easily in the width of 200.
    const std::string five = "one\ntwo\nthree\nfour\nfive";
    label.setText(five, metrics);
    EXPECT_EQ(label.NumberOfLines(), 5);
    label.mMaxNumLines = 2;
    label.setText(five, metrics);
    EXPECT_EQ(label.NumberOfLines(), 2);
    EXPECT_EQ(label.Frame().size.height, 2 * line);
    EXPECT_EQ(label.Frame().size.width, 200);
    // The cap limits the line count and the height; the text itself is kept whole.
    EXPECT_EQ(label.Text(), five);
    label.initialFrame.size.height = 100;  // a taller start keeps its height
    label.setText(five, metrics);
    EXPECT_EQ(label.Frame().size.height, 100);
    // No text counts as one line and brings back the starting frame, now 100 high.
    label.setText(std::nullopt, metrics);
    EXPECT_EQ(label.NumberOfLines(), 1);
    EXPECT_EQ(label.Frame(), label.initialFrame);
}

TEST(KappaWidgets, UpdateHeaderStatusesAndDates) {
    Widgets w;
    // Set before the header is loaded and initialized, so that the status label can take the
    // colour up.
    w.social.SetCustomTextColor({0.2, 0.4, 0.6, 1});
    auto header =
        LoadKappaNib(w.social, "KAPPA_UpdateTableHeaderView", std::make_shared<KAPPA_UpdateTableHeaderView>(w.social));
    ASSERT_NE(header, nullptr);
    header->initialize();
    // With y at -60 and a height of 60 the header ends exactly at 0, just above the top of the
    // table's content.
    EXPECT_EQ(header->Frame(), UI::Rect::Make(0, -60, 320, 60));
    EXPECT_EQ(header->getStatus(), 1);
    EXPECT_EQ(header->mStatusLblView->Text(), w.Text(213));
    EXPECT_EQ(header->mStatusLblView->TextColor(), (UI::Color{0.2, 0.4, 0.6, 1}));
    header->toggleActivityView(true);
    EXPECT_EQ(header->getStatus(), 2);
    EXPECT_EQ(header->mStatusLblView->Text(), w.Text(136));
    EXPECT_TRUE(header->mActivityView->IsAnimating());
    header->setStatus(7);  // unknown: the text stays
    EXPECT_EQ(header->mStatusLblView->Text(), w.Text(136));
    header->setStatus(0);
    header->setMLastUpdateDate(std::nullopt);
    EXPECT_EQ(header->mLastUpdateTimeLblView->Text(), w.Text(133));
    EXPECT_EQ(header->mStatusLblView->Text(), w.Text(221));
    header->setMLastUpdateDate(Fdn::Date{1767225600});
    const std::string text = header->mLastUpdateTimeLblView->Text();
    EXPECT_EQ(text.find("%TIME%"), std::string::npos);
    EXPECT_NE(text, w.Text(133));
    // Searching backwards from position 0 can match only at the start, so this is a prefix test.
    // It compares the words before the placeholder and leaves the date's format open.
    EXPECT_EQ(text.rfind(w.Text(132).substr(0, w.Text(132).find("%TIME%")), 0), 0u);
}

TEST(KappaWidgets, AvatarTileTellsItsDelegateAndSelects) {
    struct Chooser final : KAPPA_AvatarViewDelegate {
        void avatarSelected(KAPPA_AvatarView&, const std::shared_ptr<UI::Image>& image) override { chosen.push_back(image); }
        std::vector<std::shared_ptr<UI::Image>> chosen;
    };
    Widgets w;
    auto avatar = LoadKappaNib(w.social, "KAPPA_AvatarView", std::make_shared<KAPPA_AvatarView>(w.social));
    ASSERT_NE(avatar, nullptr);
    Chooser chooser;
    avatar->delegate = &chooser;
    Fdn::Dictionary answer;
    // 6 x 6 pixels of 4 bytes make 144, and the width of 6 identifies this picture when the
    // delegate receives it.
    answer.Set("image", Fdn::Value(std::make_shared<UIImage>(UI::Image::FromPixels(6, 6, std::vector<uint8_t>(144, 3)))));
    avatar->iconUrlDoneLoading(answer);
    auto window = w.Show(avatar);
    // The tap is aimed at the picture, yet it must both inform the delegate and leave the button
    // selected.
    ASSERT_TRUE(UI::Tap(*avatar->mAvatarImg));
    ASSERT_EQ(chooser.chosen.size(), 1u);
    EXPECT_EQ(chooser.chosen[0]->Width(), 6);
    EXPECT_TRUE(avatar->mAvatarBtn->IsSelected());
    avatar->deselectAvatar();
    EXPECT_FALSE(avatar->mAvatarBtn->IsSelected());
}

}  // namespace

namespace {

TEST(KappaWidgets, UnderlineLiesThreePointsAboveTheBottomUnderTheText) {
    Widgets w;
    auto window = std::make_shared<UI::Window>(UI::Rect::Make(0, 0, 200, 60));
    window->SetBackgroundColor(UI::Color::White());
    auto label = std::make_shared<UnderlinedLabel>(UI::Rect::Make(20, 10, 160, 30));
    label->SetText("Terms");
    label->SetFont(UI::Font::WithName("Arial", 14));
    label->SetAlignment(UI::TextAlignment::kCenter);
    window->AddSubview(label);
    // The line is in the label's own coordinates: a height of 30 less 3 gives y 27, which is 37 in
    // the window because the label starts at 10.
    const UnderlinedLabel::Line line = label->UnderlineIn(w.application.Text());
    const double width = w.application.Text().SizeWithFont("Terms", label->GetFont()).width;
    EXPECT_EQ(line.y, 27);
    EXPECT_EQ(line.x1 - line.x0, width);
    // Centred text leaves equal room on both sides; a text 40 wide would run from 60 to 100.
    EXPECT_EQ(line.x0, (160 - width) / 2);

    UI::Renderer renderer(w.application.Text());
    ASSERT_TRUE(renderer.Render(*window));
    const int middle = 20 + 80, bottom = 10 + 30;
    // The 0.4-wide line straddles rows 36 and 37 (y 37 in the window), faint but there.
    EXPECT_LT(renderer.PixelAt(middle, bottom - 3)[0], 250);
    // Centred on y 37, the line covers 36.8 to 37.2, a fifth of each row. That is why the limit is
    // just under white and not a dark value.
    EXPECT_LT(renderer.PixelAt(middle, bottom - 4)[0], 250);
    EXPECT_EQ(renderer.PixelAt(middle, bottom - 1)[0], 255);
    EXPECT_EQ(renderer.PixelAt(middle, bottom - 2)[0], 255);
    // Not past the text's ends.
    EXPECT_EQ(renderer.PixelAt(int(20 + line.x0) - 2, bottom - 3)[0], 255);
    // Two pixels of distance allow for the cut to whole numbers and for a partly covered pixel at
    // the line's end.
    EXPECT_EQ(renderer.PixelAt(int(20 + line.x1) + 2, bottom - 3)[0], 255);
    // A nib's label properties reach it.
    EXPECT_TRUE(IsViewOf<UI::Label>(*label));
}

}  // namespace
