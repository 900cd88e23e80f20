#include "platform/uikit/TextMetrics.h"

#include <fontconfig/fontconfig.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#include <sanitizer/lsan_interface.h>
#define QZ_LEAK_CHECKED 1
#endif
#endif

namespace QZ::Platform::UI {

namespace {

// Under the leak checker, fontconfig's default configuration is loaded here, its allocations not
// counted: loaded by the font map's own thread instead, it leaves a pattern behind, and the checker
// would read the program's symbols at every exit to match that leak to its suppression.
void LoadDefaultFontConfiguration() {
#ifdef QZ_LEAK_CHECKED
    static const bool loaded = [] {
        __lsan::ScopedDisabler uncounted;
        return FcInit() == FcTrue;
    }();
    (void)loaded;
#endif
}

double Up(int units) { return std::ceil(double(units) / PANGO_SCALE); }

// The font map of a fontconfig file, new: its fonts scanned and built.
PangoFontMap* NewFontMap(const std::string& fontsConf) {
    FcConfig* config = FcConfigCreate();
    if (!config) return nullptr;
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(fontsConf.c_str()), FcTrue) ||
        !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return nullptr;
    }
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    if (map) {
        pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
        pango_cairo_font_map_set_resolution(PANGO_CAIRO_FONT_MAP(map), 72);
    }
    FcConfigDestroy(config);  // the font map holds its own reference
    return map;
}

// One font map a fontconfig file and thread (a font map is not shared between threads), held
// until the thread ends. A new map scans the fonts again, and sorts the fonts anew for each font
// it meets, in a thread of Pango's own each time; the fonts of a file never change.
class FontMaps {
public:
    ~FontMaps() {
        for (auto& [file, map] : mMaps) g_object_unref(map);
    }
    // A new reference to the file's map; null when its fonts cannot be set up (tried again next
    // time).
    PangoFontMap* Get(const std::string& fontsConf) {
        if (const auto at = mMaps.find(fontsConf); at != mMaps.end()) return PANGO_FONT_MAP(g_object_ref(at->second));
        PangoFontMap* map = NewFontMap(fontsConf);
        if (map) mMaps.emplace(fontsConf, PANGO_FONT_MAP(g_object_ref(map)));
        return map;
    }

private:
    std::map<std::string, PangoFontMap*> mMaps;
};

}  // namespace

std::string TextMetrics::DefaultFontsConf() { return QZ_UIKIT_FONTS_CONF; }

TextMetrics::TextMetrics(const std::string& fontsConf) {
    LoadDefaultFontConfiguration();
    thread_local FontMaps maps;
    PangoFontMap* map = maps.Get(fontsConf);
    if (!map) return;
    ::PangoContext* context = pango_font_map_create_context(map);
    cairo_font_options_t* options = cairo_font_options_create();
    cairo_font_options_set_hint_style(options, CAIRO_HINT_STYLE_NONE);
    cairo_font_options_set_hint_metrics(options, CAIRO_HINT_METRICS_OFF);
    cairo_font_options_set_antialias(options, CAIRO_ANTIALIAS_GRAY);
    pango_cairo_context_set_font_options(context, options);
    cairo_font_options_destroy(options);
    pango_context_set_round_glyph_positions(context, FALSE);
    mFontMap = map;
    mContext = context;
}

TextMetrics::~TextMetrics() {
    if (mContext) g_object_unref(mContext);
    if (mFontMap) g_object_unref(mFontMap);
}

void* TextMetrics::NewLayout(const std::string& text, const Font& font) const {
    PangoLayout* layout = pango_layout_new(static_cast<::PangoContext*>(mContext));
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, font.mFamily.c_str());
    pango_font_description_set_weight(description, font.mbBold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    pango_font_description_set_absolute_size(description, std::max(font.mSize, 0.0) * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text.c_str(), int(text.size()));
    return layout;
}

Size TextMetrics::SizeWithFont(const std::string& text, const Font& font) const {
    if (!mContext) return {};
    PangoLayout* layout = static_cast<PangoLayout*>(NewLayout(text, font));
    pango_layout_set_single_paragraph_mode(layout, TRUE);
    PangoRectangle logical{};
    pango_layout_get_extents(layout, nullptr, &logical);
    g_object_unref(layout);
    return {Up(logical.width), Up(logical.height)};
}

Size TextMetrics::SizeWithFont(const std::string& text, const Font& font, Size constraint, LineBreakMode mode) const {
    if (!mContext) return {};
    PangoLayout* layout = static_cast<PangoLayout*>(NewLayout(text, font));
    pango_layout_set_width(layout, int(constraint.width * PANGO_SCALE));
    pango_layout_set_wrap(layout, mode == LineBreakMode::kCharacterWrap ? PANGO_WRAP_CHAR : PANGO_WRAP_WORD_CHAR);
    PangoLayoutIter* iter = pango_layout_get_iter(layout);
    int widest = 0, bottom = 0;
    bool first = true;
    do {
        PangoRectangle logical{};
        pango_layout_iter_get_line_extents(iter, nullptr, &logical);
        const int lineBottom = logical.y + logical.height;
        if (!first && lineBottom > constraint.height * PANGO_SCALE) break;
        widest = std::max(widest, logical.width);
        bottom = lineBottom;
        first = false;
    } while (pango_layout_iter_next_line(iter));
    pango_layout_iter_free(iter);
    g_object_unref(layout);
    return {std::min(Up(widest), std::floor(constraint.width)), Up(bottom)};
}

Size TextMetrics::SizeWithFont(const std::string& text, const Font& font, double minimumSize, double* actualSize,
                               double width, LineBreakMode) const {
    Font sized = font;
    Size size = SizeWithFont(text, sized);
    while (size.width > width && sized.mSize > minimumSize) {
        sized.mSize = std::max(minimumSize, sized.mSize - 1);
        size = SizeWithFont(text, sized);
    }
    if (actualSize) *actualSize = sized.mSize;
    return {std::min(size.width, std::floor(width)), size.height};
}

}  // namespace QZ::Platform::UI
