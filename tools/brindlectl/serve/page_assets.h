// The page's files, built into the program (generated from page/ by embed_page.cmake).
#ifndef BRINDLECTL_SERVE_PAGE_ASSETS_H
#define BRINDLECTL_SERVE_PAGE_ASSETS_H

#include <cstddef>

namespace serve {

struct PageAsset {
    const char *path;          // "/", "/app.js", ...
    const char *content_type;  // "text/html; charset=utf-8", ...
    const unsigned char *data;
    size_t size;
};

extern const PageAsset kPageAssets[];
extern const size_t kPageAssetCount;

}  // namespace serve

#endif
