/*
 * Drives tables, text fields, the keyboard, web views, alerts and animations as a user would, then
 * checks both the view's state and the steps that its delegates recorded, in order. The recorders
 * are locals passed to the views by address, so they are declared before the view that calls them
 * or swapped out again before the test ends. Table numbers follow from 44-point rows: 100 rows
 * make 4400 points of content.
 */
#include <gtest/gtest.h>

#include "platform/uikit/AlertView.h"
#include "platform/uikit/TableView.h"
#include "platform/uikit/TextInput.h"
#include "platform/uikit/WebView.h"

namespace {

using namespace QZ::Platform::UI;

// 100 rows of one identifier; records each step.
struct Rows final : TableViewDataSource, TableViewDelegate {
    int mRows = 100;
    // Counts only cells built here; one handed back by the table for reuse does not raise it, so
    // it shows how far reuse goes.
    int mMade = 0;
    // Makes CellForRow answer nullptr, to see what the table puts in a missing cell's place.
    bool mbGiveNothing = false;
    std::vector<std::string> mSteps;

    int NumberOfRows(TableView&, int) override { return mRows; }
    std::shared_ptr<TableViewCell> CellForRow(TableView& table, IndexPath path) override {
        mSteps.push_back("cell " + std::to_string(path.row));
        if (mbGiveNothing) return nullptr;
        auto cell = table.DequeueReusableCell("CellRow");
        if (!cell) {
            cell = std::make_shared<TableViewCell>("CellRow");
            ++mMade;
        }
        cell->TextLabel().SetText("row " + std::to_string(path.row));
        return cell;
    }
    void WillDisplayCell(TableView&, TableViewCell&, IndexPath path) override {
        mSteps.push_back("display " + std::to_string(path.row));
    }
    void DidSelectRow(TableView&, IndexPath path) override { mSteps.push_back("select " + std::to_string(path.row)); }
    void DidDeselectRow(TableView&, IndexPath path) override { mSteps.push_back("deselect " + std::to_string(path.row)); }
    void ScrollViewWillBeginDragging(ScrollView&) override { mSteps.push_back("begin drag"); }
    void ScrollViewDidEndDragging(ScrollView&, bool) override { mSteps.push_back("end drag"); }
};

TEST(TableViewTest, VisibleRowsOnlyAndCellsReusedByIdentifier) {
    Rows rows;
    auto table = std::make_shared<TableView>(Rect::Make(0, 0, 320, 480));
    table->SetDataSource(&rows);
    table->SetDelegate(&rows);
    table->ReloadData();
    // 480 / 44 is 10.9, so ten whole rows and part of an eleventh show, each in a newly made cell.
    EXPECT_EQ(table->VisibleCellCount(), 11u);
    EXPECT_EQ(rows.mMade, 11);
    EXPECT_EQ(rows.mSteps[0], "cell 0");
    EXPECT_EQ(rows.mSteps[1], "display 0");
    EXPECT_EQ(table->ContentSize().height, 4400);

    rows.mSteps.clear();
    size_t most = 0;
    // Replaces rows as delegate during the drag to measure the cells held. It passes on the drag
    // and display calls but not selection; rows stays the data source.
    struct Watch final : TableViewDelegate {
        Rows* mRows;
        TableView* mTable;
        size_t* mMost;
        // Shown and waiting cells are added together, since a cell that scrolls away moves from
        // one group to the other; the highest sum is kept.
        void ScrollViewDidScroll(ScrollView&) override {
            *mMost = std::max(*mMost, mTable->VisibleCellCount() + mTable->ReusableCellCount());
        }
        void WillDisplayCell(TableView& t, TableViewCell& c, IndexPath p) override { mRows->WillDisplayCell(t, c, p); }
        void ScrollViewWillBeginDragging(ScrollView& s) override { mRows->ScrollViewWillBeginDragging(s); }
        void ScrollViewDidEndDragging(ScrollView& s, bool d) override { mRows->ScrollViewDidEndDragging(s, d); }
    } watch;
    watch.mRows = &rows;
    watch.mTable = table.get();
    watch.mMost = &most;
    table->SetDelegate(&watch);
    Drag(*table, 440, 44);
    // The drag ends at offset 440, so the view spans 440 to 920: row 10 is at the top (440 / 44)
    // and row 20 is the last in sight (920 / 44 is 20.9). Ten further rows came into view at the
    // cost of one more cell.
    EXPECT_EQ(rows.mMade, 12);  // never more than 12 alive
    EXPECT_LE(most, 12u);
    EXPECT_EQ(table->VisibleCellCount(), 11u);
    EXPECT_EQ(table->IndexPathsForVisibleRows().front().row, 10);
    EXPECT_EQ(table->CellForRow({0, 20})->TextLabel().Text(), "row 20");
    EXPECT_EQ(rows.mSteps.front(), "begin drag");
    EXPECT_EQ(rows.mSteps[1], "cell 11");
    EXPECT_EQ(rows.mSteps[2], "display 11");
    EXPECT_EQ(rows.mSteps.back(), "end drag");

    // Needed for the taps below, as watch records no selections. watch is also declared after the
    // table and so destroyed before it; the table must not be left pointing at it.
    table->SetDelegate(&rows);
    table->ScrollToRow({0, 95});  // as near as the content allows
    // Row 95 starts at 95 * 44 = 4180, past the last possible offset of 3920, so the scroll stops
    // there with rows 89 to 99 showing. That is why rows 95 and 96 have cells to ask about below.
    EXPECT_EQ(table->ContentOffset().y, 4400 - 480);
    table->TapRow({0, 95});
    table->TapRow({0, 96});
    EXPECT_EQ(table->IndexPathForSelectedRow()->row, 96);
    EXPECT_TRUE(table->CellForRow({0, 96})->IsSelected());
    EXPECT_FALSE(table->CellForRow({0, 95})->IsSelected());
    table->TapRow({0, 500});  // no such row
    EXPECT_EQ(table->IndexPathForSelectedRow()->row, 96);
}

// A table that follows its holder's size lays out the rows the new size brings into sight, each
// row as wide as the table, and its last row can then be scrolled to the table's bottom edge.
TEST(TableViewTest, ATableFollowingItsHolderShowsTheRowsItsSizeReaches) {
    Rows rows;
    rows.mRows = 10;
    auto holder = std::make_shared<View>(Rect::Make(0, 0, 320, 100));
    auto table = std::make_shared<TableView>(Rect::Make(0, 0, 320, 100));
    table->SetAutoresizingMask(Autoresizing::kFlexibleWidth | Autoresizing::kFlexibleHeight);
    table->SetDataSource(&rows);
    table->SetDelegate(&rows);
    holder->AddSubview(table);
    table->ReloadData();
    EXPECT_EQ(table->VisibleCellCount(), 3u);
    // No reload is called: the holder's new size alone must bring in the rows. 300 / 44 is 6.8, so
    // seven show, the last starting at 6 * 44 = 264.
    holder->SetFrame(Rect::Make(0, 0, 300, 300));
    EXPECT_EQ(table->VisibleCellCount(), 7u);
    EXPECT_EQ(table->CellForRow({0, 6})->Frame(), Rect::Make(0, 264, 300, 44));
    EXPECT_EQ(table->CellForRow({0, 0})->Frame().size.width, 300);
    holder->SetFrame(Rect::Make(0, 0, 300, 200));
    // Ten rows make 440 points and 200 of them show, so 1000 is held to 240, which puts row 9's
    // bottom edge exactly on the table's.
    table->SetContentOffset({0, 1000});
    EXPECT_EQ(table->ContentOffset().y, 240);
    EXPECT_EQ(table->CellForRow({0, 9})->Frame().MaxY() - table->ContentOffset().y, 200);
}

TEST(TableViewTest, ReloadingRowsAsksOnlyForThoseShown) {
    Rows rows;
    auto table = std::make_shared<TableView>(Rect::Make(0, 0, 320, 480));
    table->SetDataSource(&rows);
    table->SetDelegate(&rows);
    table->ReloadData();
    // Kept only to compare identity: a row not named in the reload must still have this very cell
    // afterwards.
    TableViewCell* kept = table->CellForRow({0, 1});
    rows.mSteps.clear();
    // Given out of order, yet the table asks for them from the top down, 2 before 4.
    table->ReloadRows({{0, 4}, {0, 2}, {0, 50}});  // row 50 is not shown
    EXPECT_EQ(rows.mSteps, (std::vector<std::string>{"cell 2", "display 2", "cell 4", "display 4"}));
    EXPECT_EQ(table->CellForRow({0, 1}), kept);
    EXPECT_EQ(table->VisibleCellCount(), 11u);
    EXPECT_EQ(rows.mMade, 11);  // the two reloaded rows took each other's cells
}

TEST(TableViewTest, MissingCellsAndDisagreeingDeletionsAreMended) {
    Rows rows;
    rows.mRows = 3;
    rows.mbGiveNothing = true;
    auto table = std::make_shared<TableView>(Rect::Make(0, 0, 320, 480));
    table->SetDataSource(&rows);
    std::vector<std::string> logged;
    table->SetLog([&](const std::string& line) { logged.push_back(line); });
    table->ReloadData();
    // Given nullptr for each row, the table shows blank cells instead, and the check of logged
    // below shows that it does so silently.
    ASSERT_EQ(table->VisibleCellCount(), 3u);
    EXPECT_TRUE(table->CellForRow({0, 2})->TextLabel().Text().empty());
    rows.mbGiveNothing = false;
    // The data changes first and the table is told afterwards: 3 rows shown less 1 deleted equals
    // the 2 now reported, so nothing is logged.
    rows.mRows = 2;
    table->DeleteRows({{0, 1}});  // agrees
    EXPECT_TRUE(logged.empty());
    EXPECT_EQ(table->VisibleCellCount(), 2u);
    rows.mRows = 2;
    // 2 less 1 would be 1, but the source still reports 2: the table logs one line and shows the
    // source's count.
    table->DeleteRows({{0, 0}});  // the data still has 2 rows
    EXPECT_EQ(logged.size(), 1u);
    EXPECT_EQ(table->VisibleCellCount(), 2u);
}

TEST(TextInputTest, DelegateLimitsTypingAndKeyboardPostsItsBounds) {
    QZ::Platform::Foundation::NotificationCenter center;
    Keyboard keyboard(center);
    std::vector<std::string> posted;
    center.AddObserver(&posted, "", [&](const QZ::Platform::Foundation::Notification& n) {
        // The array holds x, y, width and height, so entries 2 and 3 are the keyboard's size.
        const auto& bounds = n.mUserInfo[Keyboard::kBoundsKey].GetArray();
        posted.push_back(n.mName + " " + bounds[2].Describe() + "x" + bounds[3].Describe());
    });
    struct Sixteen final : TextFieldDelegate {
        std::vector<std::string> mSteps;
        // Works out the length after the edit in UTF-16 units: the present text, less the replaced
        // range, plus the new text. From 15 units, a one-unit letter gives 16 and passes; a
        // two-unit emoji after it would give 18 and is refused.
        bool ShouldChangeCharacters(TextField& field, size_t, size_t length, const std::string& text) override {
            return Utf16Length(field.Text()) - length + Utf16Length(text) <= 16;
        }
        void DidBeginEditing(TextField&) override { mSteps.push_back("begin"); }
        bool ShouldReturn(TextField& field) override {
            // Pushed before resigning, because giving up the keyboard is what brings DidEndEditing
            // and its own entry.
            mSteps.push_back("return");
            return field.ResignFirstResponder();
        }
        void DidEndEditing(TextField&) override { mSteps.push_back("end"); }
    } limit;
    auto field = std::make_shared<TextField>(Rect::Make(10, 10, 200, 31));
    field->SetDelegate(&limit);
    field->TypeText("ignored while not editing");
    EXPECT_EQ(field->Text(), "");
    ASSERT_TRUE(field->BecomeFirstResponder(keyboard));
    // The delegate is asked piece by piece, not once for the whole string, so the first 16
    // characters stay and only the rest are refused.
    field->TypeText("abcdefghijklmnopqrst");  // 20 characters
    EXPECT_EQ(field->Text(), "abcdefghijklmnop");
    field->Backspace();
    field->TypeText("\xc3\xa9\xf0\x9f\x98\x80");  // one unit, then two that do not fit
    EXPECT_EQ(field->Text(), "abcdefghijklmno\xc3\xa9");
    field->PressReturn();
    EXPECT_FALSE(keyboard.IsVisible());
    EXPECT_EQ(limit.mSteps, (std::vector<std::string>{"begin", "return", "end"}));
    field->SetSecureTextEntry(true);
    std::string dump;
    field->DescribeProperties(dump);
    // The field still holds text that begins with these letters, so the dump really had something
    // to keep back.
    EXPECT_EQ(dump.find("abc"), std::string::npos);
    field->WipeText();
    EXPECT_EQ(field->Text(), "");

    keyboard.SetOrientation(3);
    auto view = std::make_shared<TextView>(Rect::Make(0, 0, 320, 100));
    ASSERT_TRUE(view->BecomeFirstResponder(keyboard));
    view->TypeText("hi");
    EXPECT_EQ(view->Text(), "hi");
    ASSERT_TRUE(field->BecomeFirstResponder(keyboard));  // the view gives the keyboard up; it stays shown
    EXPECT_FALSE(view->IsEditing());
    field.reset();  // the keyboard forgets a field that goes away
    EXPECT_FALSE(keyboard.IsVisible());
    // Two steps leave no entry here: passing the keyboard from the view to the field, and the
    // hiding that follows when the field is destroyed.
    EXPECT_EQ(posted, (std::vector<std::string>{"UIKeyboardWillShowNotification 320x216", "UIKeyboardDidShowNotification 320x216",
                                                "UIKeyboardWillHideNotification 320x216", "UIKeyboardDidHideNotification 320x216",
                                                "UIKeyboardWillShowNotification 480x162", "UIKeyboardDidShowNotification 480x162"}));
    EXPECT_EQ(Keyboard::BoundsFor(1), Rect::Make(0, 0, 320, 216));
    EXPECT_EQ(Keyboard::BoundsFor(4), Rect::Make(0, 0, 480, 162));
}

TEST(WebViewTest, LicenceSentenceListsItsLinkAndATapAsksTheDelegate) {
    struct Asking final : WebViewDelegate {
        std::vector<std::string> mAsked;
        bool ShouldStartLoad(WebView&, const std::string& url, NavigationType type) override {
            mAsked.push_back(std::to_string(int(type)) + " " + url);
            return url != "http://eula/";  // the screen shows its licence itself
        }
    } delegate;
    auto web = std::make_shared<WebView>(Rect::Make(0, 0, 280, 40));
    web->SetDelegate(&delegate);
    web->LoadHtmlString(
        "<html><head><style>body{font: 45px \"Arial\", sans-serif;color: #666666;}</style></head><body>I agree to the "
        "<a href=\"http://eula\">QZ License</a></body></html>",
        "");
    ASSERT_EQ(web->Links().size(), 1u);
    EXPECT_EQ(web->Links()[0].mText, "QZ License");
    // The link's address comes back with a slash after the host, and the delegate above compares
    // against that form, not the one written in the page.
    EXPECT_EQ(web->Links()[0].mUrl, "http://eula/");
    EXPECT_EQ(web->Text(), "I agree to the QZ License");
    EXPECT_FALSE(web->TapLink("QZ License"));
    EXPECT_FALSE(web->TapLink("nothing"));
    EXPECT_EQ(delegate.mAsked, (std::vector<std::string>{"5 about:blank", "0 http://eula/"}));
    EXPECT_EQ(web->Url(), "about:blank");
    // Relative links resolve against the base; scripts never run.
    web->LoadHtmlString("<p>x <a href='/more?a=1'>More</a><script>document.write('ran')</script></p>", "https://h.example/dir/page");
    // A link that starts with a slash replaces the base's whole path and keeps its scheme and
    // host.
    EXPECT_EQ(web->Links()[0].mUrl, "https://h.example/more?a=1");
    EXPECT_EQ(web->Text().find("ran"), std::string::npos);
    EXPECT_TRUE(web->TapLink("More"));
    EXPECT_EQ(web->Url(), "https://h.example/more?a=1");
    EXPECT_EQ(web->StringByEvaluatingJavaScript("document.title"), "");
    // The hook gets the script's text, and what it returns becomes the result.
    web->SetScriptHook([](const std::string& script) { return script == "document.title" ? std::string("T") : std::string(); });
    EXPECT_EQ(web->StringByEvaluatingJavaScript("document.title"), "T");
}

TEST(AlertViewTest, ButtonsOutOfRangeAreIgnoredAndAnimationsLogged) {
    struct Clicks final : AlertViewDelegate {
        std::vector<std::string> mSteps;
        void WillPresentAlertView(AlertView&) override { mSteps.push_back("present"); }
        void ClickedButtonAtIndex(AlertView& alert, int index) override { mSteps.push_back("click " + alert.ButtonTitleAtIndex(index)); }
        void DidDismissWithButtonIndex(AlertView&, int index) override { mSteps.push_back("dismiss " + std::to_string(index)); }
    } clicks;
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto alert = std::make_shared<AlertView>("Error", "Try again", &clicks, "OK", std::vector<std::string>{"Retry"});
    // The cancel title takes index 0 and the other titles follow from 1, so tapping 1 below means
    // Retry.
    EXPECT_EQ(alert->CancelButtonIndex(), 0);
    EXPECT_EQ(alert->FirstOtherButtonIndex(), 1);
    alert->Show(*window);
    // Only 0 and 1 exist; an index on either side leaves the alert up and reports nothing to the
    // delegate.
    alert->TapButton(5);
    alert->TapButton(-1);
    EXPECT_TRUE(alert->IsVisible());
    alert->TapButton(1);
    alert->TapButton(0);  // already gone
    EXPECT_EQ(clicks.mSteps, (std::vector<std::string>{"present", "click Retry", "dismiss 1"}));
    EXPECT_TRUE(window->Subviews().empty());

    auto spinner = std::make_shared<ActivityIndicatorView>(Rect::Make(0, 0, 20, 20));
    spinner->StartAnimating();
    spinner->StopAnimating();
    // Stopping the spinner also hides it, without a call to SetHidden.
    EXPECT_TRUE(spinner->IsHidden());
    ProgressView progress;
    progress.SetProgress(1.5);
    EXPECT_EQ(progress.Progress(), 1);
    Animations animations;
    bool done = false;
    // Both callbacks have run by the time Animate returns, so the checks can follow directly; the
    // log keeps the name and the duration.
    animations.Animate("fade", 0.3, [&] { spinner->SetAlpha(0); }, [&](bool finished) { done = finished; });
    EXPECT_EQ(spinner->Alpha(), 0);
    EXPECT_TRUE(done);
    EXPECT_EQ(animations.Log(), (std::vector<std::string>{"animate fade 0.3"}));
}

}  // namespace
