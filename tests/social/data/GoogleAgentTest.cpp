/*
 * Checks how contact fetching turns a user name and password into a list of users or an error. A
 * fixture joins the agent to a fake contacts client, a recording delegate and a captured log, all
 * on one run loop with a virtual clock. A test sets the fake's feed or outcome, calls getContacts,
 * advances the loop one turn and then reads what the delegate and the log received. Missing
 * credentials are the exception: that error arrives without a turn. The last test builds the same
 * services without the fakes.
 */
#include "social/data/GoogleAgent.h"

#include <gtest/gtest.h>

#include "platform/foundation/FoundationContext.h"
#include "platform/foundation/value/ValueJson.h"
#include "tests/support/TestSupport.h"
#include "tests/support/platform/FakeServices.h"

namespace {

using namespace QZ::Social;
using namespace QZ::Platform::Foundation;
using QZ::Platform::RunLoop;

// Keeps each delivered list whole and counts errors apart, so a test can tell an empty result from
// no result and notice a repeated callback.
struct GoogleAgentHeard final : GoogleAgentDelegate {
    void contactsFetched(const std::vector<std::shared_ptr<GoogleUser>>& users) override { lists.push_back(users); }
    void contactsFetchedError() override { ++errors; }
    std::vector<std::vector<std::shared_ptr<GoogleUser>>> lists;
    int errors = 0;
};

// Members are built in declaration order and each takes references to earlier ones: foundation
// needs loop and dir, services needs foundation, and agent binds to the contacts client when it is
// constructed, so fakes has to come before it.
struct GoogleAgentFixture {
    GoogleAgentFixture() {
        loop.UseVirtualClock(1767000000);
        // Debug lines must reach the sink, or the search for a leaked password would have less to
        // look through.
        foundation.Log().SetDebugEnabled(true);
        foundation.Log().SetSink([this](const std::string& line) { log.push_back(line); });
        agent.setDelegate(&heard);
    }
    // Moves the virtual clock forward by 0.01, letting an answer queued on the loop arrive without
    // real waiting.
    void Turn() { loop.Advance(0.01); }

    QZTest::TempDir dir;
    RunLoop loop;
    FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    QZ::Platform::Services::PlatformServices services{foundation};
    QZTest::FakeServices fakes{foundation, services};
    std::vector<std::string> log;
    GoogleAgentHeard heard;
    GoogleAgent agent{*services.mContacts, foundation.Log()};
};

TEST(GoogleAgent, MissingCredentialsFailWithoutTheClient) {
    // The first pair spells out its type so that the second, a bare brace list, can convert to it.
    // One case lacks the password, the other the user.
    for (const auto& [user, password] : {std::pair<std::string, std::string>{"ann@gmail.com", ""}, {"", "pw"}}) {
        GoogleAgentFixture f;
        f.agent.getContacts(user, password);
        // No Turn comes first, so the error must be reported before getContacts returns.
        EXPECT_EQ(f.heard.errors, 1);
        EXPECT_TRUE(f.fakes.Lines().empty());
    }
}

TEST(GoogleAgent, ContactsFromTheFeedPrimaryAddressesFirst) {
    GoogleAgentFixture f;
    // Ann's primary address is deliberately second in her list, Bob has a single "email" instead
    // of a list, and the third entry has only nulls.
    const Result<Value> feed = ValueFromJson(R"([
        {"title": "Ann", "gender": "female",
         "emails": [{"address": "ann@home.example", "primary": false}, {"address": "ann@work.example", "primary": true}],
         "phones": [{"number": "+111"}, {"number": "+222"}]},
        {"title": "Bob", "gender": "male", "email": "bob@example.com"},
        {"title": null, "gender": null}
    ])");
    ASSERT_TRUE(feed.Ok());
    f.fakes.mContactsFeed = feed.value;
    f.agent.getContacts("ann@gmail.com", "s3cret-pw");
    EXPECT_TRUE(f.heard.lists.empty());  // the client answers on a later turn
    f.Turn();
    ASSERT_EQ(f.heard.lists.size(), 1u);
    const auto& users = f.heard.lists[0];
    ASSERT_EQ(users.size(), 3u);
    EXPECT_EQ(users[0]->title, OptText("Ann"));
    EXPECT_EQ(users[0]->email, OptText("ann@work.example"));
    // Phones carry no primary flag, so the first number is taken.
    EXPECT_EQ(users[0]->mobileNumber, OptText("+111"));
    // The three entries cover the gender mapping: "female" gives 1, "male" gives 0 and null gives
    // 2.
    EXPECT_EQ(users[0]->gender, 1);
    EXPECT_EQ(users[1]->email, OptText("bob@example.com"));
    EXPECT_EQ(users[1]->gender, 0);
    // A null or absent field leaves the optional unset, and the entry still counts as a user.
    EXPECT_FALSE(users[2]->title);
    EXPECT_FALSE(users[2]->email);
    EXPECT_FALSE(users[2]->mobileNumber);
    EXPECT_EQ(users[2]->gender, 2);
    // Comparing the whole list also proves that the client was called just once.
    EXPECT_EQ(f.fakes.Lines(), std::vector<std::string>{"contacts.FetchContacts ann@gmail.com password given"});
    for (const std::string& line : f.log) EXPECT_EQ(line.find("s3cret-pw"), std::string::npos) << line;
    EXPECT_NE(f.log[0].find("Title: 'Ann' :: Email: 'ann@work.example'"), std::string::npos);
}

TEST(GoogleAgent, AFailedFetchIsAnError) {
    // A cancelled fetch is reported just like a failed one. Each outcome gets a new fixture, so
    // the error count starts from zero.
    for (const QZTest::FakeOutcome outcome : {QZTest::FakeOutcome::kFailure, QZTest::FakeOutcome::kCancel}) {
        GoogleAgentFixture f;
        f.fakes.SetOutcome(outcome);
        f.agent.getContacts("ann@gmail.com", "pw");
        f.Turn();
        EXPECT_EQ(f.heard.errors, 1);
        EXPECT_TRUE(f.heard.lists.empty());
        EXPECT_NE(f.log.back().find("Error for fetching contacts: "), std::string::npos);
    }
}

// Production has no contacts client: the fetch fails, on a later turn.
TEST(GoogleAgent, ProductionSaysNotAvailable) {
    QZTest::TempDir dir;
    RunLoop loop;
    loop.UseVirtualClock(1767000000);
    FoundationContext foundation{loop, {dir.Path(), dir.Path(), dir.Path()}};
    QZ::Platform::Services::PlatformServices services{foundation};
    GoogleAgentHeard heard;
    GoogleAgent agent(*services.mContacts, foundation.Log());
    agent.setDelegate(&heard);
    agent.getContacts("ann@gmail.com", "pw");
    loop.Advance(0.01);
    EXPECT_EQ(heard.errors, 1);
}

}  // namespace
