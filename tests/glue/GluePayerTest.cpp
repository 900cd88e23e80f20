// A game payment belongs to the person who paid: its pending receipt keeps the payer's uid from
// the purchase event, and the game credits it only on the payer's own game session, whoever is
// signed in when its record is answered; on another person's session it stays pending for the
// payer, and other payers' receipts are left alone. Receipts kept by an earlier version follow the
// user they name; one naming nobody is credited to nobody on a guess. A damaged receipt file is
// read again from "transTemp.bin".

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>
#include <string>
#include <variant>
#include <vector>

#include "game/screens/glue/GlueContext.h"
#include "game/screens/glue/GlueViews.h"
#include "platform/foundation/archive/KeyedArchive.h"
#include "social/core/ISocialCore.h"
#include "tests/glue/GlueFixture.h"

namespace {

using QZ::Platform::Foundation::Dictionary;
using QZ::Platform::Foundation::Value;
using QZ::Social::SocialEvent;
using QZTest::AppRun;
using Ids = std::vector<std::string>;

constexpr const char* kAnn = "1001";
constexpr const char* kKim = "1002";

struct PayerRun : AppRun {
    explicit PayerRun(QZTest::TempDir& dir) : AppRun(dir, "v1") { glue->AppLoadPendingTransactions(); }
    // The game's purchase recorded by the core, paid by `payer`.
    void Recorded(const std::string& transaction, const char* payer) {
        Dictionary data;
        data.Set(QZ::Social::kPurchaseAskerKey, Value("0"));
        data.Set("transactionId", Value(transaction));
        data.Set("itemSellId", Value("5"));
        data.Set("receipt", Value("R-" + transaction));
        data.Set(QZ::Social::kPurchasePayerKey, Value(payer));
        glue->AppOnSocialEvent(SocialEvent(16), 7, Value(data));
    }
    // `uid` signed in ("" a sign-out), told to the glue as the core tells it.
    void Becomes(const std::string& uid) {
        SignIn(uid);
        glue->AppOnSocialEvent(SocialEvent(uid.empty() ? 130 : 129), 0, Value());
    }
    // The receipts sent to the game server since the last look (platform event 4 with a purchase),
    // in order of their ids.
    Ids Sent() {
        Ids ids;
        for (const PlatformEventData& data : platformData)
            if (const auto* purchase = std::get_if<PlatformPurchase>(&data)) ids.push_back(purchase->mTransactionId);
        platformEvents.clear();
        platformData.clear();
        std::sort(ids.begin(), ids.end());
        return ids;
    }
    std::string PayerOf(const std::string& transaction) const {
        const Value& user = glue->PendingTransactions().Get(transaction)["user"];
        return user.IsString() ? user.String() : "none";
    }
};

Dictionary Receipt(const std::string& transaction, const Value& user) {
    Dictionary purchase;
    purchase.Set("trID", Value(transaction));
    purchase.Set("sellID", Value("5"));
    purchase.Set("reciptBody", Value("R-" + transaction));
    if (!user.IsNull()) purchase.Set("user", user);
    return purchase;
}

TEST(GluePayer, APaymentIsCreditedOnlyOnItsPayersOwnSession) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    {
        // Receipts an earlier version kept: one of kim's, and two naming nobody.
        PayerRun earlier(dir);
        earlier.glue->AppSavePendingTransaction("old-kim", Receipt("old-kim", Value(kKim)));
        earlier.glue->AppSavePendingTransaction("old-empty", Receipt("old-empty", Value("")));
        earlier.glue->AppSavePendingTransaction("old-none", Receipt("old-none", Value()));
    }
    PayerRun run(dir);

    // Ann's session: her payment goes at once; nobody else's.
    run.Becomes(kAnn);
    ASSERT_EQ(run.GameLogin(), kAnn);
    EXPECT_EQ(run.Sent(), Ids{});
    run.Recorded("ann-1", kAnn);
    EXPECT_EQ(run.Sent(), Ids{"ann-1"});

    // Kim signs in: his session's login sends his old receipt; Ann's payment recorded now stays
    // pending for her, the store's wait ended; his own goes.
    run.Becomes(kKim);
    ASSERT_EQ(run.GameLogin(), kKim);
    EXPECT_EQ(run.Sent(), Ids{"old-kim"});
    run.Recorded("ann-2", kAnn);
    EXPECT_EQ(run.platformEvents, std::vector<int32_t>{4});
    EXPECT_EQ(run.Sent(), Ids{});
    EXPECT_EQ(run.PayerOf("ann-2"), kAnn);
    run.Recorded("kim-1", kKim);
    EXPECT_EQ(run.Sent(), Ids{"kim-1"});
    // Another login of his session (a re-login) sends his again, never Ann's.
    run.glue->AppHandleSystemEvent(false, 6, nullptr);
    EXPECT_EQ(run.Sent(), (Ids{"kim-1", "old-kim"}));

    // Signed out, then Ann again: her two go, kim's stay, as do those of nobody.
    run.Becomes("");
    EXPECT_EQ(run.GameLogin(), "");
    EXPECT_EQ(run.Sent(), Ids{});
    run.Recorded("nobody-1", "");
    EXPECT_EQ(run.Sent(), Ids{});
    run.Becomes(kAnn);
    ASSERT_EQ(run.GameLogin(), kAnn);
    EXPECT_EQ(run.Sent(), (Ids{"ann-1", "ann-2"}));
    run.glue->AppHandleSystemEvent(false, 5, "ann-1");
    run.glue->AppHandleSystemEvent(false, 5, "ann-2");
    for (const char* kept : {"kim-1", "old-kim", "old-empty", "old-none", "nobody-1"}) {
        EXPECT_TRUE(run.glue->PendingTransactions().Contains(kept)) << kept;
        struct stat info{};
        EXPECT_EQ(stat((dir / QZ::Glue::PendingPurchaseFileName(kept)).c_str(), &info), 0) << kept;
    }
    EXPECT_FALSE(run.glue->PendingTransactions().Contains("ann-1"));
    EXPECT_EQ(run.PayerOf("kim-1"), kKim);

    // At the next launch, the same: each payer's on the payer's session alone.
    PayerRun next(dir);
    next.Becomes(kKim);
    ASSERT_EQ(next.GameLogin(), kKim);
    EXPECT_EQ(next.Sent(), (Ids{"kim-1", "old-kim"}));
}

// A receipt's own file damaged: "transTemp.bin" holds the whole purchase, which is sent and written
// to its file anew. A file gone (a removal cut short between the two writes) sends nothing.
TEST(GluePayer, ADamagedReceiptFileIsReadFromTheIndex) {
    QZTest::TempDir dir;
    QZTest::MakeBundle(dir / "v1", "1.0");
    {
        PayerRun earlier(dir);
        for (const char* id : {"t-damaged", "t-foreign", "t-gone"}) earlier.glue->AppSavePendingTransaction(id, Receipt(id, Value(kAnn)));
    }
    std::ofstream(dir / QZ::Glue::PendingPurchaseFileName("t-damaged"), std::ios::trunc) << "bplist00 cut short";
    // A file that is another purchase's is no file of this one.
    const auto foreign = QZ::Platform::Foundation::ArchiveRootObject(Value(Receipt("t-other", Value(kAnn))));
    ASSERT_TRUE(foreign.Ok());
    std::ofstream(dir / QZ::Glue::PendingPurchaseFileName("t-foreign"), std::ios::trunc | std::ios::binary)
        .write(reinterpret_cast<const char*>(foreign.value.data()), std::streamsize(foreign.value.size()));
    unlink((dir / QZ::Glue::PendingPurchaseFileName("t-gone")).c_str());
    for (int launch = 0; launch < 2; ++launch) {
        PayerRun run(dir);
        run.Becomes(kAnn);
        ASSERT_EQ(run.GameLogin(), kAnn);
        ASSERT_EQ(run.platformData.size(), 2u) << launch;
        for (size_t i = 0; i < 2; ++i) {
            const auto& purchase = std::get<PlatformPurchase>(run.platformData[i]);
            const std::string id = i == 0 ? "t-damaged" : "t-foreign";
            EXPECT_EQ(purchase.mTransactionId, id);
            EXPECT_EQ(purchase.mReceipt, "R-" + id);
            EXPECT_EQ(purchase.mSellId, "5");
        }
    }
}

}  // namespace
