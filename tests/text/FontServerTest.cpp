/*
 * Registers fonts with a font server and checks which record a style selects, how each record
 * scores and which face object comes back. The outline fonts are built by a Python tool in a
 * temporary folder, and the bitmap font is written from a description. The first test uses the
 * process-wide server and leaves a face in it; the others make their own server, so their counts
 * start from nothing. A face from FindFont carries a reference that the caller releases, while a
 * kept face also stays with the server until it is purged or removed.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "core/io/FileStream.h"
#include "tests/text/TextTestSupport.h"
#include "text/BmpFont.h"
#include "text/FontServer.h"
#include "text/OTFFont.h"

namespace {

// Turns each byte into one unit without decoding, so it is right for ASCII paths only.
std::u16string Wide(const std::string& text) { return std::u16string(text.begin(), text.end()); }

// Fills the slots from the first one, cutting long names to leave room for the terminator. Slots
// past the list keep their old names, so a shorter list does not clear a longer one. The list must
// not have more names than mFamily has slots.
void SetFamilies(QZText::TextStyle* style, std::initializer_list<const char16_t*> families) {
    int i = 0;
    for (const char16_t* family : families) {
        const size_t n = std::u16string(family).copy(style->mFamily[i], QZText::kFamilyUnits - 1);
        style->mFamily[i++][n] = 0;
    }
}

// Gives an empty name for a null face, so a failed lookup shows up as a name that differs.
std::u16string Family(QZText::Font* face) {
    QZText::FontDescription d;
    return face && face->GetDescription(&d) ? std::u16string(d.mFamily) : u"";
}

// A failed build marks the test as failed but does not stop it; the path is returned either way.
std::string BuildBoxes(const QZTest::TempDir& dir, const std::string& name, const std::string& family) {
    EXPECT_EQ(QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("testfont_builder.py"), "boxes", dir / name,
                                  "--family", family})
                  .mExitCode,
              0);
    return dir / name;
}

// Counts the faces the server drops, and loads bitmap pages as the pattern listener does.
class Listener : public QZTextTest::PatternListener {
public:
    void FontRemoved(QZText::Font*) override { ++mnRemoved; }
    int mnRemoved = 0;
};

}  // namespace

TEST(FontServer, TheBuiltInFont) {
    QZText::FontServer* server = QZText::GetFontServer(true);
    ASSERT_NE(server, nullptr);
    EXPECT_EQ(QZText::GetFontServer(false), server);
    QZText::FontDescription d[4];
    // Holds only while no other test in the process adds a face to the shared server.
    ASSERT_EQ(server->GetDescriptions(d, 4), 1u);
    EXPECT_EQ(std::u16string(d[0].mFamily), u"Embedded");
    EXPECT_EQ(d[0].mnStyle, 0);
    EXPECT_EQ(d[0].mfWeight, 400.0f);

    QZText::TextStyle style;
    SetFamilies(&style, {u"Foo", u"Embedded"});
    EXPECT_EQ(server->ScoreFace(&d[0], &style), 988);  // the second name (998), less 10 for size 0
    QZText::Font* out[2] = {};
    QZText::Font* face = server->FindFont(&style, out, 2, 'A', 30, true);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(out[0], face);
    EXPECT_EQ(out[1], nullptr);
    EXPECT_EQ(Family(face), u"Embedded");
    EXPECT_EQ(face->GetSize(), 12.0f);
    for (uint32_t c = 0x20; c < 0x7F; ++c) EXPECT_TRUE(face->HasGlyphForChar(c, 0)) << c;
    EXPECT_TRUE(face->HasGlyphForChar(0xA0, 0));
    EXPECT_FALSE(face->HasGlyphForChar(0xE9, 0));
    EXPECT_FALSE(face->HasGlyphForChar(0x410, 0));
    // One Release covers both the returned pointer and out[0]. After it only the server holds the
    // face, which is why the purge removes exactly one.
    face->Release();
    EXPECT_EQ(server->PurgeUnusedFaces(), 1u);

    // A face with effects kept by the server until the process ends, which must close it in order.
    style.mnEffects = 1;
    face = server->FindFont(&style, nullptr, 0, 'A', 30, true);
    ASSERT_NE(face, nullptr);
    EXPECT_EQ(face->GetGlyphImageFormat(), 32u);
    QZText::GlyphImage* image = nullptr;
    ASSERT_TRUE(face->RenderGlyph(&image, 36, 0, 0));
    EXPECT_EQ(image->mnBitsPerPixel, 32u);
    face->ReleaseGlyphImage();
    // No purge follows, so the server keeps this face. EffectThreadsTest.cpp purges the shared
    // server first because of such leftovers.
    face->Release();

    for (int type : {1, 2, 4}) {
        QZText::Font* object = QZText::CreateFontObject(type);
        ASSERT_NE(object, nullptr);
        // The object arrives with one reference already counted, so the caller releases it without
        // an AddRef.
        EXPECT_EQ(object->GetReferenceCount(), 1);
        EXPECT_EQ(object->Release(), 0);
    }
    EXPECT_EQ(QZText::CreateFontObject(3), nullptr);
}

TEST(FontServer, FindsScoresAndReusesFaces) {
    QZTest::TempDir dir;
    const std::string boxes = BuildBoxes(dir, "boxes.ttf", "Boxes");
    Listener listener;  // outlives the server, which reports to it until its end
    QZText::FontServer server;
    ASSERT_TRUE(server.Init());
    server.SetFaceListener(&listener);
    EXPECT_EQ(server.AddFaceFromPath(Wide(boxes).c_str(), 0, 0), 1u);
    EXPECT_EQ(server.AddFaceFromPath(Wide(boxes).c_str(), 0, 0), 0u);  // already known
    EXPECT_EQ(server.AddFaceFromPath(u"/nonexistent/font.ttf", 0, 0), 0u);
    // The built-in font that Init registers, and Boxes. Neither the repeated path nor the missing
    // file added a record.
    EXPECT_EQ(server.GetDescriptions(nullptr, 0), 2u);

    // Alef: only Boxes has it. The style names Embedded alone: without option 8 the lookup falls
    // back to the first registered record; with it every family is searched.
    QZText::TextStyle style;
    // Lower case on purpose: family names match without regard to case.
    SetFamilies(&style, {u"embedded"});
    QZText::Font* face = server.FindFont(&style, nullptr, 0, 0x0627, 0, true);
    EXPECT_EQ(Family(face), u"Embedded");
    face->Release();
    server.SetOption(QZText::FontServer::kOptionSearchAllFamilies, 1);
    face = server.FindFont(&style, nullptr, 0, 0x0627, 0, true);
    EXPECT_EQ(Family(face), u"Boxes");
    face->Release();

    // Kept faces are reused within 0.05 of the size.
    SetFamilies(&style, {u"BOXES"});
    // 12.04 and 11.96 reuse the face of size 12.0 and so leave no faces of their own. That face is
    // therefore still the nearest one when 12.05 is asked for, and it is too far away.
    const struct {
        float mSize;
        bool mSameAsFirst;
    } sizes[] = {{12.0f, true}, {12.04f, true}, {11.96f, true}, {12.05f, false}};
    QZText::Font* first = nullptr;
    for (const auto& c : sizes) {
        style.mfSize = c.mSize;
        QZText::Font* out[1];
        QZText::Font* found = server.FindFont(&style, out, 1, 'A', 30, true);
        ASSERT_NE(found, nullptr);
        // The pointer stays valid after the Release below because the server keeps its own
        // reference until the purge.
        if (!first) first = found;
        EXPECT_EQ(found == first, c.mSameAsFirst) << c.mSize;
        found->Release();
    }
    // Without keep a new face is made every time.
    style.mfSize = 12.0f;
    QZText::Font* loose = server.FindFont(&style, nullptr, 0, 'A', 30, false);
    EXPECT_NE(loose, first);
    EXPECT_EQ(loose->GetReferenceCount(), 1);
    loose->Release();

    std::vector<QZText::Font*> faces;
    SetFamilies(&style, {u"Boxes", u"Embedded"});
    // Each face in the vector carries its own reference, and the returned pointer adds none. The
    // faces come in the order of the style's names.
    ASSERT_NE(server.FindFonts(&style, &faces, 4, 'A', 30, true), nullptr);
    ASSERT_EQ(faces.size(), 2u);
    EXPECT_EQ(Family(faces[0]), u"Boxes");
    EXPECT_EQ(Family(faces[1]), u"Embedded");
    for (QZText::Font* f : faces) f->Release();

    // Faces only the server holds are purged and reported.
    const uint32_t purged = server.PurgeUnusedFaces();
    // At least Embedded, Boxes at 12.0 and Boxes at 12.05. The loose face was never the server's,
    // so it is neither purged nor reported.
    EXPECT_GE(purged, 3u);
    EXPECT_EQ(listener.mnRemoved, static_cast<int>(purged));
    EXPECT_EQ(server.PurgeUnusedFaces(), 0u);
    // An open face of the caller's joins its family's records once.
    auto* own = static_cast<QZText::OTFFont*>(QZText::CreateFontObject(QZText::kFontTypeOutline));
    auto* file = new QZ::IO::FileStream(boxes.c_str());
    file->AddRef();
    ASSERT_TRUE(file->Open(QZ::IO::kAccessFlagRead, QZ::IO::kCDOpenExisting, QZ::IO::kShareRead, 0));
    ASSERT_TRUE(own->Open(file, 0));
    file->Release();
    ASSERT_TRUE(own->SetSize(30.0f));
    EXPECT_TRUE(server.AddFaceObject(own, true));
    EXPECT_FALSE(server.AddFaceObject(own, true));
    EXPECT_EQ(server.GetDescriptions(nullptr, 0), 3u);
    own->Release();
    // Counts families, not records: two Boxes records go, the one from the file and the caller's
    // face, and the total falls from 3 to 1.
    EXPECT_EQ(server.RemoveFamily(u"boxes"), 1u);
    EXPECT_EQ(server.GetDescriptions(nullptr, 0), 1u);
    EXPECT_EQ(server.RemoveFamily(u"boxes"), 0u);
    server.RemoveAllFaces();
    EXPECT_EQ(server.GetDescriptions(nullptr, 0), 0u);
    // With no records left there is nothing to fall back on, so the result is null.
    EXPECT_EQ(server.FindFont(&style, nullptr, 0, 'A', 30, true), nullptr);
}

TEST(FontServer, ScoreTerms) {
    QZText::FontServer server;
    QZText::FontDescription d;
    // copy writes no terminator, so the match relies on the unit after the name being zero
    // already.
    std::u16string(u"Boxes").copy(d.mFamily, 5);
    d.mfSize = 12.0f;
    // Each row changes one property of a style that otherwise scores the full 1000, so the
    // difference is the price of that property alone: 1.5 off in size costs 30, and a weight of
    // 700 costs 75.
    const struct {
        void (*mChange)(QZText::TextStyle&);
        int32_t mScore;
    } cases[] = {
        {[](QZText::TextStyle&) {}, 1000},
        {[](QZText::TextStyle& s) { s.mfSize = 13.5f; }, 970},
        {[](QZText::TextStyle& s) { s.mnStyle = 2; }, 900},
        {[](QZText::TextStyle& s) { s.mfWeight = 700; }, 925},
        {[](QZText::TextStyle& s) { s.mfStretch = 1.5f; }, 970},
        {[](QZText::TextStyle& s) { s.mnFixedPitch = 1; }, 850},
        {[](QZText::TextStyle& s) { s.mnSmallCaps = 1; }, 950},
        {[](QZText::TextStyle& s) { s.mnSmooth = 1; }, 995},
        {[](QZText::TextStyle& s) { s.mFamily[0][0] = u'X'; }, 900},
    };
    for (const auto& c : cases) {
        QZText::TextStyle style;
        SetFamilies(&style, {u"boxes"});
        c.mChange(style);
        EXPECT_EQ(server.ScoreFace(&d, &style), c.mScore);
    }
    d.mnStyle = 1;
    QZText::TextStyle italic;
    SetFamilies(&italic, {u"x", u"y", u"boxes"});
    italic.mnStyle = 2;
    // The third name costs 4. Style 2 against a face of style 1 costs 20, where against style 0 it
    // cost 100.
    EXPECT_EQ(server.ScoreFace(&d, &italic), 1000 - 4 - 20);
}

TEST(FontServer, DirectoriesAndBitmapPages) {
    QZTest::TempDir dir;
    BuildBoxes(dir, "a.ttf", "Alpha");
    BuildBoxes(dir, "b.ttf", "Beta");
    // The glyph is 2 wide and 2 high, begins at column 1 and ends at row 7, so its first pixel is
    // in row 7 - 2 = 5. The four pages are a file in the folder, a path leading out of it, an
    // absolute path and a missing file.
    const auto description = QZTextTest::WriteFont(R"({
        "keys": [["Family", "Pages"], ["Size", "12"]],
        "textures": [[1, 8, 8, "page0.png"], [2, 8, 8, "../outside.png"], [3, 8, 8, "/etc/hostname"],
                     [4, 8, 8, "missing.png"]],
        "glyphs": [[65, 0, 1, 7, 2, 2, 0, 2, 3]],
        "chars": [[65, 65]]
    })");
    ASSERT_TRUE(QZTest::WriteFileBytes(dir / "pages.bmpFont", description.data(), description.size()));
    ASSERT_TRUE(QZTest::WriteFileText(dir / "page0.png", "pixels"));
    ASSERT_TRUE(QZTest::WriteFileText(dir / "../outside.png", "pixels"));

    Listener listener;
    QZText::FontServer server;
    server.SetFaceListener(&listener);
    server.SetOption(QZText::kOptionLoadTextures, 1);
    // Two outline fonts and the bitmap description; page0.png is not counted. The second call
    // matches only the description, which is already known, so it adds 0.
    EXPECT_EQ(server.AddDirectory(Wide(dir.Path()).c_str(), nullptr), 3u);
    EXPECT_EQ(server.AddDirectory(Wide(dir.Path()).c_str(), u"*.bmpFont"), 0u);
    std::remove((dir / "../outside.png").c_str());

    QZText::TextStyle style;
    SetFamilies(&style, {u"Pages"});
    QZText::Font* face = server.FindFont(&style, nullptr, 0, 'A', 30, true);
    ASSERT_NE(face, nullptr);
    ASSERT_EQ(face->GetFontType(), QZText::kFontTypeBitmap);
    // Only the page inside the folder was loaded.
    EXPECT_EQ(listener.mnLoads, 1);
    auto* bitmap = static_cast<QZText::BmpFont*>(face);
    // A page has an object whether or not its pixels were loaded; a handle of 0 marks one that was
    // not.
    EXPECT_NE(bitmap->GetTexturePage(0)->GetHandle(), 0u);
    EXPECT_EQ(bitmap->GetTexturePage(1)->GetHandle(), 0u);
    QZText::GlyphImage* image = nullptr;
    ASSERT_TRUE(face->RenderGlyph(&image, 65, 0, 0));
    EXPECT_EQ(QZTextTest::PixelColumn(static_cast<const uint8_t*>(image->mpData)), 1u);
    EXPECT_EQ(QZTextTest::PixelRow(static_cast<const uint8_t*>(image->mpData)), 5u);
    face->Release();
}
