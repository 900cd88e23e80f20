#pragma once
// Text sizes of the view layer, from Pango layouts: one context at 72 dpi (sizes in points) over
// the layer's own fontconfig file (DejaVu only, hinting off), so sizes are equal on every machine
// and labels fit what the renderer draws from the same context. Sizes are rounded up to whole
// points, in the platform's three forms.

#include <string>

#include "platform/uikit/View.h"

namespace QZ::Platform::UI {

class TextMetrics {
public:
    // The fontconfig file; by default the one beside this source (platform/uikit/fonts.conf).
    explicit TextMetrics(const std::string& fontsConf = DefaultFontsConf());
    ~TextMetrics();
    TextMetrics(const TextMetrics&) = delete;
    TextMetrics& operator=(const TextMetrics&) = delete;

    static std::string DefaultFontsConf();
    // False when the fonts could not be set up; every size is then 0.
    bool IsReady() const { return mContext != nullptr; }

    // One line.
    Size SizeWithFont(const std::string& text, const Font& font) const;
    // Wrapped in the width (character wrap for that mode, else at words); whole lines are kept
    // while they fit the height, at least one.
    Size SizeWithFont(const std::string& text, const Font& font, Size constraint, LineBreakMode mode) const;
    // One line in a width: the font shrinks a point at a time down to `minimumSize` until the
    // text fits; the width is at most `width`; `actualSize` receives the size used.
    Size SizeWithFont(const std::string& text, const Font& font, double minimumSize, double* actualSize, double width,
                      LineBreakMode mode) const;

    // Pango's context, for the renderer.
    void* PangoContext() const { return mContext; }
    // A Pango layout of the text in the font (the caller releases it); needs a ready context.
    void* NewLayout(const std::string& text, const Font& font) const;

private:

    void* mFontMap = nullptr;
    void* mContext = nullptr;
};

}  // namespace QZ::Platform::UI
