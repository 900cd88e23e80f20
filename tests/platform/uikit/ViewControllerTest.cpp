/*
 * Drives nib loading, view controllers, the application object and the device facts through their
 * public calls and compares exact results. Apart from the device test, the tests build a Fixture,
 * which supplies a fresh application over a test bundle and a temporary directory. Controllers
 * under test are Recording objects that append their hooks and fired actions to a vector owned by
 * the test, so one comparison of that vector checks both which calls came and in what order. The
 * vector is declared before the controllers because they hold it by reference.
 */
#include "platform/uikit/ViewController.h"

#include <gtest/gtest.h>

#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::UI;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::FoundationContext;

// Members are built from top to bottom and destroyed in reverse, and later ones are constructed
// from earlier ones: the foundation takes the loop and the directory, the application takes the
// foundation. Reordering them would hand out objects that do not exist yet.
struct Fixture {
    QZTest::TempDir mDir;
    RunLoop mLoop;
    FoundationContext mFoundation{mLoop, {QZ_TEST_DATA_DIR "/platform/uikit/MainBundle", mDir.Path(), mDir.Path()}};
    Application mApplication{mFoundation};
};

// Records its hooks; binds the sample nib's outlets and actions.
class Recording : public ViewController {
public:
    Recording(Application& application, std::string name, std::vector<std::string>& log, std::string nib = "")
        : ViewController(application, std::move(nib)), mName(std::move(name)), mLog(log) {}
    void ViewDidLoad() override { mLog.push_back(mName + ".didLoad"); }
    void ViewDidUnload() override { mLog.push_back(mName + ".didUnload"); }
    void ViewWillAppear(bool) override { mLog.push_back(mName + ".willAppear"); }
    void ViewDidAppear(bool) override { mLog.push_back(mName + ".didAppear"); }
    void ViewWillDisappear(bool) override { mLog.push_back(mName + ".willDisappear"); }
    void ViewDidDisappear(bool) override { mLog.push_back(mName + ".didDisappear"); }
    // Accepts two outlet names and returns false for others, which the loader turns into its
    // "unknown outlet" error. The casts are unchecked, so a nib must give titleLabel to a Label
    // and signInButton to a Button.
    bool SetOutlet(const std::string& outlet, const std::shared_ptr<View>& view) override {
        if (outlet == "titleLabel") mTitle = std::static_pointer_cast<Label>(view);
        else if (outlet == "signInButton") mSignIn = std::static_pointer_cast<Button>(view);
        else return false;
        return true;
    }
    // The returned closure captures this, so the controller has to live as long as a control that
    // may still fire it. An empty action is how an unknown name is reported to the loader.
    Control::Action ActionNamed(const std::string& action) override {
        if (action == "signIn" || action == "cancel")
            return [this, action](Control&, uint32_t) { mLog.push_back(mName + "." + action); };
        return nullptr;
    }

    std::shared_ptr<Label> mTitle;
    std::shared_ptr<Button> mSignIn;

private:
    std::string mName;
    // A reference, so several controllers can share one log and their hooks interleave in true
    // call order.
    std::vector<std::string>& mLog;
};

TEST(NibTest, SampleNibBindsOutletsAndActionsAndDumpsAsGolden) {
    Fixture f;
    std::vector<std::string> log;
    Recording controller(f.mApplication, "login", log, "Sample");
    // The first request for the view loads the nib, so the outlets are filled from here on and not
    // before.
    const std::shared_ptr<View> view = controller.GetView();
    ASSERT_TRUE(view) << controller.LoadError();
    // Stops the test here, as the lines below dereference the label.
    ASSERT_TRUE(controller.mTitle);
    EXPECT_EQ(controller.mTitle->Text(), "Sign in");
    EXPECT_EQ(controller.mTitle->Alignment(), TextAlignment::kCenter);
    const auto golden = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/platform/uikit/Sample.dump");
    EXPECT_EQ(DumpTree(*view), std::string(golden.begin(), golden.end()));
    // Tap needs a view that sits in a window, since a touch is found by hit testing from there.
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    window->AddSubview(view);
    EXPECT_TRUE(Tap(*controller.mSignIn));
    EXPECT_FALSE(Tap(*FindByText(*view, "Cancel")));  // disabled in the nib
    // The disabled Cancel button leaves no "login.cancel" entry, which shows that its action did
    // not run, beyond Tap returning false.
    EXPECT_EQ(log, (std::vector<std::string>{"login.didLoad", "login.signIn"}));
    // Relies on the image view being the fourth child in the nib; the static cast does not check
    // that.
    EXPECT_EQ(static_cast<ImageView*>(view->Subviews()[3].get())->GetImage()->Width(), 2);
}

TEST(NibTest, BrokenNibsFailNamingTheElement) {
    Fixture f;
    std::vector<std::string> log;
    Recording owner(f.mApplication, "owner", log);
    ViewRegistry registry;
    struct Case {
        std::string mJson;
        std::string mError;
    };
    // Expected messages give the path from the root to the failing element, with its class and, if
    // it has one, its outlet. For a Slider inside a View that is "nib t (View) children[0]
    // (Slider)". An element whose members cannot be read, such as an array or one with a stray
    // "child", is reported by the nib name alone.
    const Case cases[] = {
        {R"({"class":"View","children":[{"class":"Slider"}]})", "nib t (View) children[0] (Slider): unknown class 'Slider'"},
        {R"({"class":"View","children":[{"class":"Label","outlet":"nope"}]})", "nib t (View) children[0] (Label 'nope'): unknown outlet 'nope'"},
        {R"({"class":"Button","actions":[{"event":"touchUpInside","action":"explode"}]})", "nib t (Button): unknown action 'explode'"},
        {R"({"class":"Label","properties":{"colour":[1,1,1,1]}})", "nib t (Label): unknown property 'colour'"},
        {R"({"class":"View","properties":{"text":"x"}})", "nib t (View): unknown property 'text'"},
        {R"({"class":"Label","actions":[{"event":"touchUpInside","action":"signIn"}]})", "nib t (Label): actions need a control"},
        {R"({"class":"View","frame":[1,2,3]})", "nib t (View): frame must be [x, y, w, h]"},
        {R"({"class":"View","properties":{"autoresizingMask":64}})", "nib t (View): bad value for property 'autoresizingMask'"},
        {R"({"class":"ImageView","properties":{"image":"missing"}})", "nib t (ImageView): no image 'missing'"},
        {R"({"class":"View","child":[]})", "nib t: unknown member 'child'"},
        {R"([1,2])", "nib t: an element must be an object"},
    };
    for (const Case& c : cases) {
        // One owner and one registry serve every case, so a failed load must leave nothing behind
        // that changes the next result.
        const auto loaded = LoadNibText(f.mApplication, "t", c.mJson, owner, registry);
        EXPECT_FALSE(loaded.Ok()) << c.mJson;
        EXPECT_EQ(loaded.error, c.mError);
    }
    // Unfinished JSON has to fail as well, but the wording of that error is not fixed here.
    EXPECT_FALSE(LoadNibText(f.mApplication, "t", "{", owner, registry).Ok());
    // A nib name is not a path: stepping out of the directory is refused.
    EXPECT_FALSE(LoadNib(f.mApplication, "../Sample", owner, registry).Ok());
    EXPECT_FALSE(LoadNib(f.mApplication, "Missing", owner, registry).Ok());
}

TEST(ViewControllerTest, ModalHooksInOrderAndMemoryWarningsUnloadHiddenViews) {
    Fixture f;
    std::vector<std::string> log;
    auto root = std::make_shared<Recording>(f.mApplication, "root", log);
    auto modal = std::make_shared<Recording>(f.mApplication, "modal", log);
    auto window = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    // Adding the view directly loads it but sends no appear hooks, so the log starts with
    // "root.didLoad" and nothing else for the root.
    window->AddSubview(root->GetView());
    f.mApplication.MakeKeyAndVisible(window);
    root->PresentModalViewController(modal, true);
    EXPECT_EQ(root->ModalViewController(), modal.get());
    EXPECT_EQ(modal->ParentViewController(), root.get());
    // Presenting took the root's view out of the window, which makes it eligible for unloading;
    // the modal's view is on screen and stays.
    f.mApplication.DidReceiveMemoryWarning();  // the root's view is in no window now
    EXPECT_FALSE(root->IsViewLoaded());
    EXPECT_TRUE(modal->IsViewLoaded());
    modal->DismissModalViewController(true);
    // On the way back "root.willAppear" comes before the second "root.didLoad", as the view
    // dropped by the memory warning is rebuilt during the dismissal. Code in ViewWillAppear
    // therefore cannot count on a loaded view. The test does not turn the run loop itself,
    // although both transitions ask for animation.
    EXPECT_EQ(log, (std::vector<std::string>{"root.didLoad", "modal.didLoad", "modal.willAppear", "root.willDisappear",
                                             "root.didDisappear", "modal.didAppear", "root.didUnload", "modal.willDisappear",
                                             "root.willAppear", "root.didLoad", "modal.didDisappear", "root.didAppear"}));
    EXPECT_EQ(root->ModalViewController(), nullptr);
    // Guards the index below, and shows that the modal's view has left the window.
    ASSERT_EQ(window->Subviews().size(), 1u);
    EXPECT_EQ(window->Subviews()[0], root->GetView());
    // Recording overrides nothing about rotation, so these two results are the base class's
    // defaults.
    EXPECT_FALSE(root->RotateTo(3));
    EXPECT_TRUE(root->RotateTo(1));
}

TEST(ApplicationTest, UrlsBadgeAndWindows) {
    Fixture f;
    // Asking whether a URL can be opened works without an opener; opening one does not.
    EXPECT_TRUE(f.mApplication.CanOpenUrl("https://example.com/x"));
    EXPECT_TRUE(f.mApplication.CanOpenUrl("mailto:a@b.c"));
    EXPECT_TRUE(f.mApplication.CanOpenUrl("redirozo://news"));
    EXPECT_TRUE(f.mApplication.CanOpenUrl("QZ100://launch"));
    EXPECT_FALSE(f.mApplication.CanOpenUrl("qz200://launch"));
    f.mApplication.InstallScheme("qz200");  // that game is "installed"
    EXPECT_TRUE(f.mApplication.CanOpenUrl("qz200://launch"));
    EXPECT_FALSE(f.mApplication.CanOpenUrl("file:///etc/passwd"));
    EXPECT_FALSE(f.mApplication.CanOpenUrl("no scheme"));
    // Nothing opens a URL before an opener is set; the opener's refusal is the caller's failure.
    EXPECT_FALSE(f.mApplication.OpenUrl("https://example.com/x"));
    std::vector<std::string> opened;
    f.mApplication.SetUrlOpener([&](const std::string& url) {
        opened.push_back(url);
        // True just for URLs that begin with "qz", so the https URL reaches the opener and is
        // refused by it.
        return url.rfind("qz", 0) == 0;
    });
    EXPECT_TRUE(f.mApplication.OpenUrl("qz200://launch?x=1"));
    EXPECT_FALSE(f.mApplication.OpenUrl("javascript:alert(1)"));
    EXPECT_FALSE(f.mApplication.OpenUrl("https://example.com/y"));
    // The javascript URL is missing from the list: it was turned down before the opener was
    // called, while the refused https URL was passed on.
    EXPECT_EQ(opened, (std::vector<std::string>{"qz200://launch?x=1", "https://example.com/y"}));
    // Negative counts are clamped to zero.
    f.mApplication.SetIconBadgeNumber(-3);
    EXPECT_EQ(f.mApplication.IconBadgeNumber(), 0);
    auto first = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    auto second = std::make_shared<Window>(Rect::Make(0, 0, 320, 480));
    f.mApplication.MakeKeyAndVisible(first);
    f.mApplication.MakeKeyAndVisible(second);
    EXPECT_EQ(f.mApplication.KeyWindow(), second.get());
    // Removing the key window hands the role back to the window that was made key before it.
    f.mApplication.RemoveWindow(second.get());
    EXPECT_EQ(f.mApplication.KeyWindow(), first.get());
    EXPECT_TRUE(f.mApplication.ImageNamed("dot"));
    // Image names follow the same rule as nib names: "dot" is found, but a name that climbs out of
    // the directory gives nothing.
    EXPECT_FALSE(f.mApplication.ImageNamed("../dot"));
}

}  // namespace

#include "platform/uikit/Device.h"

namespace {

TEST(DeviceTest, ScreenAndDeviceFactsComeFromTheShellAndTheFramework) {
    // Both devices below get this directory, which is what lets the second one find the first
    // one's identifier. A new directory keeps earlier runs from supplying it.
    QZTest::TempDir dir;
    const Device device(dir.Path());
    EXPECT_FALSE(device.Model().empty());
    EXPECT_EQ(device.UniqueIdentifier().size(), 40u);
    EXPECT_EQ(Device(dir.Path()).UniqueIdentifier(), device.UniqueIdentifier());  // kept in Documents
    EXPECT_EQ(device.UserInterfaceIdiom(), 0);
    // With false the frame starts 20 below the top of the screen; with true it is the full bounds.
    EXPECT_EQ(Screen::ApplicationFrame(false).origin.y, 20);
    EXPECT_EQ(Screen::ApplicationFrame(true), Screen::Bounds());
}

}  // namespace
