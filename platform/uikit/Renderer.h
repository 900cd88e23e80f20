#pragma once
// Draws a window of the view layer with Cairo into a premultiplied RGBA image: backgrounds,
// alpha, clipping, transforms, images, labels (with the text sizes' Pango context, so text fits
// what was measured), buttons by state, cells, fields, alerts and a web view's text. A view may
// draw itself through DrawRect. The image is drawn again only after the tree changed.

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "platform/foundation/runloop/RunLoop.h"
#include "platform/uikit/TextMetrics.h"
#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

// What a view's DrawRect draws with: the Cairo context, in the view's own coordinates.
struct DrawContext {
    void* mCairo;
    TextMetrics& mText;
};

// A view drawing itself: Draw is called after its background, before its subviews.
class CustomView : public View {
public:
    using View::View;
    const char* ClassName() const override { return "CustomView"; }
    virtual void DrawRect(DrawContext&, const Rect&) const {}
    // Asks for a new drawing though nothing the renderer sees has changed.
    void SetNeedsDisplay() { ++mDisplayGeneration; }
    uint64_t DisplayGeneration() const { return mDisplayGeneration; }

private:
    uint64_t mDisplayGeneration = 0;
};

class Renderer {
public:
    explicit Renderer(TextMetrics& text) : mText(text) {}

    // The clock a turning activity wheel follows (by default the real one): the run loop's, so
    // that a virtual clock turns it too. Only a wheel on show makes a later drawing differ.
    void SetClock(const Clock& clock) { mpClock = &clock; }

    // Draws the window when it changed since the last drawing (or the size did); true when it drew.
    bool Render(const View& window);
    // Draws the windows, the first lowest, each at its frame, into one image of the size (the
    // screen's); the same rule for changes. The views `over` (of those windows: alerts) are drawn
    // after all the windows, at their places, the first lowest.
    bool RenderWindows(const std::vector<const View*>& windows, int width, int height,
                       const std::vector<const View*>& over = {});
    int Width() const { return mWidth; }
    int Height() const { return mHeight; }
    // Premultiplied RGBA, row by row.
    const std::vector<uint8_t>& Pixels() const { return mPixels; }
    // Not premultiplied, for probes: {r, g, b, a}.
    std::vector<uint8_t> PixelAt(int x, int y) const;
    uint64_t DrawCount() const { return mDraws; }
    bool WritePng(const std::string& path) const;

private:
    // The windows with the image's origin at `origin` of their common coordinates.
    bool Draw(const std::vector<const View*>& windows, int width, int height, Point origin,
              const std::vector<const View*>& over = {});

    TextMetrics& mText;
    Clock mRealClock;
    const Clock* mpClock = &mRealClock;
    // Each turning wheel on show, by its view, and when it was first drawn: it starts at its top
    // spoke and moves on twelve steps a second from then. Wheels no longer on show are dropped.
    std::map<const View*, int64_t> mWheelStarts;
    int mWidth = 0, mHeight = 0;
    std::vector<uint8_t> mPixels;
    std::string mLastState;
    uint64_t mDraws = 0;
};

}  // namespace QZ::Platform::UI
