// The store records' keyed archives, checked against the archive tool (plistlib).

#include <gtest/gtest.h>

#include <string>

#include "platform/foundation/archive/KeyedArchive.h"
#include "social/core/MTXRecords.h"
#include "tests/support/TestSupport.h"

namespace {

namespace Fdn = QZ::Platform::Foundation;
using QZ::Social::MTXCategory;
using QZ::Social::MTXProduct;

// Takes store records through their keyed archives in both directions, with an outside tool as the
// second opinion. ToolJson writes an archive to disk and returns the tool's JSON for it, while
// FromToolJson has the tool make an archive from JSON and decodes that with the classes registered
// here. The product test archives, inspects and decodes a sample for both values of the granted
// flag. The other test checks clones and archives that carry the older class names. The registry
// is built anew for each decode, so no state passes between them.
Fdn::ClassRegistry Registry() {
    Fdn::ClassRegistry registry;
    QZ::Social::RegisterMTXClasses(registry);
    return registry;
}

// Only the granted flag varies. The spare field is filled on purpose, to show that a clone keeps
// it and an archive drops it.
MTXProduct SampleProduct(bool granted) {
    MTXProduct p;
    p.m_Title = "Gold kit";
    p.m_iSellId = 17;
    p.m_Desc = "A kit";
    p.m_Version = "3";
    p.m_ProdIdentifier = "com.qz.mtx.17";
    p.m_bFreeItem = false;
    p.m_dItemPrice = 0.99;
    // A quarter of a second is exact in binary, so the date can be compared for equality after the
    // round trip.
    p.m_ReleaseDate = Fdn::Date{1767000000.25};
    p.m_Category = "2,5";
    p.m_iPackSize = 4096;
    p.m_BinPack = Fdn::Bytes{'P', 'K', 3, 4};
    p.m_bGranted = granted;
    p.m_bDownlodable = true;
    p.m_bItemNew = true;
    p.m_LocalCurrency = "EUR";
    // The euro sign as its three UTF-8 bytes, which tests text outside ASCII.
    p.m_CurrencySymbol = "\xe2\x82\xac";
    p.m_bConsumable = true;
    p.m_Dummy = "spare";
    return p;
}

// The archive's typed JSON as the tool prints it.
std::string ToolJson(const QZTest::TempDir& dir, const Fdn::Bytes& archive) {
    // Uses EXPECT because a fatal ASSERT cannot be used in a function that returns a value. The
    // file name is fixed, so a later call with the same directory replaces the file.
    EXPECT_TRUE(QZTest::WriteFileBytes(dir / "a.archive", archive.data(), archive.size()));
    auto result = QZTest::RunCommand({QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "to-json", dir / "a.archive"});
    EXPECT_EQ(result.mExitCode, 0);
    std::string compact;
    // Spaces are dropped inside texts too: "Gold kit" becomes "Goldkit". Search the result only
    // for texts without spaces.
    for (char c : result.mOutput)
        if (c != ' ' && c != '\n') compact += c;
    return compact;
}

Fdn::Value FromToolJson(const QZTest::TempDir& dir, const std::string& json) {
    EXPECT_TRUE(QZTest::WriteFileText(dir / "in.json", json));
    auto result = QZTest::RunCommand(
        {QZTest::Python(), QZTest::ToolPath("keyed_archive.py"), "from-json", dir / "in.json", dir / "in.archive"});
    EXPECT_EQ(result.mExitCode, 0);
    const auto bytes = QZTest::ReadFileBytes(dir / "in.archive");
    // The view only borrows the bytes, so the buffer has to outlive the decoding.
    auto decoded = Fdn::UnarchiveRootObject(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                                            Registry());
    EXPECT_TRUE(decoded.Ok());
    // A failed decode yields an empty value, which the callers' own ASSERT checks then catch.
    return decoded.Ok() ? decoded.value : Fdn::Value();
}

TEST(MTXRecords, ProductArchivesNumbersAsDecimalTexts) {
    QZTest::TempDir dir;
    for (bool granted : {true, false}) {
        const MTXProduct original = SampleProduct(granted);
        auto archive = Fdn::ArchiveRootObject(Fdn::Value(std::make_shared<MTXProduct>(original)));
        ASSERT_TRUE(archive.Ok());
        const std::string json = ToolJson(dir, archive.value);
        EXPECT_NE(json.find("{\"object\":\"MTXProduct\""), std::string::npos) << json;
        // The price is archived as text with six decimals, so 0.99 becomes "0.990000" and reads
        // back as 0.99.
        EXPECT_NE(json.find("[\"itemPrice\",\"0.990000\"]"), std::string::npos) << json;
        EXPECT_NE(json.find(std::string("[\"granted\",\"") + (granted ? "1" : "0") + "\"]"), std::string::npos);
        EXPECT_NE(json.find("[\"sellId\",\"17\"]"), std::string::npos);
        // The symbol is stored under "currency" and the code EUR under "localCurrency"; the two
        // checks would catch a swap.
        EXPECT_NE(json.find("[\"currency\",\"\xe2\x82\xac\"]"), std::string::npos);
        EXPECT_NE(json.find("[\"localCurrency\",\"EUR\"]"), std::string::npos);
        EXPECT_EQ(json.find("spare"), std::string::npos) << "the spare field is never archived";

        const auto& bytes = archive.value;
        auto decoded = Fdn::UnarchiveRootObject(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), Registry());
        ASSERT_TRUE(decoded.Ok());
        auto back = decoded.value.As<MTXProduct>(MTXProduct::kClassName);
        ASSERT_TRUE(back);
        EXPECT_DOUBLE_EQ(back->m_dItemPrice, 0.99);
        EXPECT_EQ(back->m_bGranted, granted);
        EXPECT_FALSE(back->m_Dummy);
        MTXProduct expected = original;
        // The archive does not carry the spare field, so the expected record gives it up before
        // the whole records are compared.
        expected.m_Dummy.reset();
        EXPECT_TRUE(*back == expected);
    }
}

TEST(MTXRecords, CopiesKeepEveryFieldAndLegacyNamesReadAsTheBaseClasses) {
    const MTXProduct original = SampleProduct(true);
    auto copy = original.clone();
    EXPECT_STREQ(copy->className(), "MTXProduct");
    EXPECT_TRUE(copy->isEqual(original));
    // The clone is handed out as a base class pointer, hence the cast to reach the product's
    // field.
    EXPECT_EQ(static_cast<const MTXProduct&>(*copy).m_Dummy, "spare");

    QZTest::TempDir dir;
    // The older class name must decode to a plain MTXProduct. The pack size is deliberately a
    // number instead of a text.
    Fdn::Value legacy = FromToolJson(dir, R"({"object": "QZMTX_MTXProduct", "fields": [
        ["title", "Kit"], ["sellId", "17"], ["itemPrice", "0.990000"], ["granted", "1"],
        ["prodIdentifier", "com.qz.mtx.17"], ["packSize", {"int": 12}]]})");
    ASSERT_TRUE(legacy.IsObject());
    EXPECT_STREQ(legacy.GetObject()->className(), "MTXProduct");
    auto product = legacy.As<MTXProduct>(MTXProduct::kClassName);
    auto legacyCopy = product->clone();
    EXPECT_STREQ(legacyCopy->className(), "MTXProduct");
    EXPECT_TRUE(legacyCopy->isEqual(*product));
    EXPECT_EQ(product->m_Title, "Kit");
    EXPECT_EQ(product->m_iSellId, 17);
    EXPECT_TRUE(product->m_bGranted);
    // A number where a text belongs reads as absent; missing keys give nil and 0.
    EXPECT_EQ(product->m_iPackSize, 0);
    EXPECT_FALSE(product->m_Desc);
    EXPECT_FALSE(product->m_BinPack);
    // Absent texts are printed as (null), and the parentheses around them come from the format.
    EXPECT_EQ(product->description(), "Title(Kit) ProdId(com.qz.mtx.17) Cat((null)) Ver((null)) Desc((null))");

    Fdn::Value category = FromToolJson(dir, R"({"object": "QZMTX_Category", "fields": [
        ["categoryId", "5"], ["title", "Kits"], ["selImgData", {"data": "89504e47"}], ["badgesCount", "3"]]})");
    auto read = category.As<MTXCategory>(MTXCategory::kClassName);
    ASSERT_TRUE(read);
    EXPECT_EQ(read->m_iCategoryId, 5);
    EXPECT_EQ(read->m_BadgesCount, 3);
    // The hex text "89504e47" is decoded to four bytes, two digits for each.
    EXPECT_EQ(read->m_SelImgData, (Fdn::Bytes{0x89, 0x50, 0x4e, 0x47}));
    EXPECT_FALSE(read->m_RegImgData);
    EXPECT_TRUE(read->clone()->isEqual(*read));

    // Archiving a copy of the record read under the older name must write the current class name,
    // and the count 3 goes out as text again.
    auto archive = Fdn::ArchiveRootObject(Fdn::Value(read->clone()));
    ASSERT_TRUE(archive.Ok());
    const std::string json = ToolJson(dir, archive.value);
    EXPECT_NE(json.find("{\"object\":\"MTXCategory\""), std::string::npos) << json;
    EXPECT_NE(json.find("[\"badgesCount\",\"3\"]"), std::string::npos) << json;
}

}  // namespace
