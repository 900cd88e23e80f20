/*
 * Runs the store's payment queue against a scripted set of outcomes and checks what its observers
 * are told, what is kept on disk and whether receipts verify. A test makes a fixture with a
 * product catalogue and a virtual clock, then builds a queue over it, adds payments and advances
 * the clock to let them settle. Ending one queue and building another over the same fixture plays
 * a restart, with the state file carrying unfinished transactions across. The script has to be
 * loaded before payments can succeed, and an observer must be added to hear of them. The last test
 * sends a receipt to a local fake server that holds the same key.
 */
#include "platform/storekit/PaymentQueue.h"

#include <gtest/gtest.h>
#include <algorithm>
#include <sys/stat.h>

#include "tests/support/TestSupport.h"

namespace {

using namespace QZ::Platform::Store;
using QZ::Platform::RunLoop;
using QZ::Platform::Foundation::FoundationContext;

// The products the store knows. com.qz.mtx.9 and com.qz.mtx.99, used below, are left out on
// purpose to get an invalid product and a payment that fails with code 3.
const char kProducts[] = R"(<?xml version="1.0"?><plist version="1.0"><dict>
<key>com.qz.mtx.1</key><dict><key>title</key><string>Coins</string><key>price</key><real>0.99</real><key>currency</key><string>USD</string></dict>
<key>com.qz.mtx.2</key><dict><key>title</key><string>Pack</string><key>price</key><real>1.99</real><key>currency</key><string>USD</string></dict>
<key>com.qz.mtx.3</key><dict><key>title</key><string>Kit</string><key>price</key><real>2.99</real><key>currency</key><string>USD</string></dict>
<key>com.qz.mtx.4</key><dict><key>title</key><string>Later</string><key>price</key><real>3.99</real><key>currency</key><string>USD</string></dict>
<key>com.qz.mtx.5</key><dict><key>title</key><string>Odd</string><key>price</key><real>0.99</real><key>currency</key><string>USD</string></dict>
<key>com.qz.mtx.6</key><dict><key>title</key><string>Odder</string><key>price</key><real>0.99</real><key>currency</key><string>USD</string></dict>
</dict></plist>)";

// The outcome for each product, along with the receipt key that VerifyReceipt must be given. Two
// times matter to the tests: the products answer comes after 0.5 s, and com.qz.mtx.4 goes from
// deferred to purchased after 5 s. The advances of 1, 5 and 6 s below are chosen around them.
const char kScript[] = R"({"key": "receipt-key-1",
 "products": {"com.qz.mtx.1": {"outcome": "purchased"},
              "com.qz.mtx.2": {"outcome": "failed", "code": 2},
              "com.qz.mtx.3": {"outcome": "failed", "code": 4},
              "com.qz.mtx.4": {"outcome": "deferred", "settle": "purchased", "settleAfter": 5},
              "com.qz.mtx.5": {"outcome": "failed", "code": 0},
              "com.qz.mtx.6": {"outcome": "failed", "code": 1}},
 "productsRequest": {"delay": 0.5},
 "restore": {"owned": ["com.qz.mtx.2", "com.qz.mtx.3"]}})";

// Records every step as a line.
struct Recorder final : TransactionObserver, ProductsRequestDelegate {
    std::vector<std::string> mLines;
    // Keeps the transactions themselves, for tests that need a receipt or an identifier. One is
    // added for each "updated" line, and clearing mLines does not clear this list.
    std::vector<TransactionPtr> mSeen;
    // The state is written as its number: 0 purchasing, 1 purchased, 2 failed, 3 restored, 4
    // deferred. So "updated com.qz.mtx.3 2 code 4" is a failed payment with error code 4. The code
    // is added for failures alone, and the original's identifier where there is one.
    void UpdatedTransactions(PaymentQueue&, const std::vector<TransactionPtr>& transactions) override {
        for (const auto& tx : transactions) {
            std::string line = "updated " + tx->mProductIdentifier + " " + std::to_string(int(tx->mState));
            if (tx->mState == TransactionState::kFailed) line += " code " + std::to_string(tx->mErrorCode);
            if (tx->mOriginal) line += " original " + tx->mOriginal->mIdentifier;
            mLines.push_back(line);
            mSeen.push_back(tx);
        }
    }
    void RemovedTransactions(PaymentQueue&, const std::vector<TransactionPtr>& transactions) override {
        for (const auto& tx : transactions) mLines.push_back("removed " + tx->mProductIdentifier);
    }
    void RestoreCompletedTransactionsFinished(PaymentQueue&) override { mLines.push_back("restore finished"); }
    void RestoreCompletedTransactionsFailed(PaymentQueue&, int code) override {
        mLines.push_back("restore failed " + std::to_string(code));
    }
    // Known products are listed first and unknown ones after them with a prefix, as in "products
    // com.qz.mtx.1 invalid:com.qz.mtx.9".
    void DidReceiveResponse(const std::vector<Product>& valid, const std::vector<std::string>& invalid) override {
        std::string line = "products";
        for (const auto& p : valid) line += " " + p.mIdentifier;
        for (const auto& i : invalid) line += " invalid:" + i;
        mLines.push_back(line);
    }
};

struct Fixture {
    QZTest::TempDir mDir;
    RunLoop mLoop;
    Fixture() {
        // The bundle folder has to exist before the catalogue can be written into it.
        mkdir((mDir / "bundle").c_str(), 0700);
        QZTest::WriteFileText(mDir / "bundle/StoreProducts.plist", kProducts);
        // Time moves when a test calls Advance, so waiting 5 s costs nothing. Every fixture starts
        // from the same moment, which the comparison of receipts from two runs needs.
        mLoop.UseVirtualClock(1767000000);
    }
    // The bundle has its own folder and the other two paths share the temporary one. The state
    // file therefore lies directly under mDir and outlives a Launch, which is what makes a
    // relaunch possible.
    QZ::Platform::Foundation::FoundationPaths Paths() const { return {mDir / "bundle", mDir.Path(), mDir.Path()}; }
};

// One run of the program's store over the fixture's folders: its queue with the script, and an
// observer recording what it tells.
struct Launch {
    explicit Launch(Fixture& f) : mFoundation(f.mLoop, f.Paths()), mQueue(mFoundation) {
        // EXPECT is used because the ASSERT macros return from the function, which a constructor
        // does not allow.
        EXPECT_TRUE(mQueue.LoadScript(kScript).Ok());
        mQueue.AddTransactionObserver(&mRecorder);
    }
    // Must stay above mQueue, which is built from it: members are initialised in this order and
    // destroyed in the reverse one.
    FoundationContext mFoundation;
    PaymentQueue mQueue;
    Recorder mRecorder;
};

TEST(PaymentQueueTest, OneScriptThroughARecordingObserver) {
    Fixture f;
    Launch launch(f);
    PaymentQueue& queue = launch.mQueue;
    Recorder& recorder = launch.mRecorder;
    // Asked for first but answered last: its 0.5 s delay lets all the payments report before it,
    // which is why "products" closes the expected list.
    queue.RequestProducts({"com.qz.mtx.1", "com.qz.mtx.9"}, &recorder);
    for (const char* product : {"com.qz.mtx.1", "com.qz.mtx.2", "com.qz.mtx.3", "com.qz.mtx.4", "com.qz.mtx.99", "com.qz.mtx.5",
                                "com.qz.mtx.6"})
        queue.AddPayment(product);
    // One second is past the products delay but short of the 5 s of com.qz.mtx.4, which therefore
    // stops at state 4 here.
    f.mLoop.Advance(1);
    // Every failure code: 2 the user's cancel, 4 not allowed, 3 a product the store does not know.
    EXPECT_EQ(recorder.mLines,
              (std::vector<std::string>{"updated com.qz.mtx.1 0", "updated com.qz.mtx.1 1", "updated com.qz.mtx.2 0",
                                        "updated com.qz.mtx.2 2 code 2", "updated com.qz.mtx.3 0", "updated com.qz.mtx.3 2 code 4",
                                        "updated com.qz.mtx.4 0", "updated com.qz.mtx.4 4", "updated com.qz.mtx.99 0",
                                        "updated com.qz.mtx.99 2 code 3", "updated com.qz.mtx.5 0", "updated com.qz.mtx.5 2 code 0",
                                        "updated com.qz.mtx.6 0", "updated com.qz.mtx.6 2 code 1",
                                        "products com.qz.mtx.1 invalid:com.qz.mtx.9"}));
    // The second update recorded is "updated com.qz.mtx.1 1", the purchased one, and so the one
    // with a receipt to verify.
    const TransactionPtr bought = recorder.mSeen[1];
    EXPECT_FALSE(bought->mIdentifier.empty());
    EXPECT_TRUE(PaymentQueue::VerifyReceipt(bought->mReceipt, "receipt-key-1"));
    EXPECT_FALSE(PaymentQueue::VerifyReceipt(bought->mReceipt, "another key"));
    Bytes changed = bought->mReceipt;
    // Flips a single bit, enough for the receipt to be refused under the right key.
    changed[9] ^= 1;
    EXPECT_FALSE(PaymentQueue::VerifyReceipt(changed, "receipt-key-1"));

    recorder.mLines.clear();
    // Brings the clock to 6 s in all, past the 5 s delay. The other payments have settled, so one
    // line is all that may come.
    f.mLoop.Advance(5);  // the deferred one settles
    EXPECT_EQ(recorder.mLines, (std::vector<std::string>{"updated com.qz.mtx.4 1"}));
    for (const auto& tx : queue.Transactions()) queue.FinishTransaction(tx);
    queue.FinishTransaction(bought);  // finished already: nothing
    queue.FinishTransaction(std::make_shared<PaymentTransaction>());  // unknown: nothing
    EXPECT_TRUE(queue.Transactions().empty());

    // Restore: the two the script says are owned, then the two bought here, each with its original.
    recorder.mLines.clear();
    queue.RestoreCompletedTransactions();
    f.mLoop.Advance(0);
    // Two owned by the script, com.qz.mtx.1 and com.qz.mtx.4 bought above, and the closing
    // "restore finished" make five. Purchases can be restored although their transactions were
    // finished.
    ASSERT_EQ(recorder.mLines.size(), 5u);
    // Looks for state 3 followed by an original, without fixing the order of the four products.
    for (size_t i = 0; i < 4; ++i) EXPECT_NE(recorder.mLines[i].find(" 3 original "), std::string::npos) << recorder.mLines[i];
    EXPECT_EQ(recorder.mLines[4], "restore finished");
    for (const auto& tx : queue.Transactions()) queue.FinishTransaction(tx);
    EXPECT_TRUE(queue.Transactions().empty());

    // A products request of its own, and one cancelled before its answer.
    recorder.mLines.clear();
    ProductsRequest request(queue, {"com.qz.mtx.2"}, &recorder);
    request.Start();
    {
        // Goes out of scope before the loop runs, and its destruction cancels it. The outer
        // request lives on past Advance and is the only one answered.
        ProductsRequest dropped(queue, {"com.qz.mtx.3"}, &recorder);
        dropped.Start();
    }
    f.mLoop.Advance(1);
    EXPECT_EQ(recorder.mLines, (std::vector<std::string>{"products com.qz.mtx.2"}));

    // A second queue with a recorder of its own, because the script now has to make the restore
    // fail.
    PaymentQueue failing(launch.mFoundation);
    ASSERT_TRUE(failing.LoadScript(R"({"key": "k", "restore": {"fail": 2}})").Ok());
    Recorder other;
    failing.AddTransactionObserver(&other);
    failing.RestoreCompletedTransactions();
    f.mLoop.Advance(0);
    EXPECT_EQ(other.mLines, (std::vector<std::string>{"restore failed 2"}));
}

// Shows two ways for an unfinished purchase to be told again: to an observer added later to the
// same queue, and to a new queue that reads the state file.
TEST(PaymentQueueTest, UnfinishedTransactionsComeBackToANewObserverAndAfterARestart) {
    Fixture f;
    {
        FoundationContext foundation(f.mLoop, f.Paths());
        PaymentQueue queue(foundation);
        ASSERT_TRUE(queue.LoadScript(kScript).Ok());
        Recorder first;
        queue.AddTransactionObserver(&first);
        queue.AddPayment("com.qz.mtx.1");
        f.mLoop.Advance(0);
        // The first observer leaves without finishing the transaction, so it stays in the queue.
        // The second hears its present state, 1, and not the purchasing step that came before.
        queue.RemoveTransactionObserver(&first);
        Recorder second;
        queue.AddTransactionObserver(&second);
        f.mLoop.Advance(0);
        EXPECT_EQ(second.mLines, (std::vector<std::string>{"updated com.qz.mtx.1 1"}));
    }
    struct stat info {};
    ASSERT_EQ(stat((f.mDir / PaymentQueue::kStateFile).c_str(), &info), 0);
    // The file holds receipts, and its permissions are for the owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    FoundationContext foundation(f.mLoop, f.Paths());
    // No script is loaded into this queue. The purchase and its receipt must come from the state
    // file, and the receipt still verifies with the key of the first script.
    PaymentQueue relaunched(foundation);
    Recorder after;
    relaunched.AddTransactionObserver(&after);
    f.mLoop.Advance(0);
    ASSERT_EQ(after.mLines, (std::vector<std::string>{"updated com.qz.mtx.1 1"}));
    EXPECT_TRUE(PaymentQueue::VerifyReceipt(after.mSeen[0]->mReceipt, "receipt-key-1"));
    relaunched.FinishTransaction(after.mSeen[0]);
    EXPECT_TRUE(relaunched.Transactions().empty());
}

// The program ends with payments in every state, then runs again over the same Documents: the
// unfinished ones come back (a payment left purchasing or deferred settles under the new run), and
// a finished one never does, in this run or the next.
TEST(PaymentQueueTest, ARelaunchKeepsUnfinishedPaymentsAndForgetsFinishedOnes) {
    Fixture f;
    // Identifiers are copied out of the first launch to tell the two purchases of com.qz.mtx.1
    // apart later, since product and state are the same for both.
    std::string finished, kept;
    {
        Launch launch(f);
        PaymentQueue& queue = launch.mQueue;
        queue.AddPayment("com.qz.mtx.1");
        queue.AddPayment("com.qz.mtx.1");
        queue.AddPayment("com.qz.mtx.4");  // deferred: settles after 5 s
        // Both purchases are settled after 1 s, while com.qz.mtx.4 is still deferred when this
        // launch ends.
        f.mLoop.Advance(1);
        const auto transactions = queue.Transactions();
        ASSERT_EQ(transactions.size(), 3u);
        finished = transactions[0]->mIdentifier;
        kept = transactions[1]->mIdentifier;
        queue.FinishTransaction(transactions[0]);
        queue.AddPayment("com.qz.mtx.2");  // the program ends before the store takes it up
    }
    // One line per transaction: product, state, identifier. Sorting makes the comparison
    // independent of the order in which the queue gives them back. A failed transaction has no
    // identifier, so its line ends in a space.
    const auto states = [](const PaymentQueue& queue) {
        std::vector<std::string> lines;
        for (const auto& tx : queue.Transactions())
            lines.push_back(tx->mProductIdentifier + " " + std::to_string(int(tx->mState)) + " " + tx->mIdentifier);
        std::sort(lines.begin(), lines.end());
        return lines;
    };
    {
        Launch launch(f);
        PaymentQueue& queue = launch.mQueue;
        Recorder& recorder = launch.mRecorder;
        // Long enough for the deferred payment to settle even if its 5 s are counted anew from
        // this launch.
        f.mLoop.Advance(6);
        const std::vector<std::string> settled = states(queue);
        ASSERT_EQ(settled.size(), 3u);
        EXPECT_EQ(settled[0], "com.qz.mtx.1 1 " + kept);
        EXPECT_EQ(settled[1], "com.qz.mtx.2 2 ");  // failed: the user's cancel
        // The identifier given on settling is not known beforehand, so just the first 15
        // characters are compared: 12 of product, a space, the state and a space.
        EXPECT_EQ(settled[2].substr(0, 15), "com.qz.mtx.4 1 ");
        // Goes through everything the observer was told, not just what is left in the queue, so a
        // finished purchase that came back for a moment would be caught.
        for (const auto& tx : recorder.mSeen) EXPECT_NE(tx->mIdentifier, finished);
        // Leaves one purchase unfinished on purpose: the third launch must bring back that one and
        // nothing else.
        for (const auto& tx : queue.Transactions())
            if (tx->mProductIdentifier != "com.qz.mtx.1") queue.FinishTransaction(tx);
    }
    Launch launch(f);
    PaymentQueue& queue = launch.mQueue;
    Recorder& recorder = launch.mRecorder;
    f.mLoop.Advance(6);
    EXPECT_EQ(recorder.mLines, std::vector<std::string>{"updated com.qz.mtx.1 1"});
    EXPECT_EQ(states(queue), std::vector<std::string>{"com.qz.mtx.1 1 " + kept});
}

// The application user name a payment was added with stays with it through the state file, a
// relaunch and its settling; a state file of an earlier version, without one, reads as none.
TEST(PaymentQueueTest, APaymentKeepsItsApplicationUsernameAcrossARelaunch) {
    Fixture f;
    {
        Launch launch(f);
        // The user name is passed as plain text. Its quotes and braces check that it survives
        // being written to the state file and read back.
        launch.mQueue.AddPayment("com.qz.mtx.4", R"({"listener": 1})");  // deferred: settles after 5 s
        launch.mQueue.AddPayment("com.qz.mtx.1");
        f.mLoop.Advance(1);
    }
    // Read while com.qz.mtx.4 is still deferred and before the next launch can change the file, so
    // the last part of the test starts again from this point.
    const std::string state = QZTest::ReadFileText(f.mDir / PaymentQueue::kStateFile);
    {
        Launch launch(f);
        f.mLoop.Advance(6);
        std::vector<std::string> names;
        for (const auto& tx : launch.mQueue.Transactions())
            names.push_back(tx->mProductIdentifier + " " + std::to_string(int(tx->mState)) + " " + tx->mApplicationUsername);
        std::sort(names.begin(), names.end());
        // The payment added without a user name has an empty one, which leaves the space at the
        // end of its line.
        EXPECT_EQ(names, (std::vector<std::string>{"com.qz.mtx.1 1 ", R"(com.qz.mtx.4 1 {"listener": 1})"}));
    }
    // The same file as an earlier version wrote it.
    std::string plain = state;
    // Cuts from the key through the next comma, once for each transaction. This relies on the user
    // name holding no comma and on another field following it in the file.
    for (size_t at; (at = plain.find("\"applicationUsername\"")) != std::string::npos;)
        plain.erase(at, plain.find(',', at) + 1 - at);
    // If the key were renamed, the loop would remove nothing and the rest would pass without
    // testing an old file; this stops the test instead.
    ASSERT_NE(plain, state);
    QZTest::WriteFileText(f.mDir / PaymentQueue::kStateFile, plain);
    Launch launch(f);
    f.mLoop.Advance(6);
    ASSERT_EQ(launch.mQueue.Transactions().size(), 2u);
    for (const auto& tx : launch.mQueue.Transactions()) EXPECT_EQ(tx->mApplicationUsername, "") << tx->mProductIdentifier;
}

// Receipts from two separate runs have to be equal, byte for byte. The rest feeds faulty scripts
// to one queue and checks that it still has no script afterwards.
TEST(PaymentQueueTest, ReceiptsAreDeterministicAndScriptsAreChecked) {
    std::vector<Bytes> receipts;
    // Each run has a new folder and a clock set to the same start, so nothing is carried over from
    // the first to the second.
    for (int run = 0; run < 2; ++run) {
        Fixture f;
        Launch launch(f);
        PaymentQueue& queue = launch.mQueue;
        Recorder& recorder = launch.mRecorder;
        queue.AddPayment("com.qz.mtx.1");
        f.mLoop.Advance(0);
        // The last update is the purchased one, as com.qz.mtx.1 settles within Advance(0).
        receipts.push_back(recorder.mSeen.back()->mReceipt);
    }
    EXPECT_EQ(receipts[0], receipts[1]);

    Fixture f;
    FoundationContext foundation(f.mLoop, f.Paths());
    PaymentQueue queue(foundation);
    struct Case {
        const char* mScript;
        const char* mError;
    };
    // The messages give the path to the faulty entry, such as products.com.qz.mtx.1.code, and are
    // compared word for word. A code of 9 is outside the range 0 to 4.
    const Case cases[] = {
        {R"({"key": "k", "products": {"com.qz.mtx.1": {"outcome": "stolen"}}})", "script: products.com.qz.mtx.1.outcome: unknown outcome 'stolen'"},
        {R"({"key": "k", "products": {"com.qz.mtx.1": {"outcome": "failed", "code": 9}}})", "script: products.com.qz.mtx.1.code: a code from 0 to 4 is needed"},
        {R"({"products": {}})", "script: key: a receipt key is needed"},
        {R"({"key": "k", "restore": {"owned": [1]}})", "script: restore.owned: product identifiers are needed"},
    };
    for (const Case& c : cases) {
        const auto loaded = queue.LoadScript(c.mScript);
        EXPECT_FALSE(loaded.Ok());
        EXPECT_EQ(loaded.error, c.mError);
    }
    // Text that is not complete JSON is refused too, but the wording of that error is left open.
    EXPECT_FALSE(queue.LoadScript("{").Ok());
    // Without a script nothing sells.
    Recorder recorder;
    queue.AddTransactionObserver(&recorder);
    queue.AddPayment("com.qz.mtx.1");
    f.mLoop.Advance(0);
    // The product is in the catalogue, so the failure is code 4, not allowed, and not the code 3
    // of an unknown product.
    EXPECT_EQ(recorder.mLines.back(), "updated com.qz.mtx.1 2 code 4");
}

}  // namespace

#include <fstream>

#include "platform/foundation/url/UrlConnection.h"
#include "platform/foundation/url/UrlEscape.h"
#include "tests/net/lib/NetTestPeers.h"

namespace {

// Fixture, Launch and Recorder can be used here because unnamed namespaces in one source file are
// the same namespace.
TEST(PaymentQueueTest, TheFakeServerAcceptsOurReceiptsAndRefusesAChangedByte) {
    Fixture f;
    Launch launch(f);
    PaymentQueue& queue = launch.mQueue;
    Recorder& recorder = launch.mRecorder;
    queue.AddPayment("com.qz.mtx.1");
    f.mLoop.Advance(0);
    const Bytes receipt = recorder.mSeen.back()->mReceipt;

    QZTest::TempDir serverDir;
    // Declared after serverDir so that it is destroyed first, while the folder with its log and
    // port file still exists.
    NetTest::Process server;
    // The receipt key given to the server must be the one in kScript, or the unchanged receipt
    // would be refused as well.
    ASSERT_TRUE(server.Start({QZTest::Python(), QZTest::ToolPath("fake_social_server.py"), "serve", "--routes",
                              QZ_TEST_DATA_DIR "/social/routes.json", "--log", serverDir / "log", "--port-file",
                              serverDir / "port", "--receipt-key", "receipt-key-1"},
                             serverDir / "err"));
    // The server tells its port through a file, so no fixed port is needed. A port of 0 means that
    // none was obtained, and the test stops there.
    const int port = NetTest::WaitForPortFile(serverDir / "port", server);
    ASSERT_NE(port, 0);
    // Posts a receipt as a form and gives back just the HTTP status: 200 for the receipt as
    // issued, 403 for the changed one.
    auto post = [&](const Bytes& bytes) {
        // The receipt travels as its "%@" text, encoded once as a form value.
        const std::string body = "receipt=" + QZ::Platform::Foundation::PercentEncodeValue(Value(bytes).Describe());
        const auto result = QZ::Platform::Foundation::LoadUrlAndWait(
            {"http://127.0.0.1:" + std::to_string(port) + "/platform/receipt", "POST",
             {{"Content-Type", "application/x-www-form-urlencoded"}}, Bytes(body.begin(), body.end()), 10},
            "");
        return result.mResponse.mStatusCode;
    };
    EXPECT_EQ(post(receipt), 200);
    Bytes changed = receipt;
    // Changes one bit of one byte and keeps the length, so the refusal comes from the content and
    // not from the size.
    changed[3] ^= 0x20;
    EXPECT_EQ(post(changed), 403);
}

}  // namespace
