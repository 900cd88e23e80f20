/*
 * Builds movies in memory, attaches their images to the runtime and checks what Attach makes of
 * them, that Detach puts the bytes back, and that a refused image is left as it was given.
 * RichMovie feeds Build, which yields a record image and a constants image; the fixture's Attach
 * hands both to ZinMovie, which edits the record in place. The offset helpers then find fields in
 * the raw bytes, for checking or for spoiling them. The host callbacks log through one global
 * pointer, so the fixture must install both before a movie is attached. A seeded fuzz test at the
 * end repeats the attach and detach cycle on damaged copies of a small movie.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "tests/zin/vm/ZinVmFixture.h"
#include "tools/moviebuilder/MovieBuilder.h"
#include "zin/display/ZinMovie.h"
#include "zin/display/ZinMovieHandle.h"

namespace MB = MovieBuilder;

namespace {

using Bytes = std::vector<uint8_t>;

using QZTest::U32;
// Overwrites four bytes in native byte order. There is no range check, so the caller must keep at
// + 4 within the vector; memcpy lets the offset be unaligned.
void SetU32(Bytes& b, size_t at, uint32_t v) { std::memcpy(b.data() + at, &v, 4); }

// Host callbacks recording their arguments.
struct Calls {
    std::vector<std::string> log;
};
// The host callbacks are plain functions and get no pointer to the test, so they reach its log
// through this. It is valid only between SetUp and TearDown.
Calls* gZinMovieImageCalls = nullptr;

// Returns a made-up handle that encodes the character index, never to be dereferenced: character 1
// gives 0x1001, which the release callback later logs as 4097.
void* Geometry(ZinMovieContext* context, int index, const void* character) {
    gZinMovieImageCalls->log.push_back("geometry " + std::to_string(reinterpret_cast<uintptr_t>(context)) + " " + std::to_string(index) +
                          " " + std::to_string(reinterpret_cast<uintptr_t>(character)));
    return reinterpret_cast<void*>(uintptr_t(0x1000 + index));
}
void ReleaseGeometry(void* geometry) { gZinMovieImageCalls->log.push_back("release geometry " + std::to_string(reinterpret_cast<uintptr_t>(geometry))); }
// Sound handles start at 0x2000 so that they can't be mistaken for geometry handles: character 4
// gives 0x2004, logged as 8196 on release. A null name is logged as "(none)", because adding a
// null char pointer to a string is undefined.
void* Sound(ZinMovieContext* context, int index, const char* name) {
    gZinMovieImageCalls->log.push_back("sound " + std::to_string(reinterpret_cast<uintptr_t>(context)) + " " + std::to_string(index) + " " +
                          (name ? name : "(none)"));
    return reinterpret_cast<void*>(uintptr_t(0x2000 + index));
}
// The second argument is compared by address, so the log shows whether the runtime passed its own
// global callback table.
void ReleaseSound(void* sound, void* table) {
    gZinMovieImageCalls->log.push_back("release sound " + std::to_string(reinterpret_cast<uintptr_t>(sound)) +
                          (table == &gZinHostCallbacks ? " table" : " ?"));
}

// A movie using every record and every operand form.
MB::Movie RichMovie() {
    // The order of the Add calls below fixes the character numbers that the tests use as literals.
    // The movie itself is 0, then come shape 1, font 2, edit text 3, sound 4, bitmap 5, morph 6,
    // static text 7, button 8 and sprite 9. Insert a character in the middle and those literals
    // must change too.
    MB::Movie movie(320, 480, 33, 7);
    const int32_t shape = movie.AddShape({0, 0, 10, 10}, 0x0003);
    const int32_t font = movie.AddFont("Sans", {shape});
    movie.AddEditText({0, 0, 100, 20}, font, "hello", "score");
    const int32_t sound = movie.AddSound();
    movie.AddBitmap(0x0004);
    movie.AddMorph(shape, shape);
    MB::TextRun run;
    run.font = font;
    run.glyphs = {{0, 200}, {0, 180}};
    movie.AddStaticText({0, 0, 50, 10}, {run});
    MB::Button button;
    button.hitVertices = {{0, 0}, {10, 0}, {0, 10}};
    button.hitTriangles = {0, 1, 2};
    button.records.push_back({});
    button.records.back().character = shape;
    MB::Code press;
    press.Push({MB::Constant::String("pressed")}).Op(0x26).End();
    button.conditions.emplace_back(8u, press);
    button.hasSounds = true;
    button.sounds[2] = sound;
    movie.AddButton(button);
    const int32_t sprite = movie.AddSprite();
    movie.SpriteFrames(sprite).resize(2);
    movie.SpriteFrames(sprite)[0].Label("loop").DoAction(MB::Code().Push({MB::Constant::Integer(5)}).Op(0x17).End());
    movie.SpriteFrames(sprite)[1].Label("loop");  // a later label of the same name replaces the first
    movie.AddImport("./lib/common.swf", "Widget");
    movie.AddImport("/abs/path", "Other");
    movie.AddImport("plain", "Third");
    // This export name is also what the sound callback receives as its name argument, giving the
    // log line "sound 77 4 Beep".
    movie.AddExport("Beep", sound);
    movie.AddExport("Clip", sprite);
    movie.AddEmptySlot();

    MB::Code main;
    main.Op(0x07);  // Stop: the next opcode is unaligned
    // These nine values become constants 1 to 9, since the init action's 42 takes number 0. The
    // tests address them by position, so their order matters.
    main.Push({MB::Constant::Float(0.0f), MB::Constant::Float(-0.0f), MB::Constant::Float(1.5f), MB::Constant::Integer(-7),
               MB::Constant::Boolean(true), MB::Constant::Undefined(), MB::Constant::Register(3), MB::Constant::Lookup(9),
               MB::Constant::String("shared text")});
    main.ConstantPool({MB::Constant::String("a"), MB::Constant::String("b")});
    const int skip = main.NewLabel();
    // The branch jumps over the 0x81 instruction to the bound label. The malformed image cases
    // find it by its opcode, 0x9D, and overwrite its distance word.
    main.Byte(0xB5, 1).Branch(0x9D, skip).Word(0x81, 2).Bind(skip);
    main.Text(0xA1, "text").GetURL("http://x", "_blank").Short(0xB6, 300).PushFloat(2.5f).Raw32(0xB7, 9);
    main.Byte(0xB9, 4).Word(0x87, 5).Byte(0xA2, 0).Short(0xA3, 1);
    main.Op(0x70).With([](MB::Code& c) { c.Push({MB::Constant::Integer(1)}).Op(0x17); });
    main.DefineFunction("f", {"x", "y"}, [](MB::Code& c) {
        c.Push({MB::Constant::String("in f")}).Op(0x26).Op(0x3E);
    });
    main.DefineFunction2("g", 0x00030000, {{1, "p"}, {0, "q"}}, [](MB::Code& c) {
        const int l = c.NewLabel();
        c.Branch(0x99, l).Op(0x17).Bind(l).Op(0x3E);
    });
    main.Try(3, 0, "e", [](MB::Code& c) { c.Push({MB::Constant::Integer(1)}).Op(0x2A); },
             [](MB::Code& c) { c.Op(0x17); }, [](MB::Code& c) { c.Op(0x76).Op(0x17); });
    main.Try(5, 2, "", [](MB::Code& c) { c.Op(0x76).Op(0x2A); }, [](MB::Code& c) { c.Op(0x17); }, nullptr);
    main.Raw32(0x77, 0).End();

    MB::Place place;
    // The bits go with the fields filled in below: character, name and clip actions.
    place.flags = 0x02 | 0x20 | 0x80;
    place.character = sprite;
    place.name = "clip";
    MB::ClipAction action;
    action.events = 1;
    action.code.Push({MB::Constant::String("loaded")}).Op(0x26).End();
    place.clipActions.push_back(std::move(action));
    // Copied only after the clip action was added, so both placements carry it.
    MB::Place place3 = place;
    place3.depth = 2;
    place3.filters = {MB::Filter{4, {0xFF0000FF, 0xFF00FF00}, {0, 255}}, MB::Filter{1, {}, {}}};
    place3.blendMode = 3;

    auto& frames = movie.RootFrames();
    frames.resize(3);
    frames[0].Label("start").Background(0xFF102030).DoInitAction(sprite, MB::Code().Push({MB::Constant::Integer(42)}).Op(0x17).End());
    frames[0].DoAction(std::move(main)).Place2(place).StartSound(sound).Other(7, 0);
    frames[1].Place3(place3).Remove(1).Label("second");
    return movie;
}

// The two buffers behind one movie. Attach gets raw pointers into them, so they must stay alive
// and must not be resized until the movie is detached.
struct Images {
    Bytes record, constants;
};

// Uses EXPECT rather than ASSERT because a gtest ASSERT can only return from a void function.
// After a failed build the test therefore goes on with whatever the buffers hold.
Images Build(const MB::Movie& movie) {
    Images images;
    EXPECT_TRUE(movie.Build(&images.record, &images.constants));
    return images;
}

// Fixture that puts four recording callbacks into the global host table and owns the movie list in
// which imports find or create their handles.
class ZinMovieImageTest : public ZinRuntimeFixture {
protected:
    void SetUp() override {
        ZinRuntimeFixture::SetUp();
        gZinMovieImageCalls = &mCalls;
        // Saved after the base SetUp and before the replacements, so TearDown can bring back
        // exactly what the base had installed.
        mSaved = gZinHostCallbacks;
        gZinHostCallbacks.GetSlot = &Geometry;
        gZinHostCallbacks.ReleaseGeometry = &ReleaseGeometry;
        gZinHostCallbacks.SoundForCharacter = &Sound;
        gZinHostCallbacks.SoundRelease = &ReleaseSound;
    }
    void TearDown() override {
        // The list goes first, while the runtime is still up and the recorders still have a log; a
        // release arriving after the pointer is nulled would crash in the callback.
        mMovies.Clear();
        // Only the four replaced entries are restored, so changes to other entries of the table
        // are not undone here.
        gZinHostCallbacks.GetSlot = mSaved.GetSlot;
        gZinHostCallbacks.ReleaseGeometry = mSaved.ReleaseGeometry;
        gZinHostCallbacks.SoundForCharacter = mSaved.SoundForCharacter;
        gZinHostCallbacks.SoundRelease = mSaved.SoundRelease;
        gZinMovieImageCalls = nullptr;
        ZinRuntimeFixture::TearDown();
    }
    // Returns null for a refused image. The default user data 77 comes back as the context
    // argument of the callbacks, which is why the expected log lines contain 77.
    ZinMovie* Attach(Images& images, uintptr_t userData = 77) {
        return ZinMovie::Attach(images.record.data(), images.record.size(), images.constants.data(), images.constants.size(),
                                userData, nullptr, &mMovies);
    }

    Calls mCalls;
    ZinHostCallbacks mSaved{};
    ZinMovieList mMovies;
};

// Offsets read from the stored layout.
uint32_t Root(const Images& i) { return U32(i.constants, 20); }
// Two steps: the word at root + 32 gives the offset of the character table, whose 4-byte entries
// are record offsets. Index 3 is thus read 12 bytes into the table.
uint32_t CharacterAt(const Images& i, uint32_t index) { return U32(i.record, U32(i.record, Root(i) + 32) + 4 * index); }
// Frame entries are 8 bytes, and their second word is the offset of a list of control offsets. For
// frame 1, control 2 this reads the word at list + 12, then the word 8 bytes into that control
// list. The tests also use it on attached images, so these words must still be plain offsets then.
uint32_t FrameControl(const Images& i, uint32_t character, uint32_t frame, uint32_t control) {
    const uint32_t list = U32(i.record, character + 20);
    return U32(i.record, U32(i.record, list + 8 * frame + 4) + 4 * control);
}
// The main DoAction block of the rich movie.
uint32_t MainBlock(const Images& i) { return U32(i.record, FrameControl(i, Root(i), 0, 3) + 4); }

}  // namespace

TEST_F(ZinMovieImageTest, AttachDetachRoundTrip) {
    Images images = Build(RichMovie());
    // Taken before Attach, because Attach changes the record bytes; this copy is what Detach has
    // to reproduce.
    const Images original = images;
    ZinMovie* movie = Attach(images);
    ASSERT_NE(movie, nullptr);

    // Constants: walk order; 0.0 and -0.0 are Integer 0.
    ASSERT_GE(movie->ConstantCount(), 9u);
    // The button's condition block comes first in the walk (character 7 before the root's frames? no:
    // the root is character 0, so its blocks come first).
    ZinValue* zero = movie->Constant(1);  // the DoInitAction's 42 is constant 0
    EXPECT_EQ(static_cast<ZinIntegerValue*>(movie->Constant(0))->mValue, 42);
    EXPECT_TRUE(zero->IsLiveType(kZinTypeInteger));
    EXPECT_EQ(static_cast<ZinIntegerValue*>(zero)->mValue, 0);
    EXPECT_TRUE(movie->Constant(2)->IsLiveType(kZinTypeInteger));
    EXPECT_TRUE(movie->Constant(3)->IsLiveType(kZinTypeFloat));
    EXPECT_EQ(static_cast<ZinFloatValue*>(movie->Constant(3))->mValue, 1.5f);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(movie->Constant(4))->mValue, -7);
    EXPECT_EQ(movie->Constant(5), gZinTrue);
    EXPECT_EQ(movie->Constant(6), gZinUndefined);
    // Registers and lookups resolve to the addresses of shared array entries, not to new values,
    // hence the pointer comparison.
    EXPECT_EQ(movie->Constant(7), &gZinRegisterArray->Entries()[3]);
    EXPECT_EQ(movie->Constant(8), &gZinLookupArray->Entries()[9]);
    EXPECT_EQ(movie->Constant(9), ZinInternString("shared text"));
    static_cast<ZinStringValue*>(movie->Constant(9))->Unintern();  // the lookup above raised its count
    EXPECT_EQ(movie->Constant(1)->RefCount(), 1u);
    // Slots hold their walk-order numbers while attached.
    const uint32_t block = MainBlock(images);
    // Rounds up to the first 4-byte boundary after the opcode. The Push opcode sits at block + 1,
    // after the one-byte Stop: with block at 100 the opcode is at 101 and its word at 104; with
    // block at 103 the opcode is at 104 and its word at 108.
    const uint32_t pushWord = (block + 1 + 4) & ~3u;
    const uint32_t slots = U32(images.record, pushWord + 4);
    for (uint32_t k = 0; k < 9; ++k) EXPECT_EQ(U32(images.record, slots + 4 * k), k + 1);

    // Labels: the root's and the sprite's (the later "loop" wins).
    const ZinPropertyTable* labels = movie->Side(0).mLabels;
    ASSERT_NE(labels, nullptr);
    // The label was added as "start", so finding it as "START" shows that the lookup ignores case.
    // The stored value is the zero-based frame number.
    EXPECT_EQ(static_cast<ZinIntegerValue*>(const_cast<ZinPropertyTable*>(labels)->Get(ZinString("START")))->mValue, 0);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(const_cast<ZinPropertyTable*>(labels)->Get(ZinString("second")))->mValue, 1);
    const uint32_t sprite = 9;
    EXPECT_EQ(static_cast<ZinIntegerValue*>(movie->Side(sprite).mLabels->Get(ZinString("loop")))->mValue, 1);

    // Host callbacks with the Part's arguments.
    const std::string base = std::to_string(reinterpret_cast<uintptr_t>(images.record.data()));
    EXPECT_EQ(mCalls.log[0], "geometry 77 1 " + std::to_string(reinterpret_cast<uintptr_t>(images.record.data() + CharacterAt(images, 1))));
    EXPECT_EQ(mCalls.log[1], "sound 77 4 Beep");
    EXPECT_EQ(movie->Side(1).mGeometry->mHostGeometry, reinterpret_cast<void*>(0x1001));
    EXPECT_EQ(movie->Side(4).mSound, reinterpret_cast<void*>(0x2004));
    // Shape flags get bit 15 (with low bits set; see below for a shape without).
    EXPECT_EQ(images.record[CharacterAt(images, 1) + 11] & 0x80, 0x80);

    // Imports: "./" then "/" removed; handles found or made by name.
    EXPECT_STREQ(movie->ImportPath(0), "lib/common.swf");
    EXPECT_STREQ(movie->ImportPath(1), "abs/path");
    EXPECT_STREQ(movie->ImportPath(2), "plain");
    ASSERT_NE(movie->ImportHandle(0), nullptr);
    EXPECT_EQ(mMovies.Find("LIB/COMMON.SWF"), movie->ImportHandle(0));
    // Same handle as the line above, this time through a backslash: names match regardless of case
    // and of slash direction.
    EXPECT_EQ(mMovies.Find("lib\\common.swf"), movie->ImportHandle(0));
    EXPECT_EQ(ZinMovie::ImageVersion(images.record.data(), images.record.size()), 7);

    // Markers the runtime negates while attached are made positive again.
    const uint32_t init = FrameControl(images, Root(images), 0, 2);
    SetU32(images.record, init + 4, uint32_t(-int32_t(U32(images.record, init + 4))));
    const uint32_t exports = U32(images.record, Root(images) + 60);
    // The first export is the sound, character 4, so -4 is its negated number. Likewise -2 below
    // is the negated number of the edit text's font. Detach must undo all three changes for the
    // record to equal the original.
    SetU32(images.record, exports + 4, uint32_t(-4));
    const uint32_t edit = CharacterAt(images, 3);
    SetU32(images.record, edit + 32, uint32_t(-2));

    // Drops the entries from attaching, so the log compared below holds only what Detach caused.
    mCalls.log.clear();
    ZinMovie::Detach(movie);
    EXPECT_EQ(images.record, original.record);
    EXPECT_EQ(images.constants, original.constants);
    EXPECT_EQ(mCalls.log, (std::vector<std::string>{"release geometry 4097", "release sound 8196 table"}));

    // A second attach behaves as the first.
    movie = Attach(images);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(movie->Side(sprite).mLabels->Get(ZinString("loop")))->mValue, 1);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(movie->Constant(0))->mValue, 42);
    EXPECT_EQ(movie->Constant(9)->TypeCode(), kZinTypeString);
    ZinMovie::Detach(movie);
    EXPECT_EQ(images.record, original.record);

    // Bitmap flags lose their loaded and bound bits; a shape without low flag bits has bit 15 clear.
    MB::Movie flags(10, 10, 33);
    const int32_t bitmap = flags.AddBitmap(0x0007);
    const int32_t bare = flags.AddShape({}, 0x8000);
    Images f = Build(flags);
    ZinMovie* fm = Attach(f);
    ASSERT_NE(fm, nullptr);
    // The flags are a 16-bit field at offset 10, low byte first. The bitmap's 0x0007 loses its two
    // lowest bits and leaves 0x04; the bare shape's 0x8000 has its high byte, at offset 11,
    // cleared to 0.
    EXPECT_EQ(f.record[CharacterAt(f, uint32_t(bitmap)) + 10], 0x04);
    EXPECT_EQ(f.record[CharacterAt(f, uint32_t(bare)) + 11], 0x00);
    ZinMovie::Detach(fm);
}

TEST_F(ZinMovieImageTest, ConstantsShareInternedStringsAcrossMovies) {
    MB::Movie a(10, 10, 33), b(10, 10, 33);
    a.RootFrames().resize(1);
    b.RootFrames().resize(1);
    a.RootFrames()[0].DoAction(MB::Code().Push({MB::Constant::String("common")}).End());
    b.RootFrames()[0].DoAction(MB::Code().Push({MB::Constant::String("common"), MB::Constant::String("common")}).End());
    Images ia = Build(a), ib = Build(b);
    ZinMovie* ma = Attach(ia);
    ZinMovie* mb = Attach(ib);
    ASSERT_TRUE(ma && mb);
    EXPECT_EQ(ma->Constant(0), mb->Constant(0));
    EXPECT_EQ(mb->Constant(0), mb->Constant(1));
    // One root for each constant entry, not for each movie: one from the first movie and two from
    // the second, though all three are the same string object. Detaching the first movie therefore
    // leaves 2.
    EXPECT_EQ(ma->Constant(0)->RootCount(), 3u);
    EXPECT_EQ(ma->Constant(0)->RefCount(), 1u);  // the intern table's
    ZinMovie::Detach(ma);
    EXPECT_EQ(mb->Constant(0)->RootCount(), 2u);
    ZinMovie::Detach(mb);
}

// Both builds describe the same movie, but one stores its constant table backwards. Attach
// renumbers the slots in walk order and Detach leaves those numbers, so the record ends up equal
// to the other build's rather than to its own former bytes.
TEST_F(ZinMovieImageTest, ConstantTableOutOfWalkOrderDetachesToWalkOrder) {
    MB::Movie walk = RichMovie();
    MB::Movie reversed = RichMovie();
    reversed.SetReverseConstantOrder(true);
    Images w = Build(walk), r = Build(reversed);
    // If the two builds came out equal, the final comparison would prove nothing.
    ASSERT_NE(w.record, r.record);
    ZinMovie* m = Attach(r);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(static_cast<ZinIntegerValue*>(m->Constant(0))->mValue, 42);  // read through the reversed table
    ZinMovie::Detach(m);
    EXPECT_EQ(r.record, w.record);
}

TEST_F(ZinMovieImageTest, WithAtAnUnalignedAddressEndsWhereItsWordSays) {
    // Four successive paddings put the With opcode at each possible remainder modulo 4, so its
    // aligned word follows after every possible gap.
    for (int pad = 0; pad < 4; ++pad) {
        SCOPED_TRACE(pad);
        MB::Movie movie(10, 10, 33);
        movie.RootFrames().resize(1);
        MB::Code code;
        for (int i = 0; i < pad; ++i) code.Op(0x17);
        code.Op(0x70).With([](MB::Code& c) { c.Byte(0xB5, 1).Op(0x17); }).Op(0x76).End();
        movie.RootFrames()[0].DoAction(code);
        Images images = Build(movie);
        const uint32_t block = U32(images.record, FrameControl(images, Root(images), 0, 0) + 4);
        // Skips the one-byte fillers and the 0x70 instruction in front of the With.
        const uint32_t with = block + uint32_t(pad) + 1;
        ASSERT_EQ(images.record[with], 0x94);
        const uint32_t word = (with + 4) & ~3u;
        EXPECT_EQ(images.record[word + 4 + U32(images.record, word)], 0x76) << "the end is the PushUndefined after the body";
        // The distance counts from just after the word and covers the body only: two bytes for the
        // 0xB5 instruction with its operand and one for 0x17. Overwritten with 1 further down, it
        // points at the operand byte.
        EXPECT_EQ(U32(images.record, word), 3u);
        ZinMovie* m = Attach(images);
        ASSERT_NE(m, nullptr);
        ZinMovie::Detach(m);
        // A With whose end falls inside an instruction is refused.
        SetU32(images.record, word, 1);
        const Bytes before = images.record;
        EXPECT_EQ(Attach(images), nullptr);
        EXPECT_EQ(images.record, before);
    }
}

// Applies one defect at a time to a fresh copy of a good image. The positions are worked out once
// on the good image and hold for the copies, because copying keeps the layout.
TEST_F(ZinMovieImageTest, MalformedImagesAreRejectedUntouched) {
    const Images good = Build(RichMovie());
    const uint32_t root = Root(good);
    const uint32_t block = MainBlock(good);
    const uint32_t pushWord = (block + 1 + 4) & ~3u;
    const uint32_t slots = U32(good.record, pushWord + 4);
    // Entries are 8 bytes, a type word followed by a value word, and entry k is constant k. So
    // table + 8 * 7 + 4 is the number of the register constant, and entry 8 is the lookup.
    const uint32_t table = U32(good.constants, 28);
    const uint32_t font = CharacterAt(good, 2);
    const uint32_t morph = CharacterAt(good, 6);
    // Positions of later instructions of the main block, found by the operand forms.
    auto opcodeAt = [&](uint8_t op) {
        // Scans raw bytes without following instruction boundaries and takes the first match. An
        // opcode looked up this way must not occur earlier in the block as an operand byte. A
        // result of 0 means it wasn't found.
        for (uint32_t p = block; p < good.record.size(); ++p) {
            if (good.record[p] == op) return p;
        }
        return 0u;
    };
    const uint32_t ifWord = (opcodeAt(0x9D) + 4) & ~3u;
    // The first word here is the offset of the function's name, and the one 12 bytes on is the
    // length of its body; two of the cases overwrite these.
    const uint32_t fWord = (opcodeAt(0x9B) + 4) & ~3u;

    QZTest::ZinCapturingLimitReporter reporter;
    struct Case {
        const char* what;
        std::function<void(Images&)> spoil;
        int report;  // the limit descriptor reported, or -1
    };
    const std::vector<Case> cases = {
        {"root beyond the image", [&](Images& i) { SetU32(i.constants, 20, uint32_t(i.record.size())); }, -1},
        {"root unaligned", [&](Images& i) { SetU32(i.constants, 20, root + 2); }, -1},
        {"character count too large", [&](Images& i) { SetU32(i.record, root + 28, 0x40000000); }, -1},
        {"character table unaligned", [&](Images& i) { SetU32(i.record, root + 32, U32(i.record, root + 32) + 1); }, -1},
        {"kind 0", [&](Images& i) { SetU32(i.record, CharacterAt(i, 1), 0); }, -1},
        {"kind 11", [&](Images& i) { SetU32(i.record, CharacterAt(i, 1), 11); }, -1},
        {"character 0 not the movie", [&](Images& i) { SetU32(i.record, U32(i.record, root + 32), CharacterAt(i, 1)); }, -1},
        {"glyph index out of range", [&](Images& i) { SetU32(i.record, U32(i.record, font + 24), 99); }, -1},
        {"morph index out of range", [&](Images& i) { SetU32(i.record, morph + 20, 0xFFFFFFFF); }, -1},
        {"frame interval 0", [&](Images& i) { SetU32(i.record, root + 44, 0); }, -1},
        {"constant type 2", [&](Images& i) { SetU32(i.constants, table + 8 * 1, 2); }, -1},
        {"constant type 9", [&](Images& i) { SetU32(i.constants, table + 8 * 1, 9); }, -1},
        {"constant index beyond the table", [&](Images& i) { SetU32(i.record, slots, 100000); }, -1},
        {"constant string not ended", [&](Images& i) { i.constants.back() = 'x'; }, -1},
        {"register number too large", [&](Images& i) { SetU32(i.constants, table + 8 * 7 + 4, 256); }, 10},
        {"lookup number too large", [&](Images& i) { SetU32(i.constants, table + 8 * 8 + 4, 128); }, 11},
        {"unknown opcode", [&](Images& i) { i.record[block] = 0x01; }, -1},
        {"opcode above 0xBB", [&](Images& i) { i.record[block] = 0xBC; }, -1},
        {"branch outside the block", [&](Images& i) { SetU32(i.record, ifWord, 0x10000); }, -1},
        {"branch into an instruction", [&](Images& i) { SetU32(i.record, ifWord, 1); }, -1},
        {"function body beyond the block", [&](Images& i) { SetU32(i.record, fWord + 12, 0x1000); }, -1},
        {"text operand beyond the image", [&](Images& i) { SetU32(i.record, fWord, uint32_t(i.record.size())); }, -1},
        {"two pushes sharing their constants",
         [&](Images& i) {
             const uint32_t other = (opcodeAt(0x88) + 4) & ~3u;
             // Points the constant list of the 0x88 instruction at the slots that the first Push
             // already uses, so two instructions claim the same slots.
             SetU32(i.record, other + 4, slots);
         },
         -1},
        {"register store beyond the window", [&](Images& i) { SetU32(i.record, (opcodeAt(0x87) + 4) & ~3u, 300); }, 10},
        {"import index out of range", [&](Images& i) { SetU32(i.record, U32(i.record, root + 52) + 8, 500); }, -1},
        {"export name beyond the image", [&](Images& i) { SetU32(i.record, U32(i.record, root + 60), 0xFFFFFFF0); }, -1},
        {"a block without its End", [&](Images& i) { i.record.resize(i.record.size()); std::memset(i.record.data() + block, 0x17, i.record.size() - block); }, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Images images = good;
        c.spoil(images);
        // The reference is the image after spoiling: a refused image must keep the defect as it
        // was, with no partial edits from the attempt.
        const Images spoiled = images;
        reporter.mReports.clear();
        EXPECT_EQ(Attach(images), nullptr);
        EXPECT_EQ(images.record, spoiled.record);
        EXPECT_EQ(images.constants, spoiled.constants);
        // A value of -1 only skips this check; it doesn't demand that nothing was reported.
        if (c.report >= 0) {
            ASSERT_FALSE(reporter.mReports.empty());
            EXPECT_EQ(reporter.mReports.back().mId, c.report);
            // The reported amount is the largest 32-bit signed value whichever number was too
            // large, be it 256, 128 or 300.
            EXPECT_EQ(reporter.mReports.back().mUsed, 0x7FFFFFFF);
        }
    }
    EXPECT_TRUE(mCalls.log.empty());  // nothing reached the host for a rejected image
}

// Needs only the builder, so it runs without the runtime fixture. End is accepted in the outer
// block and refused inside a nested body, and that refusal must show in the outer code's Ok().
TEST(MovieBuilderCode, BodiesRefuseEnd) {
    MB::Code ok;
    ok.DefineFunction("f", {}, [](MB::Code& c) { c.Op(0x3E); }).End();
    EXPECT_TRUE(ok.Ok());
    MB::Code function;
    function.DefineFunction("f", {}, [](MB::Code& c) { c.End(); });
    EXPECT_FALSE(function.Ok());
    MB::Code tryBody;
    tryBody.Try(1, 0, "e", [](MB::Code& c) { c.Op(0x17); }, [](MB::Code& c) { c.End(); }, nullptr);
    EXPECT_FALSE(tryBody.Ok());
}

// 100,000 mutants in four runs of 25,000 (one seed each), so that each test stays short.
class ZinMovieFuzzTest : public ZinMovieImageTest, public ::testing::WithParamInterface<uint32_t> {};

// Checks two properties for each mutant: a refused one is left byte for byte as it was, and an
// accepted one can be detached and attached again with a stable result.
TEST_P(ZinMovieFuzzTest, MutatedImagesNeverBreakTheRuntime) {
    // A small movie keeps each round short; every accepted mutant detaches and attaches again.
    MB::Movie small(10, 10, 33);
    small.RootFrames().resize(2);
    MB::Code code;
    const int l = code.NewLabel();
    code.Push({MB::Constant::Integer(1), MB::Constant::String("s"), MB::Constant::Register(1)})
        .Branch(0x9D, l)
        .Text(0xA1, "t")
        .Bind(l)
        .DefineFunction("f", {"a"}, [](MB::Code& c) { c.Push({MB::Constant::Float(1.0f)}).Op(0x3E); })
        .End();
    small.RootFrames()[0].DoAction(code).Label("a");
    small.RootFrames()[1].DoInitAction(1, MB::Code().Op(0x76).End());
    // The first character added gets number 1, the one the init action above already refers to.
    const int32_t shape = small.AddShape({0, 0, 1, 1});
    small.AddExport("Shape", shape);
    small.AddImport("./x", "y");
    const Images good = Build(small);
    // The generator depends only on the seed, so a failure can be replayed from the seed and the
    // round number in the message.
    std::mt19937 rng(GetParam());
    int accepted = 0;
    for (int round = 0; round < 25000; ++round) {
        Images images = good;
        // Makes one to three edits per round. About four in five go to the record image, the rest
        // to the constants.
        for (int flips = 1 + int(rng() % 3); flips > 0; --flips) {
            const bool inRecord = rng() % 5 != 0;
            Bytes& target = inRecord ? images.record : images.constants;
            const size_t at = rng() % target.size();
            switch (rng() % 3) {
            case 0: target[at] ^= uint8_t(1u << (rng() % 8)); break;
            case 1: target[at] = uint8_t(rng()); break;
            default:
                // The check on the unrounded position also covers the rounded one, which is never
                // higher; too close to the end, the edit is skipped. Half of the words written are
                // below 256, so they can pass for small counts and indices, where fully random
                // words would mostly be far out of range.
                if (at + 4 <= target.size()) SetU32(target, at & ~size_t(3), rng() % 2 ? uint32_t(rng() % 256) : rng());
            }
        }
        const Images mutated = images;
        ZinMovie* m = Attach(images);
        if (!m) {
            ASSERT_EQ(images.record, mutated.record) << round;
            continue;
        }
        ++accepted;
        ZinMovie::Detach(m);
        // The second round trip is compared with this and not with the mutant, because the first
        // one may rightly change bytes, for instance by renumbering constants in walk order or
        // clearing flag bits.
        const Bytes detached = images.record;
        m = Attach(images);
        ASSERT_NE(m, nullptr) << round;
        ZinMovie::Detach(m);
        ASSERT_EQ(images.record, detached) << round;
    }
    // Guards against a run in which every mutant was refused, which would leave the round trip
    // untested.
    EXPECT_GT(accepted, 0);
}

INSTANTIATE_TEST_SUITE_P(Seeds, ZinMovieFuzzTest, ::testing::Values(46u, 47u, 48u, 49u));
