// The catalogue's readers of outside bytes. The first byte's low bit picks one: 0 the page cache's
// rewrite of a server page (the next bytes, up to 255, are the image sources the page's script
// reports, the rest the page, whose own image sources the program's web view also reads); 1 the texts file (a JSON text, UTF-16 with its mark or UTF-8, its
// language table looked up for the code the first byte names). Every image saved must be a web
// URL named by 32 hexadecimal digits.
#include <cstdio>

#include "platform/foundation/bundle/Bundle.h"
#include "platform/foundation/value/ValueJson.h"
#include "store/catalogue/DMGPageRewrite.h"
#include "store/context/LanguageTables.h"
#include "tests/fuzz/FuzzTarget.h"

QZ_FUZZ_TARGET(catalogue) {
    namespace Fdn = QZ::Platform::Foundation;
    QZFuzz::Input input(data, size);
    const uint8_t choice = input.Byte();
    if ((choice & 1) == 0) {
        const std::string sources = input.Bytes(255);
        std::vector<QZ::Store::CataloguePageImage> images;
        const std::string html = input.Rest();
        (void)QZ::Store::CataloguePageImageSources(html, "https://games.example/page/");
        const std::string page = QZ::Store::RewriteCataloguePage(html, sources, images);
        for (const auto& image : images) {
            const std::string bare = !image.mUrl.empty() && (image.mUrl[0] == '\'' || image.mUrl[0] == '"')
                                         ? image.mUrl.substr(1)
                                         : image.mUrl;
            if (!QZ::Store::IsWebUrl(bare) || image.mName.size() != 32) __builtin_trap();
        }
        (void)page;
    } else {
        static const char* const kLanguages[] = {"en", "fr", "de", ""};
        const std::string rest = input.Rest();
        std::string text;
        if (Fdn::JsonTextToUtf8(Fdn::Bytes(rest.begin(), rest.end()), text)) {
            const Fdn::Result<Fdn::Value> root = Fdn::ValueFromJson(text);
            if (root.Ok()) (void)QZ::Store::LanguageTable(root.value, "strings", kLanguages[(choice >> 1) & 3]);
        }
    }
    std::fflush(stdout);
    return 0;
}
