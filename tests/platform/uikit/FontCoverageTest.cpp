// The view layer's font configuration draws every script its shipped texts use: a text the fonts
// cannot show comes out as hex boxes (Pango's unknown glyphs).
#include <fontconfig/fontconfig.h>
#include <gtest/gtest.h>
#include <pango/pangocairo.h>
#include <pango/pangofc-fontmap.h>

#include <string>

#include "platform/uikit/TextMetrics.h"

namespace {

// Lays the text out with the view layer's own font configuration and returns how many of its
// glyphs no font could supply. A configuration that fails to load gives -1, which the caller's
// comparison with 0 also rejects, so a broken setup can't pass as full coverage.
int UnknownGlyphs(const char* text, const char* family, bool bold) {
    FcConfig* config = FcConfigCreate();
    const std::string file = QZ::Platform::UI::TextMetrics::DefaultFontsConf();
    // Parsing reads only the rules; building then scans the font directories they name, so it has
    // to come second.
    if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) || !FcConfigBuildFonts(config)) {
        FcConfigDestroy(config);
        return -1;
    }
    // The FreeType kind of map is asked for because the cast below needs a fontconfig-backed one.
    PangoFontMap* map = pango_cairo_font_map_new_for_font_type(CAIRO_FONT_TYPE_FT);
    pango_fc_font_map_set_config(PANGO_FC_FONT_MAP(map), config);
    // The map holds its own reference to the configuration, so this gives up only ours.
    FcConfigDestroy(config);
    PangoContext* context = pango_font_map_create_context(map);
    PangoLayout* layout = pango_layout_new(context);
    PangoFontDescription* description = pango_font_description_new();
    pango_font_description_set_family(description, family);
    pango_font_description_set_weight(description, bold ? PANGO_WEIGHT_BOLD : PANGO_WEIGHT_NORMAL);
    // An absolute size is in device units, so the result doesn't depend on a screen resolution.
    pango_font_description_set_absolute_size(description, 14 * PANGO_SCALE);
    pango_layout_set_font_description(layout, description);
    pango_font_description_free(description);
    pango_layout_set_text(layout, text, -1);
    const int unknown = pango_layout_get_unknown_glyphs_count(layout);
    g_object_unref(layout);
    g_object_unref(context);
    g_object_unref(map);
    return unknown;
}

TEST(ViewFonts, EveryShippedScriptHasGlyphs) {
    const char* texts[] = {
        "Amis en attente : « Ça marche ! » — Größe, Ñandú, perché",
        "フレンドを招待しました。ログインしてください",  // Japanese: kana and kanji
        "친구 초대를 보냈습니다. 다시 로그인하세요",      // Korean
        "好友邀请已发送，请重新登录。",                  // Simplified Chinese
    };
    // Bold is tried apart from normal because fallback can pick other fonts for it: 2 families, 2
    // weights and 4 texts make 16 layouts.
    for (const char* family : {"Helvetica", "DejaVu Sans"})
        for (const bool bold : {false, true})
            for (const char* text : texts) EXPECT_EQ(UnknownGlyphs(text, family, bold), 0) << family << " " << bold << " " << text;
}

}  // namespace
