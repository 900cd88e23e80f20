// Typing into fields through the window's key entry point (X keysyms with the input method's
// text), the keyboard's notifications on a real focus change, and the caret as drawn.

#include <X11/keysym.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <utility>

#include "platform/shell/Screen.h"
#include "platform/uikit/Application.h"
#include "platform/uikit/Nib.h"
#include "platform/uikit/Renderer.h"
#include "platform/uikit/TextInput.h"
#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::UI;
namespace Fdn = QZ::Platform::Foundation;

// One key of a sequence: a keysym with the text the input method gives for it.
struct Key {
    uint32_t mKeysym;
    const char* mText;
};
Key Text(const char* text) { return {0, text}; }
constexpr Key kBackspace{XK_BackSpace, ""};
constexpr Key kLeft{XK_Left, ""};
constexpr Key kHome{XK_Home, ""};
constexpr Key kEnd{XK_End, ""};

// Records what the field's delegate is asked, and may refuse text.
struct Recorder final : TextFieldDelegate {
    std::vector<std::string> mSteps;
    bool mbReturnEnds = true;
    bool ShouldChangeCharacters(TextField&, size_t location, size_t length, const std::string& text) override {
        mSteps.push_back(std::to_string(location) + "+" + std::to_string(length) + "=" + text);
        return text != "!";
    }
    bool ShouldReturn(TextField& field) override {
        mSteps.push_back("return");
        return mbReturnEnds ? field.ResignFirstResponder() : false;
    }
};

struct Form {
    Fdn::NotificationCenter center;
    Keyboard keyboard{center};
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    std::shared_ptr<TextField> name = std::make_shared<TextField>(Rect::Make(10, 10, 200, 31));
    std::shared_ptr<TextField> password = std::make_shared<TextField>(Rect::Make(10, 50, 200, 31));
    std::shared_ptr<TextView> comment = std::make_shared<TextView>(Rect::Make(10, 90, 300, 80));
    std::vector<std::string> posted;

    Form() {
        window->AddSubview(name);
        window->AddSubview(password);
        window->AddSubview(comment);
        password->SetSecureTextEntry(true);
        center.AddObserver(this, "", [this](const Fdn::Notification& n) {
            const auto& bounds = n.mUserInfo[Keyboard::kBoundsKey].GetArray();
            posted.push_back(n.mName.substr(10) + " " + bounds[2].Describe() + "x" + bounds[3].Describe());
        });
    }
    void Type(const std::vector<Key>& keys) {
        for (const Key& key : keys) keyboard.PressWindowKey(key.mKeysym, key.mText);
    }
};

// An application for a form's window, so that its text view measures its lines.
struct AppHost {
    QZTest::TempDir dir;
    QZ::Platform::RunLoop loop;
    Fdn::FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    Application application{foundation};
};

TEST(TextEntryTest, KeySequencesEditAtTheCaretByWholeCharacters) {
    struct Case {
        const char* mName;
        std::vector<Key> mKeys;
        const char* mText;
        size_t mCaret;
    };
    const std::vector<Case> cases = {
        {"ascii", {Text("j"), Text("o"), Text("e"), Text(" 1")}, "joe 1", 5},
        {"accented", {Text("Ren"), Text("\xc3\xa9")}, "Ren\xc3\xa9", 5},
        {"cjk", {Text("\xe5\xbc\xa0"), Text("\xe4\xbc\x9f")}, "\xe5\xbc\xa0\xe4\xbc\x9f", 6},
        {"backspace over a two-byte letter", {Text("Jos\xc3\xa9"), kBackspace}, "Jos", 3},
        {"backspace over a four-byte letter", {Text("a\xf0\x9f\x98\x80"), kBackspace}, "a", 1},
        {"backspace over a letter and its mark", {Text("ne\xcc\x81"), kBackspace}, "n", 1},
        {"backspace over a flag", {Text("x\xf0\x9f\x87\xab\xf0\x9f\x87\xb7"), kBackspace}, "x", 1},
        {"backspace on nothing", {kBackspace, Text("a")}, "a", 1},
        {"insert before the last letter", {Text("ac"), kLeft, Text("b")}, "abc", 2},
        {"left over a multibyte letter", {Text("\xc3\xa9t\xc3\xa9"), kLeft, kLeft, kBackspace}, "t\xc3\xa9", 0},
        {"home and end", {Text("bc"), kHome, Text("a"), kEnd, Text("d")}, "abcd", 4},
        {"control characters are not text", {{XK_Escape, ""}, {XK_F1, ""}, Text("k")}, "k", 1},
        {"refused character", {Text("a!b")}, "ab", 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Form form;
        Recorder recorder;
        form.name->SetDelegate(&recorder);
        ASSERT_TRUE(form.keyboard.Focus(*form.name));
        form.Type(c.mKeys);
        EXPECT_EQ(form.name->Text(), c.mText);
        EXPECT_EQ(form.name->Caret(), c.mCaret);
    }
}

TEST(TextEntryTest, DelegateSeesUtf16RangesAndReturnAsksIt) {
    Form form;
    Recorder recorder;
    form.name->SetDelegate(&recorder);
    std::vector<std::string> events;
    form.name->AddTarget(&events, ControlEvent::kEditingChanged | ControlEvent::kEditingDidEndOnExit,
                         [&](Control&, uint32_t event) { events.push_back(event == ControlEvent::kEditingChanged ? "changed" : "exit"); });
    // Nobody holds the keyboard: the key goes nowhere.
    EXPECT_FALSE(form.keyboard.PressWindowKey(0, "a"));
    ASSERT_TRUE(form.keyboard.Focus(*form.name));
    form.Type({Text("\xf0\x9f\x98\x80z"), kLeft, kBackspace});
    EXPECT_EQ(recorder.mSteps, (std::vector<std::string>{"0+0=\xf0\x9f\x98\x80", "2+0=z", "0+2="}));
    EXPECT_EQ(form.name->Text(), "z");
    recorder.mbReturnEnds = false;
    form.Type({{XK_Return, ""}});
    EXPECT_TRUE(form.name->IsEditing());
    EXPECT_EQ(events, (std::vector<std::string>{"changed", "changed", "changed"}));
    recorder.mbReturnEnds = true;
    form.Type({{XK_KP_Enter, ""}});
    EXPECT_FALSE(form.name->IsEditing());
    EXPECT_EQ(recorder.mSteps.back(), "return");
    EXPECT_FALSE(form.keyboard.PressWindowKey(0, "a"));

    // A field taken out of its window takes no keys.
    ASSERT_TRUE(form.keyboard.Focus(*form.name));
    form.name->RemoveFromSuperview();
    EXPECT_FALSE(form.keyboard.PressWindowKey(0, "a"));
    EXPECT_EQ(form.name->Text(), "z");

    // A keyboard that goes first leaves its field editing nothing.
    auto keyboard = std::make_unique<Keyboard>(form.center);
    ASSERT_TRUE(keyboard->Focus(*form.password));
    keyboard.reset();
    EXPECT_FALSE(form.password->IsEditing());
    EXPECT_TRUE(form.password->ResignFirstResponder());
}

TEST(TextEntryTest, SecureFieldKeepsItsTextAndShowsOneBulletPerLetter) {
    Form form;
    ASSERT_TRUE(form.keyboard.Focus(*form.password));
    form.Type({Text("p\xc3\xa4ss"), Text("e\xcc\x81"), kBackspace, Text("!")});
    EXPECT_EQ(form.password->Text(), "p\xc3\xa4ss!");
    EXPECT_EQ(form.password->DisplayedText(), "\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2\xe2\x80\xa2");
    EXPECT_EQ(form.password->DisplayedCaret(), 15u);
    form.Type({kLeft, kLeft});
    EXPECT_EQ(form.password->DisplayedCaret(), 9u);
    const std::string dump = DumpTree(*form.window);
    EXPECT_EQ(dump.find("ss!"), std::string::npos);
}

TEST(TextEntryTest, TabAndFocusChangesPostTheKeyboardOnceForTheOrientation) {
    Form form;
    auto hidden = std::make_shared<TextField>(Rect::Make(10, 200, 100, 31));
    hidden->SetHidden(true);
    auto disabled = std::make_shared<TextField>(Rect::Make(10, 240, 100, 31));
    disabled->SetEnabled(false);
    form.window->InsertSubview(hidden, 1);
    form.window->InsertSubview(disabled, 2);
    form.comment->SetDelegate(nullptr);

    ASSERT_TRUE(form.keyboard.Focus(*form.name));
    form.Type({{XK_Tab, ""}});  // past the hidden and the disabled field
    EXPECT_TRUE(form.password->IsEditing());
    EXPECT_FALSE(form.name->IsEditing());
    form.Type({{XK_Tab, ""}, Text("hi"), {XK_Return, ""}});  // a text view takes a line end
    EXPECT_TRUE(form.comment->IsEditing());
    EXPECT_EQ(form.comment->Text(), "hi\n");
    form.Type({kBackspace, kBackspace});
    EXPECT_EQ(form.comment->Text(), "h");
    form.Type({{XK_ISO_Left_Tab, ""}});  // Shift-Tab goes back
    EXPECT_TRUE(form.password->IsEditing());
    form.Type({{XK_Tab, ""}, {XK_Tab, ""}});  // and round from the last to the first
    EXPECT_TRUE(form.name->IsEditing());
    EXPECT_FALSE(form.keyboard.Focus(*disabled));
    EXPECT_FALSE(form.keyboard.Focus(*form.window));
    EXPECT_TRUE(EndEditing(*form.window));

    // The keyboard's frame follows the status bar unless set.
    const int32_t orientation = QZ::Platform::GetStatusBarOrientation();
    QZ::Platform::SetStatusBarOrientation(3);
    ASSERT_TRUE(form.keyboard.Focus(*form.comment));
    EXPECT_TRUE(EndEditing(*form.window));
    QZ::Platform::SetStatusBarOrientation(orientation);
    EXPECT_EQ(form.posted, (std::vector<std::string>{"WillShowNotification 320x216", "DidShowNotification 320x216",
                                                     "WillHideNotification 320x216", "DidHideNotification 320x216",
                                                     "WillShowNotification 480x162", "DidShowNotification 480x162",
                                                     "WillHideNotification 480x162", "DidHideNotification 480x162"}));
}

// Tab goes through the fields as they stand on the screen, not in the order they were added: a
// form whose optional row was added last but stands second, a row of two fields side by side (a
// point apart in height), and a field of a scrolled view; Shift-Tab walks the same way back. A
// modal popup keeps Tab among its own fields.
TEST(TextEntryTest, TabFollowsTheFieldsAsTheyStandOnTheScreen) {
    Fdn::NotificationCenter center;
    Keyboard keyboard{center};
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 480, 320));
    auto scroll = std::make_shared<ScrollView>(Rect::Make(0, 40, 480, 280));
    scroll->SetContentSize({480, 800});
    window->AddSubview(scroll);
    std::vector<std::pair<std::string, std::shared_ptr<TextField>>> fields;
    const auto add = [&](View& parent, const std::string& name, const Rect& frame) {
        auto field = std::make_shared<TextField>(frame);
        parent.AddSubview(field);
        fields.emplace_back(name, field);
        return field;
    };
    // In the scroll view's content, added in this order.
    add(*scroll, "user", Rect::Make(100, 20, 200, 30));
    add(*scroll, "password", Rect::Make(100, 140, 200, 30));
    add(*scroll, "age", Rect::Make(100, 190, 80, 30));
    add(*scroll, "last", Rect::Make(250, 81, 150, 30));
    add(*scroll, "first", Rect::Make(100, 80, 140, 30));
    add(*scroll, "terms", Rect::Make(100, 600, 200, 30));  // below the view's end until scrolled
    add(*window, "search", Rect::Make(10, 5, 200, 30));   // over the scroll view
    scroll->SetContentOffset({0, 10});
    const auto editing = [&] {
        for (const auto& [name, field] : fields)
            if (field->IsEditing()) return name;
        return std::string("none");
    };
    const auto walk = [&](uint32_t keysym, int steps) {
        std::vector<std::string> seen;
        for (int i = 0; i < steps; ++i) {
            keyboard.PressWindowKey(keysym, "");
            seen.push_back(editing());
        }
        return seen;
    };
    ASSERT_TRUE(keyboard.Focus(*fields[0].second));
    EXPECT_EQ(walk(XK_Tab, 7), (std::vector<std::string>{"first", "last", "password", "age", "terms", "search", "user"}));
    EXPECT_EQ(walk(XK_ISO_Left_Tab, 3), (std::vector<std::string>{"search", "terms", "age"}));

    // A popup over the form, with two fields: Tab goes round them only; once it leaves, the form's
    // fields are Tab's again.
    auto popup = std::make_shared<View>(Rect::Make(100, 60, 280, 200));
    popup->SetModal(true);
    window->AddSubview(popup);
    add(*popup, "comment", Rect::Make(20, 120, 240, 30));
    add(*popup, "subject", Rect::Make(20, 40, 240, 30));
    ASSERT_TRUE(keyboard.Focus(*fields.back().second));
    EXPECT_EQ(walk(XK_Tab, 3), (std::vector<std::string>{"comment", "subject", "comment"}));
    popup->RemoveFromSuperview();
    ASSERT_TRUE(keyboard.Focus(*fields[1].second));
    EXPECT_EQ(walk(XK_Tab, 1), (std::vector<std::string>{"age"}));
}

TEST(TextEntryTest, ATapOnAFieldTakesTheKeyboardFromTheOneBefore) {
    Form form;
    form.window->SetKeyboard(&form.keyboard);
    std::vector<std::string> steps;
    for (const auto& field : {form.name, form.password})
        field->AddTarget(&steps, ControlEvent::kEditingDidBegin | ControlEvent::kEditingDidEnd, [&, f = field.get()](Control&, uint32_t e) {
            steps.push_back(std::string(f == form.name.get() ? "name" : "password") + (e == ControlEvent::kEditingDidBegin ? " begins" : " ends"));
        });
    ASSERT_TRUE(Tap(*form.name));
    EXPECT_TRUE(form.name->IsEditing());
    form.Type({Text("ann")});
    ASSERT_TRUE(Tap(*form.password));
    form.Type({Text("pw")});
    EXPECT_EQ(form.name->Text(), "ann");
    EXPECT_EQ(form.password->Text(), "pw");
    ASSERT_TRUE(Tap(*form.comment));
    EXPECT_TRUE(form.comment->IsEditing());
    // A press that leaves the field before its release, or a field covered by another view,
    // takes nothing.
    ASSERT_TRUE(EndEditing(*form.window));
    DragFrom(*form.name, {20, 15}, 0, 60, 4);
    EXPECT_FALSE(form.name->IsEditing());
    auto cover = std::make_shared<View>(Rect::Make(0, 0, 320, 45));
    form.window->AddSubview(cover);
    EXPECT_FALSE(Tap(*form.name));
    EXPECT_FALSE(form.keyboard.IsVisible());
    EXPECT_EQ(steps, (std::vector<std::string>{"name begins", "name ends", "password begins", "password ends"}));
    EXPECT_EQ(form.posted, (std::vector<std::string>{"WillShowNotification 320x216", "DidShowNotification 320x216",
                                                     "WillHideNotification 320x216", "DidHideNotification 320x216"}));
}

// A tap edits the field it pressed even where the field moved under the still finger before the
// release (a page placing the rows of a late answer above it): the keys then reach it.
TEST(TextEntryTest, ATapEditsTheFieldThatMovedUnderTheFinger) {
    Form form;
    form.window->SetKeyboard(&form.keyboard);
    const Point press{110, 65};  // the password field's middle
    ASSERT_TRUE(form.window->SendTouch(TouchPhase::kBegan, press));
    ASSERT_EQ(form.window->TouchedView(), form.password.get());
    form.password->SetFrame(Rect::Make(10, 130, 200, 31));
    ASSERT_TRUE(form.window->SendTouch(TouchPhase::kEnded, press));
    EXPECT_TRUE(form.password->IsEditing());
    form.Type({Text("pw")});
    EXPECT_EQ(form.password->Text(), "pw");
}

// The caret's blue in a column of the renderer's image, between two rows.
bool CaretInColumn(const Renderer& renderer, int x, int top, int bottom) {
    for (int y = top; y < bottom; ++y) {
        const auto p = renderer.PixelAt(x, y);
        if (p[2] > 200 && p[0] < 120 && p[1] < 160) return true;
    }
    return false;
}

// The right-most column of the field's band holding the caret's blue, or -1.
int CaretColumn(const Renderer& renderer, int left, int right, int top, int bottom) {
    for (int x = right; x >= left; --x)
        if (CaretInColumn(renderer, x, top, bottom)) return x;
    return -1;
}

// The first and last rows of the caret's blue in a column, between two rows; {-1, -1} without it.
std::pair<int, int> CaretRows(const Renderer& renderer, int x, int top, int bottom) {
    std::pair<int, int> rows{-1, -1};
    for (int y = top; y < bottom; ++y) {
        if (!CaretInColumn(renderer, x, y, y + 1)) continue;
        if (rows.first < 0) rows.first = y;
        rows.second = y;
    }
    return rows;
}

TEST(TextEntryTest, TheEditedFieldDrawsItsCaretAfterTheTypedText) {
    TextMetrics metrics;
    if (!metrics.IsReady()) GTEST_SKIP() << "no fonts";
    Form form;
    form.window->SetBackgroundColor(Color::White());
    form.name->SetPlaceholder("Name or email");
    Renderer renderer(metrics);
    renderer.Render(*form.window);
    EXPECT_EQ(CaretColumn(renderer, 10, 210, 10, 41), -1);  // nobody edits: no caret

    ASSERT_TRUE(form.keyboard.Focus(*form.name));
    renderer.Render(*form.window);
    const int empty = CaretColumn(renderer, 10, 210, 10, 41);
    EXPECT_GE(empty, 13);
    EXPECT_LE(empty, 16);
    const std::pair<int, int> line = CaretRows(renderer, empty, 0, 60);
    EXPECT_GT(line.first, 10);
    EXPECT_LT(line.second, 41);
    form.Type({Text("Ren\xc3\xa9 Z")});
    renderer.Render(*form.window);
    const int typed = CaretColumn(renderer, 10, 210, 10, 41);
    const double width = metrics.SizeWithFont("Ren\xc3\xa9 Z", form.name->GetFont()).width;
    EXPECT_NEAR(typed, 14 + width, 3);
    form.Type({kHome});
    renderer.Render(*form.window);
    EXPECT_EQ(CaretColumn(renderer, 10, 210, 10, 41), empty);
    // A long text scrolls to keep the caret inside the field.
    form.Type({kEnd, Text("abcdefghijklmnopqrstuvwxyzabcdefghijklmnop")});
    renderer.Render(*form.window);
    const int scrolled = CaretColumn(renderer, 10, 210, 10, 41);
    EXPECT_GE(scrolled, 195);
    EXPECT_LE(scrolled, 210);
    // Its blank does not make it two lines: the line stays in the field's middle, where the
    // empty field's caret stood.
    EXPECT_EQ(CaretRows(renderer, scrolled, 0, 60), line);
    if (const char* folder = std::getenv("QZ_PNG_DIR")) {
        EXPECT_TRUE(renderer.WritePng(std::string(folder) + "/scrolled-field.png"));
    }

    // The secure field: bullets, its caret after them; the name field's caret is gone.
    ASSERT_TRUE(form.keyboard.Focus(*form.password));
    form.Type({Text("secret")});
    renderer.Render(*form.window);
    EXPECT_EQ(CaretColumn(renderer, 10, 210, 10, 41), -1);
    const int secure = CaretColumn(renderer, 10, 210, 50, 81);
    const double bullets = metrics.SizeWithFont(form.password->DisplayedText(), form.password->GetFont()).width;
    EXPECT_NEAR(secure, 14 + bullets, 3);
    if (const char* folder = std::getenv("QZ_PNG_DIR")) {
        ASSERT_TRUE(form.keyboard.Focus(*form.name));
        form.Type({kHome, Text("\xe5\xbc\xa0 ")});
        form.password->SetSecureTextEntry(true);
        renderer.Render(*form.window);
        EXPECT_TRUE(renderer.WritePng(std::string(folder) + "/typed-field.png"));
        ASSERT_TRUE(form.keyboard.Focus(*form.password));
        renderer.Render(*form.window);
        EXPECT_TRUE(renderer.WritePng(std::string(folder) + "/secure-field.png"));
    }
}

// An edited text view holding more lines than it shows moves them up to keep the caret's line in
// sight, and back down when the caret goes back to the start.
// A rounded-rect field (the form's optional rows): white inside its rounded grey edge, which
// leaves the corner's point to the window; its clear button shows while it is edited and holds
// text, and a tap on it clears the text (unless the delegate refuses) and keeps the editing. A
// nib sets both; a name neither knows fails the load.
TEST(TextEntryTest, ARoundedFieldDrawsItsEdgeAndAClearButtonThatClearsIt) {
    TextMetrics metrics;
    if (!metrics.IsReady()) GTEST_SKIP() << "no fonts";
    Form form;
    form.window->SetBackgroundColor(Color::Black());
    form.window->SetKeyboard(&form.keyboard);
    auto& field = *form.name;
    field.SetBorderStyle(TextBorderStyle::kRoundedRect);
    field.SetClearButtonMode(TextFieldViewMode::kWhileEditing);
    field.SetText("Rio Ruiz");
    Renderer renderer(metrics);
    const auto pixel = [&](double x, double y) {
        renderer.Render(*form.window);
        return renderer.PixelAt(int(x), int(y));
    };
    const std::vector<uint8_t> black{0, 0, 0, 255}, white{255, 255, 255, 255};
    const Rect button = field.ClearButtonRect();
    const Point buttonFace{10 + button.MidX(), 10 + button.MidY() - 6};  // on the circle, off its cross
    EXPECT_EQ(pixel(10, 10), black);  // outside the rounded corner
    EXPECT_EQ(pixel(150, 14), white);
    EXPECT_EQ(pixel(buttonFace.x, buttonFace.y), white);  // not edited: no button
    EXPECT_FALSE(field.IsClearButtonShown());

    ASSERT_TRUE(form.keyboard.Focus(field));
    EXPECT_TRUE(field.IsClearButtonShown());
    const std::vector<uint8_t> face = pixel(buttonFace.x, buttonFace.y);
    EXPECT_NE(face, white);
    EXPECT_LT(std::abs(int(face[0]) - int(face[2])), 12);  // grey
    if (const char* folder = std::getenv("QZ_PNG_DIR")) {
        EXPECT_TRUE(renderer.WritePng(std::string(folder) + "/rounded-field.png"));
    }

    // Refused by the delegate, then taken.
    struct Refusing final : TextFieldDelegate {
        bool mbClear = false;
        bool ShouldClear(TextField&) override { return mbClear; }
    } delegate;
    field.SetDelegate(&delegate);
    const Point tap{10 + button.MidX(), 10 + button.MidY()};
    TouchAt(*form.window, tap);
    EXPECT_EQ(field.Text(), "Rio Ruiz");
    delegate.mbClear = true;
    std::vector<std::string> events;
    field.AddTarget(&events, ControlEvent::kEditingChanged, [&](Control&, uint32_t) { events.push_back("changed"); });
    TouchAt(*form.window, tap);
    EXPECT_EQ(field.Text(), "");
    EXPECT_TRUE(field.IsEditing());
    EXPECT_EQ(events, (std::vector<std::string>{"changed"}));
    EXPECT_FALSE(field.IsClearButtonShown());  // nothing to clear
    EXPECT_EQ(pixel(buttonFace.x, buttonFace.y), white);
    field.SetDelegate(nullptr);

    // From a nib.
    QZTest::TempDir dir;
    QZ::Platform::RunLoop loop;
    Fdn::FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    Application application{foundation};
    struct Owner final : NibOwner {
        bool SetOutlet(const std::string&, const std::shared_ptr<View>&) override { return true; }
        Control::Action ActionNamed(const std::string&) override { return {}; }
    } owner;
    const auto load = [&](const char* border, const char* mode) {
        return LoadNibText(application, "field",
                           std::string(R"({"class": "TextField", "frame": [0, 0, 200, 31], "properties": {"borderStyle": ")") + border +
                               R"(", "clearButtonMode": ")" + mode + R"("}})",
                           owner, ViewRegistry());
    };
    const auto loaded = load("roundedRect", "whileEditing");
    ASSERT_TRUE(loaded.Ok()) << loaded.error;
    const auto& fromNib = static_cast<const TextField&>(*loaded.value);
    EXPECT_EQ(fromNib.BorderStyle(), TextBorderStyle::kRoundedRect);
    EXPECT_EQ(fromNib.ClearButtonMode(), TextFieldViewMode::kWhileEditing);
    EXPECT_NE(DumpTree(fromNib).find("border=roundedRect clearButton=whileEditing"), std::string::npos) << DumpTree(fromNib);
    EXPECT_FALSE(load("round", "whileEditing").Ok());
    EXPECT_FALSE(load("line", "sometimes").Ok());
}

TEST(TextEntryTest, AnEditedTextViewScrollsToKeepItsCaretInSight) {
    TextMetrics metrics;
    if (!metrics.IsReady()) GTEST_SKIP() << "no fonts";
    Form form;
    // A text view measures its lines with its window's application.
    AppHost host;
    form.window->SetApplication(&host.application);
    form.window->SetBackgroundColor(Color::White());
    Renderer renderer(metrics);
    ASSERT_TRUE(form.keyboard.Focus(*form.comment));
    form.Type({Text("First line")});
    renderer.Render(*form.window);
    const int first = CaretColumn(renderer, 10, 310, 90, 170);
    ASSERT_GE(first, 10);
    const std::pair<int, int> firstLine = CaretRows(renderer, first, 80, 180);
    // Eight lines of 14-point text where four fit.
    for (int i = 2; i <= 8; ++i) form.Type({{XK_Return, ""}, Text(("line " + std::to_string(i)).c_str())});
    ASSERT_EQ(std::count(form.comment->Text().begin(), form.comment->Text().end(), '\n'), 7);
    renderer.Render(*form.window);
    if (const char* folder = std::getenv("QZ_PNG_DIR")) {
        EXPECT_TRUE(renderer.WritePng(std::string(folder) + "/scrolled-text-view.png"));
    }
    const int last = CaretColumn(renderer, 10, 310, 90, 170);
    ASSERT_GE(last, 10) << "the caret is out of sight";
    const std::pair<int, int> lastLine = CaretRows(renderer, last, 80, 180);
    EXPECT_LE(lastLine.second, 170 - int(TextViewLayout::kInsetY) + 1);
    EXPECT_GE(lastLine.second, 170 - 4 - int(TextViewLayout::kInsetY));  // the caret's line at the foot, above the inset
    EXPECT_EQ(lastLine.second - lastLine.first, firstLine.second - firstLine.first);
    form.Type({kHome});
    renderer.Render(*form.window);
    EXPECT_NEAR(CaretRows(renderer, CaretColumn(renderer, 10, 310, 90, 170), 80, 180).first, 90 + TextViewLayout::kInsetY, 2);
}

// A text view's text keeps off its box's edges, as the box's text is typed in it: the first
// letter and the caret before it stand inside the insets, a long line wraps before the right
// inset, and a tap on a letter puts the caret at that letter.
TEST(TextEntryTest, ATextViewsTextKeepsOffItsEdges) {
    TextMetrics metrics;
    if (!metrics.IsReady()) GTEST_SKIP() << "no fonts";
    Form form;
    AppHost host;
    form.window->SetApplication(&host.application);
    form.window->SetBackgroundColor(Color::White());
    form.comment->SetBackgroundColor(Color::White());
    Renderer renderer(metrics);
    ASSERT_TRUE(form.keyboard.Focus(*form.comment));
    form.Type({Text("Wide words wrapping over the right edge of the box WWWW")});
    ASSERT_TRUE(form.keyboard.Focus(*form.name));  // no caret in the box
    renderer.Render(*form.window);
    if (const char* folder = std::getenv("QZ_PNG_DIR")) {
        EXPECT_TRUE(renderer.WritePng(std::string(folder) + "/text-view-insets.png"));
    }
    // The box is (10, 90) to (310, 170): its text's dark pixels.
    int left = 1000, right = -1, top = 1000;
    for (int y = 90; y < 170; ++y)
        for (int x = 10; x < 310; ++x) {
            const auto p = renderer.PixelAt(x, y);
            if (p[0] > 128) continue;
            left = std::min(left, x), right = std::max(right, x), top = std::min(top, y);
        }
    ASSERT_GE(right, 0) << "no text drawn";
    EXPECT_GE(left, 10 + int(TextViewLayout::kInsetX) - 1);
    EXPECT_LE(right, 310 - int(TextViewLayout::kInsetX));
    EXPECT_GE(top, 90 + int(TextViewLayout::kInsetY));
    // A tap on the first letter's right half puts the caret after it, one on the box's very edge
    // before it.
    const TextViewLayout layout(metrics, form.comment->Text(), form.comment->GetFont(), 300);
    const Rect second = layout.CaretRect(1);
    EXPECT_EQ(layout.OffsetAt({second.origin.x - 1, second.MidY()}), 1u);
    EXPECT_EQ(layout.OffsetAt({0, second.MidY()}), 0u);
    EXPECT_GE(layout.CaretRect(0).origin.x, TextViewLayout::kInsetX);
}

// Return in a field as the phone answers it: the delegate is asked first; a field wired to end on
// exit then sends that event and gives up the keyboard, one that is not keeps it.
TEST(TextEntryTest, ReturnEndsTheEditingOfAFieldWiredToEndOnExit) {
    struct Case {
        const char* mName;
        bool mbWired;
        bool mbDelegateReturns;
        bool mbActionEnds;  // the action ends the editing itself, as a screen's hide-keyboard does
        bool mbEnds;
    };
    const std::vector<Case> cases = {
        {"wired", true, true, false, true},
        {"wired, its action ends the editing", true, true, true, true},
        {"wired, the delegate refuses", true, false, false, false},
        {"not wired", false, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mName);
        Form form;
        Recorder recorder;
        recorder.mbReturnEnds = false;
        struct Answer final : TextFieldDelegate {
            bool mbReturns = true;
            bool ShouldReturn(TextField&) override { return mbReturns; }
        } answer;
        answer.mbReturns = c.mbDelegateReturns;
        form.name->SetDelegate(&answer);
        std::vector<std::string> events;
        form.name->AddTarget(&events, ControlEvent::kEditingDidEnd, [&](Control&, uint32_t) { events.push_back("end"); });
        if (c.mbWired)
            form.name->AddTarget(&events, ControlEvent::kEditingDidEndOnExit, [&](Control&, uint32_t) {
                events.push_back("exit");
                if (c.mbActionEnds) EndEditing(*form.window);
            });
        ASSERT_TRUE(form.keyboard.Focus(*form.name));
        form.Type({Text("kim"), {XK_Return, ""}});
        EXPECT_EQ(form.name->IsEditing(), !c.mbEnds);
        EXPECT_EQ(form.keyboard.IsVisible(), !c.mbEnds);
        const std::vector<std::string> expected = c.mbEnds ? std::vector<std::string>{"exit", "end"} : std::vector<std::string>{};
        EXPECT_EQ(events, expected);
        EXPECT_EQ(form.posted.size(), c.mbEnds ? 4u : 2u);  // shown, and hidden once
        EXPECT_EQ(form.name->Text(), "kim");
    }
}

// A window of an application, so that its text view measures its lines, with a comment box of
// six 14-point lines, as the report popup's.
struct Page {
    QZTest::TempDir dir;
    QZ::Platform::RunLoop loop;
    Fdn::FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    Application application{foundation};
    std::shared_ptr<Window> window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    std::shared_ptr<TextView> box = std::make_shared<TextView>(Rect::Make(20, 86, 240, 96));

    Page() {
        window->AddSubview(box);
        application.MakeKeyAndVisible(window);
    }
    void Type(const std::vector<Key>& keys) {
        for (const Key& key : keys) application.PressKey(key.mKeysym, key.mText);
    }
    // The line the caret stands on, counted from 1.
    size_t CaretLine() const {
        const std::string& text = box->Text();
        return size_t(std::count(text.begin(), text.begin() + long(box->Caret()), '\n')) + 1;
    }
    // The middle of the box, in the window.
    Point Middle() const { return box->ConvertTo(Point{box->Bounds().MidX(), box->Bounds().MidY()}, nullptr); }
};

constexpr Key kUp{XK_Up, ""};
constexpr Key kDown{XK_Down, ""};

// Twelve lines in a box of six: the caret's line stays in sight as it is typed, Up and Down move
// the caret a line at a time in the column it had (a short line between keeps it) and bring the
// first lines back; the wheel and a finger scroll the text; a tap puts the caret on the line it
// hit, where a correction goes in.
TEST(TextEntryTest, AMultiLineTextViewScrollsBackToItsFirstLines) {
    Page page;
    if (!page.application.Text().IsReady()) GTEST_SKIP() << "no fonts";
    TextView& box = *page.box;
    ASSERT_TRUE(Tap(box));
    ASSERT_TRUE(box.IsEditing());
    // The first line is shorter than the third, the second shorter than both.
    const std::vector<std::string> lines = {"First line", "x", "Another long line"};
    std::vector<Key> keys;
    for (int i = 1; i <= 12; ++i) {
        const std::string& line = i <= 3 ? lines[size_t(i - 1)] : lines[2];
        if (i > 1) keys.push_back({XK_Return, ""});
        keys.push_back(Text(line.c_str()));
    }
    page.Type(keys);
    const double height = box.Bounds().size.height;
    ASSERT_GT(box.ContentSize().height, 1.8 * height);
    // The last line shows: the text is scrolled to its end.
    EXPECT_EQ(box.ContentOffset().y, box.MaxOffset().y);
    EXPECT_GT(box.ContentOffset().y, 0);

    // Up line by line, the text following the caret, to the third line; past the short second
    // line the column is kept: the first line's end, not its second letter.
    for (int up = 1; up <= 9; ++up) {
        page.Type({kUp});
        EXPECT_EQ(page.CaretLine(), size_t(12 - up));
    }
    EXPECT_EQ(box.Caret(), lines[0].size() + 1 + lines[1].size() + 1 + lines[2].size());
    page.Type({kUp});
    EXPECT_EQ(box.Caret(), lines[0].size() + 1 + lines[1].size());
    page.Type({kUp});
    EXPECT_EQ(box.Caret(), lines[0].size());
    EXPECT_EQ(box.ContentOffset().y, 0);
    page.Type({kUp});  // above the first line: its start
    EXPECT_EQ(box.Caret(), 0u);
    page.Type({kDown, kDown});
    EXPECT_EQ(page.CaretLine(), 3u);
    EXPECT_EQ(box.ContentOffset().y, 0);  // still in sight: nothing moves

    // The wheel and a finger, the caret staying where it is.
    const size_t caret = box.Caret();
    ASSERT_TRUE(page.application.PointerWheel(page.Middle(), 40));
    EXPECT_EQ(box.ContentOffset().y, 40);
    page.application.PointerWheel(page.Middle(), 1000);
    EXPECT_EQ(box.ContentOffset().y, box.MaxOffset().y);
    Drag(box, -60);
    EXPECT_NEAR(box.ContentOffset().y, box.MaxOffset().y - 60, 1);
    page.application.PointerWheel(page.Middle(), -1000);
    EXPECT_EQ(box.ContentOffset().y, 0);
    EXPECT_EQ(box.Caret(), caret);
    EXPECT_TRUE(box.IsEditing());

    // A tap on the second line's right puts the caret at that line's end; the correction goes there.
    const double lineHeight = box.ContentSize().height / 12;
    ASSERT_EQ(TouchAt(*page.window, box.ConvertTo(Point{200, lineHeight * 1.5}, nullptr)), &box);
    EXPECT_EQ(page.CaretLine(), 2u);
    page.Type({kBackspace, Text("y")});
    EXPECT_EQ(box.Text().substr(0, lines[0].size() + 3), lines[0] + "\ny\n");

    // Down to the end brings the end back in sight.
    for (int down = 0; down < 12; ++down) page.Type({kDown});
    EXPECT_EQ(box.Caret(), box.Text().size());
    EXPECT_EQ(box.ContentOffset().y, box.MaxOffset().y);
}

// A field's Up and Down go to its start and end.
TEST(TextEntryTest, UpAndDownInAFieldGoToItsEnds) {
    Form form;
    ASSERT_TRUE(form.keyboard.Focus(*form.name));
    form.Type({Text("abc"), kUp, Text(">"), kDown, Text("<")});
    EXPECT_EQ(form.name->Text(), ">abc<");
}

}  // namespace
