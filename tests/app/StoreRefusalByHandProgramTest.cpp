// The Item shop's waits and refusals worked by hand: a purchase whose record the social server
// refused is told as a payment taken and its record refused (a message of its own, not the
// one-line failure of a payment), the item is not given, and the next Buy Now pays anew; while a
// record waits, the progress message's wheel turns. Each check waits for what the window shows,
// what the social server received or what the store simulator keeps in its state file.

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "tests/app/StoreByHand.h"

namespace QZByHand {

namespace {

// The Item shop with looks at the window kept for a person to see.
class StoreLooksByHand : public StoreByHand {
protected:
    // The window as a person sees it, kept as `name`.png in QZ_PNG_DIR when that is set.
    void KeepLook(const std::string& name) const {
        const char* folder = std::getenv("QZ_PNG_DIR");
        if (!folder) return;
        const QZTest::XwdScreen look = mServer->Screen();
        const std::vector<uint8_t>& screen = look;
        std::string rgb;
        for (uint32_t y = 0; y < 320; ++y)
            for (uint32_t x = 0; x < 480; ++x) {
                const long pixel = QZTest::XwdPixel(screen, x, y);
                rgb += char((pixel >> 16) & 0xff);
                rgb += char((pixel >> 8) & 0xff);
                rgb += char(pixel & 0xff);
            }
        const std::string raw = std::string(folder) + "/" + name + ".rgb";
        std::ofstream(raw, std::ios::binary) << rgb;
        QZTest::RunCommand({QZTest::Python(), "-c",
                            "import struct,sys,zlib\n"
                            "d=open(sys.argv[1],'rb').read()\n"
                            "rows=b''.join(b'\\0'+d[y*1440:(y+1)*1440] for y in range(320))\n"
                            "def chunk(k,b): return struct.pack('>I',len(b))+k+b+struct.pack('>I',zlib.crc32(k+b)&0xffffffff)\n"
                            "open(sys.argv[2],'wb').write(b'\\x89PNG\\r\\n\\x1a\\n'+chunk(b'IHDR',struct.pack('>IIBBBBB',480,320,8,2,0,0,0))+"
                            "chunk(b'IDAT',zlib.compress(rows))+chunk(b'IEND',b''))\n",
                            raw, std::string(folder) + "/" + name + ".png"});
        std::remove(raw.c_str());
    }
};

// The first record is answered with a refusal by its result code, and a reason.
class StoreRecordRefusedByHand : public StoreLooksByHand {
protected:
    std::string FirstRoute() const override {
        return R"(
    {"path": "/drm/api/iphone/recordPurchase", "times": 1, "headers": {"Content-Type": "application/json"}, "body": "{\"resultCode\": -5, \"message\": \"Receipt does not hold\"}"},)";
    }
};

TEST_F(StoreRecordRefusedByHand, TheRefusalIsToldAndTheNextBuyNowPaysAnew) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    const AlertFace progress = BuyFirstItemUntilPaid();
    ASSERT_FALSE(HasFailure());
    std::optional<AlertFace> told;
    ASSERT_TRUE(WaitFor([&] { return (told = ShownOtherThan(progress)).has_value(); })) << "the refusal was not told";
    KeepLook("item-shop-record-refused");
    ASSERT_TRUE(WaitFor([&] { return NoneUnfinished(); })) << "the refused payment was kept: " << StoreState();
    ASSERT_TRUE(Click(told->mMiddle)) << Output();
    ASSERT_TRUE(WaitFor([&] { return !AlertButton(); })) << "the message stayed";
    EXPECT_EQ(Pixel(kFirstBuyNow), kBuyNowOrange) << "the item was given";
    // Buy Now again: a payment of its own, recorded and given.
    ASSERT_TRUE(ClickUntil(kFirstBuyNow, [&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue || AlertButton(); })) << Output();
    ASSERT_TRUE(WaitFor([&] { return Pixel(kFirstBuyNow) == kStoreInstallBlue; })) << Output();
    ASSERT_TRUE(WaitFor([&] { return NoneUnfinished(); })) << StoreState();
    EXPECT_EQ(Records(), 2u);
    EXPECT_EQ(Payments("com.qz.mtx.1"), 2u) << StoreState();
}

// The first record is taken by the social server and answered only much later.
class StoreRecordStallsByHand : public StoreLooksByHand {
protected:
    std::string FirstRoute() const override {
        return R"(
    {"path": "/drm/api/iphone/recordPurchase", "times": 1, "body": "{\"resultCode\": 0, \"granted\": true}", "stall": 600},)";
    }
    // The pixels of the message's upper part, above its button: its text and its wheel.
    std::vector<long> MessageLook(const AlertFace& face) const {
        const QZTest::XwdScreen look = mServer->Screen();
        const std::vector<uint8_t>& screen = look;
        std::vector<long> pixels;
        for (int y = std::max(0, face.mMiddle.y - 100); y < face.mMiddle.y - 20; ++y)
            for (int x = std::max(0, face.mMiddle.x - 110); x < std::min(480, face.mMiddle.x + 110); ++x)
                pixels.push_back(QZTest::XwdPixel(screen, uint32_t(x), uint32_t(y)));
        return pixels;
    }
};

// "Purchasing item..." while the record waits: its wheel turns, so the wait does not look stuck.
TEST_F(StoreRecordStallsByHand, TheProgressWheelTurnsWhileTheRecordWaits) {
    OpenItemShop();
    ASSERT_FALSE(HasFatalFailure());
    const AlertFace progress = BuyFirstItemUntilPaid();
    ASSERT_FALSE(HasFailure());
    ASSERT_TRUE(WaitFor([&] { return Records() == 1; })) << Output();
    const std::vector<long> first = MessageLook(progress);
    KeepLook("item-shop-wheel-1");
    ASSERT_TRUE(WaitFor([&] { return MessageLook(progress) != first; })) << "the wheel stood still";
    KeepLook("item-shop-wheel-2");
    // Still the same message: only its wheel moved.
    EXPECT_FALSE(ShownOtherThan(progress).has_value());
}

}  // namespace

}  // namespace QZByHand
