/*
 * Checks how graphics contexts answer interface names and how the factory makes and destroys them.
 * An allocator that counts its calls shows whether a refusal came before any memory was asked for,
 * and whether destruction gave the block back. The ES 1.1 cases need a current EGL context, so
 * those tests set one up first; the null context is also made without one.
 */
#include "graphics/GraphicsContextFactory.h"
#include "graphics/IOpenGLES11Impl.h"
#include "tests/support/EglTestContext.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace QZ::Graphics;

namespace {

// Hands out C heap blocks and remembers how it was asked.
class RecordingAllocator : public ICoreAllocator {
public:
    using ICoreAllocator::Alloc;
    // Forwards with alignment 8 so that both overloads are counted and recorded in one place.
    void* Alloc(uint32_t size, const char* name, uint32_t flags) override {
        return Alloc(size, name, flags, 8, 0);
    }
    void* Alloc(uint32_t size, const char* name, uint32_t flags, uint32_t alignment,
                uint32_t) override {
        // Counted before the failure check, so mAllocs holds attempts and not blocks handed out.
        ++mAllocs;
        mLastName = name;
        mLastFlags = flags;
        mLastAlignment = alignment;
        if (mFail) return nullptr;
        // The size is rounded up to a multiple of the alignment, as aligned_alloc asks: 20 bytes
        // at alignment 8 become 24.
        return std::aligned_alloc(alignment, (size + alignment - 1) / alignment * alignment);
    }
    void Free(void* block, uint32_t) override {
        // Freeing null is allowed but not counted, so mFrees matches real blocks.
        if (block) ++mFrees;
        std::free(block);
    }

    bool mFail = false;
    int mAllocs = 0;
    int mFrees = 0;
    // This and the next two start at values the factory test does not accept, so its checks pass
    // only if an allocation overwrote them.
    const char* mLastName = "unset";
    uint32_t mLastFlags = 99;
    uint32_t mLastAlignment = 0;
};

}  // namespace

TEST(GraphicsContext, ImmediateES11AnswersItsOwnThreePartsOnly) {
    IOpenGLES11Impl context;
    // Each part lies at its own address inside the object. The casts must happen before the
    // conversion to void*, which would otherwise lose the offset that AsInterface has to apply.
    void* const base = static_cast<IGraphicsContext*>(&context);
    void* const api = static_cast<IOpenGLES11*>(&context);
    void* const classPart = static_cast<IOpenGLES11ImplPart*>(&context);
    EXPECT_NE(base, api);
    EXPECT_NE(base, classPart);
    EXPECT_NE(api, classPart);

    struct Case {
        const char* name;
        void* answer;
    };
    // Names match exactly: another letter case, a trailing space, a shortened name or a missing
    // namespace all give null.
    const Case cases[] = {
        {"QZ::Graphics::IGraphicsContext", base},
        {"QZ::Graphics::IOpenGLES11", api},
        {"QZ::Graphics::IOpenGLES11Impl", classPart},
        {"QZ::Graphics::IOpenGLES20", nullptr},
        {"QZ::Graphics::IOpenGLES11ManagedImpl", nullptr},
        {"QZ::Graphics::IOpenGLES20Impl", nullptr},
        {"QZ::Graphics::IOpenGLES20ManagedImpl", nullptr},
        {"QZ::Graphics::iopengles11", nullptr},
        {"qz::graphics::IGraphicsContext", nullptr},
        {"QZ::Graphics::IOpenGLES1", nullptr},
        {"QZ::Graphics::IOpenGLES11 ", nullptr},
        {"IOpenGLES11", nullptr},
        {"", nullptr},
        {nullptr, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name ? c.name : "(null)");
        EXPECT_EQ(context.AsInterface(c.name), c.answer);
        EXPECT_EQ(context.AsInterface(c.name), c.answer);  // asked again
    }
}

TEST(GraphicsContext, NullContextAnswersNullForEveryName) {
    NullGraphicsContext context;
    // The cast gives the null the same type as the other names; a bare nullptr would stop the
    // list's type from being deduced.
    for (const char* name : {kIGraphicsContextName, kIOpenGLES11Name, kIOpenGLES20Name,
                             kIOpenGLES11ImplName, "", static_cast<const char*>(nullptr)}) {
        EXPECT_EQ(context.AsInterface(name), nullptr) << (name ? name : "(null)");
    }
    context.DumpState();
}

// Each delete starts from a different address inside the object, so every base needs a virtual
// destructor to reach the full object and the block that new returned.
TEST(GraphicsContext, EachPartDestroysTheWholeObject) {
    // ASan reports a mismatched or partial delete.
    delete static_cast<IGraphicsContext*>(new IOpenGLES11Impl);
    delete static_cast<IOpenGLES11ImplPart*>(new IOpenGLES11Impl);
    delete static_cast<IOpenGLES11*>(new IOpenGLES11Impl);
}

TEST(GraphicsContextFactory, CreatesByTypeWhenTheDisplayApiFits) {
    QZTest::EglTestContext egl(1);
    ASSERT_EQ(egl.Error(), "");

    struct Case {
        int type;
        int displayApi;
        const char* answeredName;  // null: refused
    };
    // The display API must suit the type: the ES 1.1 context is made for 4 and 5 but refused for
    // 6, 1 and 0, and the null context is made for 1 but refused for 5.
    const Case cases[] = {
        {kContextNull, 1, kIGraphicsContextName},  // made, though it answers no name
        {kContextNull, 5, nullptr},
        {kContextOpenGLES11, 4, kIOpenGLES11Name},
        {kContextOpenGLES11, 5, kIOpenGLES11Name},
        {kContextOpenGLES11, 6, nullptr},
        {kContextOpenGLES11, 1, nullptr},
        {kContextOpenGLES11, 0, nullptr},
        {3, 5, nullptr},
        {0, 1, nullptr},
        {-2, 5, nullptr},
        {7, 6, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "type " << c.type << ", display API " << c.displayApi);
        RecordingAllocator allocator;
        IGraphicsContext* context = CreateGraphicsContext(c.type, c.displayApi, &allocator);
        if (!c.answeredName) {
            EXPECT_EQ(context, nullptr);
            // A refusal has to come before the allocation, or the block would need freeing.
            EXPECT_EQ(allocator.mAllocs, 0);
            continue;
        }
        ASSERT_NE(context, nullptr);
        EXPECT_EQ(allocator.mAllocs, 1);
        EXPECT_EQ(allocator.mLastName, nullptr);
        EXPECT_EQ(allocator.mLastFlags, 0u);
        EXPECT_GE(allocator.mLastAlignment, 4u);
        if (c.type == kContextNull) {
            EXPECT_EQ(context->AsInterface(kIGraphicsContextName), nullptr);
        } else {
            // The base part's answer equals the pointer the factory returned.
            EXPECT_EQ(context->AsInterface(kIGraphicsContextName), context);
            EXPECT_NE(context->AsInterface(c.answeredName), nullptr);
            EXPECT_EQ(context->AsInterface(kIOpenGLES20Name), nullptr);
        }
        // The block goes back through the allocator that supplied it, which is how mFrees reaches
        // 1.
        DestroyGraphicsContext(context, &allocator);
        EXPECT_EQ(allocator.mFrees, 1);
    }
}

TEST(GraphicsContextFactory, ES11ContextNeedsACurrentES1Context) {
    RecordingAllocator allocator;
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES11, 5, &allocator), nullptr);
    {
        // The inner scope ends the ES 2 context before the ES 1 context below is made.
        QZTest::EglTestContext es2(2);
        ASSERT_EQ(es2.Error(), "");
        EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES11, 5, &allocator), nullptr);
    }
    QZTest::EglTestContext es1(1);
    ASSERT_EQ(es1.Error(), "");
    // The context still exists but is no longer current, which is enough for a refusal.
    es1.ReleaseCurrent();
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES11, 5, &allocator), nullptr);
    EXPECT_EQ(allocator.mAllocs, 0);
    // The null context draws nothing and needs no GL.
    IGraphicsContext* null = CreateGraphicsContext(kContextNull, 1, &allocator);
    EXPECT_NE(null, nullptr);
    DestroyGraphicsContext(null, &allocator);
}

TEST(GraphicsContextFactory, FailedAllocationGivesNoContext) {
    QZTest::EglTestContext egl(1);
    ASSERT_EQ(egl.Error(), "");
    RecordingAllocator allocator;
    allocator.mFail = true;
    EXPECT_EQ(CreateGraphicsContext(kContextOpenGLES11, 5, &allocator), nullptr);
    EXPECT_EQ(CreateGraphicsContext(kContextNull, 1, &allocator), nullptr);
    // Two attempts show that both calls got as far as the allocator, so the nulls above come from
    // the failed allocation and not from a refusal.
    EXPECT_EQ(allocator.mAllocs, 2);
    EXPECT_EQ(CreateGraphicsContext(kContextNull, 1, nullptr), nullptr);
}
