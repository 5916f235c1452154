// Opening a local file for asset://: only what a document can show.
#pragma once

#include <string>
#include <variant>

#include <gio/gio.h>

#include "gobject_ptr.h"

namespace tessary::shell::gtk {

struct AssetFile {
    GObjectPtr<GInputStream> stream;  // at the file's first byte
    goffset size = 0;
    std::string mime_type;  // told from the bytes
};

enum class AssetRefusal {
    not_found,  // nothing there, or a link to nothing
    forbidden,  // there, but not a regular file whose bytes are an image, audio or video
};

// open_asset_file()
//
// The file at `path` (native bytes), opened to be served: its links are
// followed to the file itself, which must be a regular file, and its type
// is told from its first bytes alone (a text named "x.png" is text), then
// must be an image, audio or video (asset_type_servable).
[[nodiscard]] std::variant<AssetFile, AssetRefusal> open_asset_file(const std::string& path);

}  // namespace tessary::shell::gtk
