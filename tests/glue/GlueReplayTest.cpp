// A replayed sequence of social events and game calls (tests/data/glue/replay.json) against its
// golden dump (replay.golden): after each step the platform events and core requests it gave, and
// every table of the glue, the pending purchases and the game view's banner that changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "game/screens/glue/GlueContext.h"
#include "platform/foundation/value/ValueJson.h"
#include "platform/uikit/Application.h"
#include "social/core/Banner.h"
#include "social/core/IdentityRecords.h"
#include "social/core/MTXRecords.h"
#include "social/core/RegistrationMessage.h"
#include "social/data/SocialUser.h"
#include "tests/glue/GlueServicesFixture.h"

namespace {

using QZ::Platform::Foundation::Array;
using QZ::Platform::Foundation::Bytes;
using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZ::Social::SocialEvent;

// Names in the script are relative to the test data folder "glue", so a step gives just the file's
// name.
Bytes DataFile(const std::string& name) {
    const auto bytes = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/glue/" + name);
    return Bytes(bytes.begin(), bytes.end());
}

// A field that is absent or not a string reads as empty. The replay loop relies on this: a step
// without "call" gives "" and is taken as an event.
std::string Text(const Value& value) { return value.IsString() ? value.String() : std::string(); }

// The step's data: "$product", "$banner", "$ticker" and "$user" objects become those records.
Value Build(const Value& spec) {
    // Lists and plain dictionaries are rebuilt entry by entry, so a marked record is converted at
    // whatever depth it stands. Other values pass through unchanged.
    if (spec.IsArray()) {
        Array list;
        for (const Value& entry : spec.GetArray()) list.push_back(Build(entry));
        return Value(std::move(list));
    }
    if (!spec.IsDictionary()) return spec;
    const Dictionary& fields = spec.GetDictionary();
    // The markers are tried in a fixed order and the first found decides; other keys beside it in
    // the same dictionary are ignored.
    if (const Value* p = fields.Find("$product")) {
        auto product = std::make_shared<QZ::Social::MTXProduct>();
        product->m_iSellId = (*p)["sellId"].IntValue();
        product->m_dItemPrice = (*p)["price"].DoubleValue();
        product->m_Title = Text((*p)["title"]);
        product->m_Category = Text((*p)["category"]);
        product->m_CurrencySymbol = "$";
        // The pack is optional and named by file; without it the product keeps its default.
        if ((*p)["pack"].IsString()) product->m_BinPack = DataFile((*p)["pack"].String());
        return Value(product);
    }
    if (const Value* b = fields.Find("$banner")) {
        auto banner = std::make_shared<QZ::Social::Banner>();
        banner->m_iBannerId = (*b)["id"].IntValue();
        // The image is read without a check, so a "$banner" in the script must name an image file,
        // while its "url" may be left out.
        banner->m_ImgData = DataFile((*b)["image"].String());
        if ((*b)["url"].IsString()) banner->m_URL = (*b)["url"].String();
        return Value(banner);
    }
    if (const Value* t = fields.Find("$ticker")) {
        auto ticker = std::make_shared<QZ::Social::Ticker>();
        ticker->m_iTickerId = (*t)["id"].IntValue();
        ticker->m_Message = Text((*t)["message"]);
        return Value(ticker);
    }
    if (const Value* u = fields.Find("$user")) {
        auto user = std::make_shared<QZ::Social::SocialUser>();
        user->qzmobileUserId = Text((*u)["uid"]);
        user->keystoneId = Text((*u)["keystoneId"]);
        user->displayname = Text((*u)["name"]);
        // A user without a numeric "appUser" gets 2, so a script has to write 0 or 1 out to have
        // it.
        user->is_app_user = (*u)["appUser"].IsNumber() ? (*u)["appUser"].IntValue() : 2;
        // The avatar record is made only when the script gives an image address; an "avatarId"
        // without "avatar" has no effect.
        if ((*u)["avatar"].IsString()) {
            user->avatar = std::make_shared<QZ::Social::IdentityAvatar>();
            user->avatar->imageUrlMedium = (*u)["avatar"].String();
            user->avatar->avatarId = (*u)["avatarId"].IntValue();
        }
        return Value(user);
    }
    Dictionary built;
    for (const auto& [key, value] : fields.Entries()) built.Set(key, Build(value));
    return Value(std::move(built));
}

// Rounding to hundredths first sends halves away from zero: 0.125 becomes 12.5, then 13, and
// prints "0.13", where "%.2f" alone could print "0.12". The golden text depends on this.
std::string Number(double value) {
    char text[32];
    std::snprintf(text, sizeof text, "%.2f", std::round(value * 100) / 100);
    return text;
}

// Every table and view of the glue the game reads, one line each.
std::vector<std::string> Tables(QZTest::ServicesRun& run) {
    // The order of the lines is fixed: items, pending, tickers and friends, which are present even
    // when empty, then one line per view. The replay compares by position, so a new table's line
    // belongs before the views.
    auto& glue = *run.glue;
    std::vector<std::string> lines;
    std::string items = "items state=" + std::to_string(glue.AppGetStoreItemsState()) +
                        " count=" + std::to_string(glue.AppGetStoreItemCount()) + ":";
    // The list can be null; the line then ends after the colon but still shows the state and the
    // count.
    if (const auto list = glue.AppGetStoreItemList())
        for (const auto& item : list->mProducts)
            items += " [" + std::to_string(item.mSellId) + " " + item.mCurrencySymbol + Number(item.mPrice) + " \"" + item.mTitle +
                     "\" cat=" + item.mCategory + " thumb=" + item.mThumbName + "]";
    lines.push_back(items);
    std::string pending = "pending:";
    for (const auto& [id, purchase] : glue.PendingTransactions().Entries())
        pending += " " + id.Text() + "(" + Text(purchase["sellID"]) + ")";
    // The purchase in progress is shown on the pending line, so a change of that flag alone makes
    // the line appear in the dump.
    lines.push_back(pending + (glue.State().purchaseInProgress ? " buying" : ""));
    std::string tickers = "tickers count=" + std::to_string(glue.AppGetTickerCount()) + ":";
    if (const auto list = glue.AppGetTickers())
        for (const auto& ticker : *list) tickers += " [" + std::to_string(ticker.mId) + " \"" + ticker.mText + "\"]";
    lines.push_back(tickers);
    std::vector<std::string> friends;
    if (const auto table = glue.AppGetSocialFriends())
        for (const auto& [key, entry] : *table)
            friends.push_back(" [" + entry.mUserId + " " + entry.mDisplayName + " " + entry.mAvatarPath + " " +
                              std::to_string(entry.mAvatarId) + "]");
    // Sorted by their text, so that the table's own iteration order can't change the dump.
    std::sort(friends.begin(), friends.end());
    std::string friendLine = std::string("friends") + (glue.AppAreAvatarsReady() ? " ready" : "") + ":";
    for (const auto& entry : friends) friendLine += entry;
    lines.push_back(friendLine);
    // The controller's view starts the line count that can vary: a banner put up adds a line and
    // one taken down removes it.
    for (const auto& view : run.controller->GetView()->Subviews()) {
        const auto frame = view->Frame();
        lines.push_back(std::string("view ") + view->ClassName() + " at " + Number(frame.origin.x) + "," +
                        Number(frame.origin.y) + " size " + Number(frame.size.width) + "x" + Number(frame.size.height) +
                        (view->Transform().IsIdentity() ? "" : " turned") + (view->IsHidden() ? " hidden" : ""));
    }
    return lines;
}

TEST(GlueReplay, EventSequenceAgainstItsGoldenDump) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    QZTest::ServicesRun run(dir, "v1");
    run.window->SetFrame({{0, 0}, {480, 320}});
    run.window->AddSubview(run.controller->GetView());
    run.glue->AppInitPlatformServices(nullptr, run.controller.get());
    run.glue->AppSetCurrentSocialUser(QZTest::SignedIn("77", "u77"));
    run.glue->AppTouchAppUser();
    std::vector<std::string> events;
    // Set after the start-up call, so platform events given by the start are not part of the dump.
    // The data is a variant: text and purchases are written out in brackets, and for other kinds
    // the number stands alone.
    run.glue->SetPlatformEventSink([&](PlatformEvent kind, const PlatformEventData& data) {
        std::string line = std::to_string(int(kind));
        if (const auto* text = std::get_if<std::string>(&data)) line += "(" + *text + ")";
        if (const auto* purchase = std::get_if<PlatformPurchase>(&data))
            line += "(" + purchase->mTransactionId + "," + purchase->mReceipt + "," + purchase->mSellId + ")";
        events.push_back(line);
    });

    const auto bytes = QZTest::ReadFileBytes(QZ_TEST_DATA_DIR "/glue/replay.json");
    const auto script = QZ::Platform::Foundation::ValueFromJson(std::string(bytes.begin(), bytes.end()));
    ASSERT_TRUE(script.Ok());
    std::string dump;
    // Empty before the first step, so step 1 prints all the tables and later steps just the lines
    // that differ.
    std::vector<std::string> shown;
    int number = 0;
    for (const Value& step : script.value["steps"].GetArray()) {
        // Both records are emptied before the step acts; otherwise requests made during start-up
        // or by the step before would be printed under this one.
        events.clear();
        run.core.mRequests.clear();
        const std::string call = Text(step["call"]);
        const int32_t arg = step["arg"].IntValue();
        // Three calls of the game are known by name, and a step with no name is a social event.
        // Build turns its data into records just before it is delivered.
        if (call == "purchase") run.glue->AppPurchaseStoreItem(arg);
        else if (call == "draw") run.glue->AppDrawBanner(arg != 0);
        else if (call == "orientation") run.glue->AppSetLandscapeOrientation(arg);
        else run.glue->AppOnSocialEvent(SocialEvent(step["event"].IntValue()), 0, Build(step["data"]));
        // Written after the step has run but before its effects, as in "3. draw 1" for a call or
        // "4. event 16" for an event.
        dump += std::to_string(++number) + ". " + (call.empty() ? "event " + std::to_string(step["event"].IntValue()) : call + " " + std::to_string(arg)) + "\n";
        if (!events.empty()) {
            dump += "  platform:";
            for (const auto& event : events) dump += " " + event;
            dump += "\n";
        }
        for (const auto& request : run.core.mRequests) dump += "  core: " + request + "\n";
        const auto tables = Tables(run);
        // Lines are compared by position with those of the step before, and a position that did
        // not exist then counts as changed.
        for (size_t i = 0; i < tables.size(); ++i)
            if (i >= shown.size() || shown[i] != tables[i]) dump += "  " + tables[i] + "\n";
        // The four table lines are there after each step, so fewer lines than before means that a
        // view has gone. The loop above can't show this, as it walks over the present lines.
        if (tables.size() < shown.size()) dump += "  no banner view\n";
        shown = tables;
    }

    const std::string goldenPath = QZ_TEST_DATA_DIR "/glue/replay.golden";
    // With the variable set, even to an empty value, the dump replaces the golden file before it
    // is read back, and the comparison then passes. The change in the file itself has to be looked
    // at.
    if (std::getenv("QZ_UPDATE_GOLDEN")) {
        ASSERT_TRUE(QZTest::WriteFileText(goldenPath, dump));
    }
    const auto golden = QZTest::ReadFileBytes(goldenPath);
    // The whole dump is added to the failure message, so it can be read without running the test
    // again.
    EXPECT_EQ(dump, std::string(golden.begin(), golden.end())) << dump;
}

}  // namespace
