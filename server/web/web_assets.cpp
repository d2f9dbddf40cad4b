/*
 * Looks up the page's files by name among those embedded in the program and adds a content type
 * chosen by the ending of the name.
 */
#include "server/web/web_assets.h"

#include <string>
#include <vector>

namespace norvane::server::web {

// The files as the build embedded them (web_asset_bytes.cpp, made from assets/).
struct EmbeddedFile {
    std::string_view name;
    std::string_view bytes;
};
const std::vector<EmbeddedFile>& embeddedWebFiles();

namespace {

std::string_view contentTypeOf(std::string_view name) {
    if (name.ends_with(".html")) {
        return "text/html; charset=utf-8";
    }
    if (name.ends_with(".js")) {
        return "text/javascript; charset=utf-8";
    }
    if (name.ends_with(".css")) {
        return "text/css; charset=utf-8";
    }
    if (name.ends_with(".svg")) {
        return "image/svg+xml";
    }
    // An ending not listed above is sent as plain bytes, so a new kind of asset needs its own case
    // for a browser to use it as more than that.
    return "application/octet-stream";
}

std::vector<WebAsset> assetsOf(const std::vector<EmbeddedFile>& files) {
    std::vector<WebAsset> assets;
    for (const EmbeddedFile& file : files) {
        // Copies views only, not the contents, so the embedded bytes must stay in place as long as
        // the assets are used.
        assets.push_back({file.name, contentTypeOf(file.name), file.bytes});
    }
    return assets;
}

}  // namespace

const WebAsset* findWebAsset(std::string_view name) {
    // Built once, on the first call, and not changed afterwards, so the pointers handed out stay
    // valid; the language guards the first call against concurrent ones.
    static const std::vector<WebAsset> assets = assetsOf(embeddedWebFiles());
    for (const WebAsset& asset : assets) {
        if (asset.name == name) {
            return &asset;
        }
    }
    return nullptr;
}

}  // namespace norvane::server::web
