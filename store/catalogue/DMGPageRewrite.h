#pragma once
// The page cache's rewrite of a catalogue page: its background images ("background-image:url(")
// and image elements (the sources the page's script reports, separated by ",") are named by the
// MD5 of their URL text and the page's references point at "images/<name>" instead. Only web
// URLs (http or https) are saved and rewritten.

#include <string>
#include <vector>

namespace QZ::Store {

struct CataloguePageImage {
    std::string mUrl;   // as the page holds it (a background URL keeps its quotes)
    std::string mName;  // the MD5 of mUrl's bytes, 32 upper-case hexadecimal digits
};

// 32 upper-case hexadecimal digits of the text's MD5.
std::string CatalogueImageName(const std::string& url);
// True for "http://" and "https://" URLs (the scheme in any case).
bool IsWebUrl(const std::string& url);
// What the page's script reports of its image elements, as a browser evaluates it: each <img>'s
// source resolved against the page's address (empty without one), in page order, joined by ",".
std::string CataloguePageImageSources(const std::string& html, const std::string& pageUrl);
// The page with its image references rewritten; `images` gets the images to save, in page order.
std::string RewriteCataloguePage(std::string html, const std::string& imageSources,
                                 std::vector<CataloguePageImage>& images);

}  // namespace QZ::Store
