/*
 * Pins down the exact text a formatter produces and the reference counting and allocation around
 * formatters and reporters. Objects under test are built with placement new on a counting
 * allocator and given up with Release, so each ownership test ends by checking that no block is
 * left. Allocator and filter sit on the test's stack outside the inner scope, because they must
 * outlive the objects that point to them. The filter stub records what a reporter passes on, which
 * shows when filtering really takes place.
 */
#include "core/trace/LogFormatterSimple.h"
#include "core/trace/LogReporter.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>

using namespace QZ::Trace;

namespace {

// Counts live blocks and remembers the tag of each allocation.
class CountingAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    // Blocks are keyed by address, and a null name is stored as an empty tag because std::string
    // can't be built from null.
    void* Alloc(uint32_t size, const char* name, uint32_t) override {
        void* block = std::malloc(size);
        mLive[block] = name ? name : "";
        return block;
    }
    // Drops the last two arguments and forwards, so blocks from both overloads land in the same
    // map and Live() misses neither kind.
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t, uint32_t) override {
        return Alloc(size, name, flags);
    }
    // The size isn't needed, since the address alone finds the entry. Freeing null changes
    // nothing: no entry matches and std::free accepts it.
    void Free(void* block, uint32_t) override {
        mLive.erase(block);
        std::free(block);
    }
    size_t Live() const { return mLive.size(); }
    size_t LiveWithTag(const std::string& tag) const {
        size_t n = 0;
        // The comparison yields 0 or 1, so the sum is the number of matching tags.
        for (const auto& [block, name] : mLive) n += name == tag;
        return n;
    }

private:
    std::map<void*, std::string> mLive;
};

SourceLocation LogFormatterSite() { return {"net/Pool.cpp", 77, "Pool::Update"}; }

TEST(LogFormatterSimple, FormatsTextLineEndAndLocation) {
    // Levels 99 and 100 sit on either side of the limit from which the location line is added.
    TraceHelper quiet(TraceHelper::kKindTrace, nullptr, 99, LogFormatterSite());
    TraceHelper loud(TraceHelper::kKindTrace, nullptr, 100, LogFormatterSite());
    const std::string longText(5000, 'z');
    const struct {
        const char* text;
        const TraceHelper* helper;
        std::string expected;
    } cases[] = {
        {nullptr, &quiet, "\n"},
        {"", &quiet, "\n"},
        {"kickoff", &quiet, "kickoff\n"},
        {"kickoff\n", &quiet, "kickoff\n"},
        {"kickoff", &loud, "kickoff\nnet/Pool.cpp(77): Pool::Update\n"},
        {"kickoff", nullptr, "kickoff\n"},
        {longText.c_str(), &loud, longText + "\nnet/Pool.cpp(77): Pool::Update\n"},  // never cut
    };
    auto* formatter = new LogFormatterSimple("Formatter", nullptr);
    // The count starts at 0, so this reference is the one the final Release gives back to destroy
    // the formatter.
    formatter->AddRef();
    for (const auto& c : cases) {
        LogRecord record(c.text, "Info", c.helper);
        // The expected side is a std::string, so this compares characters and not pointers.
        EXPECT_EQ(formatter->Format(&record), c.expected);
    }
    // Even without a record the result is a valid string, a bare line feed.
    EXPECT_STREQ(formatter->Format(nullptr), "\n");
    formatter->Release();
}

TEST(LogFormatterSimple, CountedClonedAndFreedThroughItsAllocator) {
    CountingAllocator allocator;
    {
        // The allocator is passed twice: to operator new for the object's own block, and to the
        // constructor.
        auto* formatter = new (&allocator, LogFormatterSimple::kTag) LogFormatterSimple("Channel", &allocator);
        ASSERT_NE(formatter, nullptr);
        EXPECT_EQ(ITraceObject::OwnerOf(formatter), &allocator);
        // Counting by tag leaves out other blocks the formatter may have taken from the same
        // allocator.
        EXPECT_EQ(allocator.LiveWithTag(LogFormatterSimple::kTag), 1u);
        // AsInterface returns an untyped pointer, so it has to match the address of the right
        // base; hence the casts. Both formatter ids lead to the same interface.
        EXPECT_EQ(formatter->AsInterface(kIdLogFormatter), static_cast<ILogFormatter*>(formatter));
        EXPECT_EQ(formatter->AsInterface(kIdLogFormatterAlt), static_cast<ILogFormatter*>(formatter));
        EXPECT_EQ(formatter->AsInterface(kIdTraceObject), static_cast<ITraceObject*>(formatter));
        EXPECT_EQ(formatter->AsInterface(kIdLogReporter), nullptr);

        // The argument points into the formatter's own name, so a setter that dropped the old text
        // before copying would read freed memory.
        formatter->SetName(formatter->GetName());  // its own text: unchanged
        EXPECT_STREQ(formatter->GetName(), "Channel");
        // The clone takes over name and allocator but has its own count, which starts at 0.
        ILogFormatter* clone = formatter->Clone();
        ASSERT_NE(clone, nullptr);
        EXPECT_STREQ(clone->GetName(), "Channel");
        EXPECT_EQ(ITraceObject::OwnerOf(clone), &allocator);
        EXPECT_EQ(allocator.LiveWithTag(LogFormatterSimple::kTag), 2u);

        EXPECT_EQ(formatter->AddRef(), 1);
        EXPECT_EQ(formatter->AddRef(), 2);
        EXPECT_EQ(formatter->Release(), 1);
        formatter->Release();  // the last reference frees the block
        clone->Release();      // count 0: freed at once
    }
    // Counts blocks of every tag, so a leaked name would show up here as well as a leaked object.
    EXPECT_EQ(allocator.Live(), 0u);
}

// Records the queries and names it is given.
class TestFilter : public ILogGroupFilter {
public:
    int32_t AddRef() override { return ++mnRefs; }
    int32_t Release() override { return --mnRefs; }  // lives on the test's stack
    void* AsInterface(uint32_t id) override { return id == kIdLogGroupFilter ? this : nullptr; }
    // The two queries accept opposite ranges, so a reporter that mixed them up would be caught: 11
    // passes only the first and -1 only the second.
    int32_t FilterQuery1(int32_t value) override { return value > 10; }
    int32_t FilterQuery2(int32_t value) override { return value < 0; }
    void SetName(const char* name) override { mName = name; }
    void SetGroup(const char*, int32_t) override {}
    int32_t mnRefs = 0;
    std::string mName;
};

// Supplies a Report that does nothing, leaving the inherited filter, formatter and name handling
// to be tested.
class TestReporter : public LogReporter {
public:
    using LogReporter::LogReporter;
    int32_t Report(const LogRecord*) override { return 0; }
};

TEST(LogReporter, FiltersOnlyWhenEnabledWithFilterAndFormatter) {
    CountingAllocator allocator;
    TestFilter filter;
    {
        auto* reporter = new (&allocator, "Test/Reporter") TestReporter("AppDebugger");
        reporter->AddRef();
        EXPECT_STREQ(reporter->GetName(), "AppDebugger");
        EXPECT_TRUE(reporter->GetEnabled());
        EXPECT_TRUE(reporter->GetAuxFlag());
        EXPECT_EQ(reporter->AsInterface(kIdLogReporter), static_cast<ILogReporter*>(reporter));

        // Without a filter and a formatter every query passes.
        EXPECT_TRUE(reporter->FilterQuery1(0));
        reporter->SetFilter(&filter);
        EXPECT_EQ(filter.mnRefs, 1);
        // The filter would refuse 0, so a pass means it was not consulted while the formatter is
        // missing.
        EXPECT_TRUE(reporter->FilterQuery1(0));

        auto* formatter = new (&allocator, LogFormatterSimple::kTag) LogFormatterSimple("F", &allocator);
        reporter->SetFormatter(formatter);
        reporter->SetFormatter(formatter);  // same one: no second reference
        // 2 is the reporter's reference plus this one; it would be 3 if setting the same formatter
        // again had counted.
        EXPECT_EQ(formatter->AddRef(), 2);
        formatter->Release();
        EXPECT_FALSE(reporter->FilterQuery1(5));
        EXPECT_TRUE(reporter->FilterQuery1(11));
        EXPECT_FALSE(reporter->FilterQuery2(1));
        EXPECT_TRUE(reporter->FilterQuery2(-1));

        reporter->SetEnabled(false);
        // The same value 5 was refused while the reporter was enabled.
        EXPECT_TRUE(reporter->FilterQuery1(5));
        reporter->SetAuxFlag(false);
        EXPECT_FALSE(reporter->GetAuxFlag());

        // Renaming reaches the filter and the formatter.
        reporter->SetName("LogViewer");
        EXPECT_STREQ(reporter->GetName(), "LogViewer");
        EXPECT_EQ(filter.mName, "LogViewer");
        EXPECT_STREQ(formatter->GetName(), "LogViewer");

        reporter->Release();  // releases the formatter and the filter too
    }
    // The filter's count goes back to 0, but the object itself stays, as its Release only counts.
    EXPECT_EQ(filter.mnRefs, 0);
    EXPECT_EQ(allocator.Live(), 0u);
}

}  // namespace
