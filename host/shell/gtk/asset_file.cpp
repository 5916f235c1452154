#include "asset_file.h"

#include <filesystem>

#include "page_urls.h"

namespace tessary::shell::gtk {

namespace {

// How much of a file its type is told from: enough for the magic of every
// image, audio and video format shared-mime-info knows (an SVG's root
// element may follow a long XML prologue).
constexpr gsize sniff_bytes = 4096;

// The MIME type of `head`, the first bytes of a file, told from the bytes
// alone: a name ending in ".png" proves nothing about what the file holds.
std::string sniffed_type(const std::string& head)
{
    gboolean uncertain = FALSE;
    GCharPtr type(g_content_type_guess(nullptr, reinterpret_cast<const guchar*>(head.data()), head.size(), &uncertain));
    if (!type || uncertain)
        return {};
    GCharPtr mime(g_content_type_get_mime_type(type.get()));
    return mime ? mime.get() : "";
}

}  // namespace

std::variant<AssetFile, AssetRefusal> open_asset_file(const std::string& path)
{
    // What is served is the file the links lead to, and only a regular file:
    // not a folder, a FIFO that would block, or a device.
    std::error_code resolve_error;
    const std::string resolved = std::filesystem::canonical(path, resolve_error).string();
    if (resolve_error)
        return AssetRefusal::not_found;
    GObjectPtr<GFile> file(g_file_new_for_path(resolved.c_str()));
    GError* error = nullptr;
    GObjectPtr<GFileInfo> info(g_file_query_info(file.get(),
                                                 G_FILE_ATTRIBUTE_STANDARD_TYPE "," G_FILE_ATTRIBUTE_STANDARD_SIZE,
                                                 G_FILE_QUERY_INFO_NOFOLLOW_SYMLINKS, nullptr, &error));
    GErrorPtr info_error(error);
    if (!info)
        return AssetRefusal::not_found;
    if (g_file_info_get_file_type(info.get()) != G_FILE_TYPE_REGULAR)
        return AssetRefusal::forbidden;

    error = nullptr;
    GObjectPtr<GFileInputStream> stream(g_file_read(file.get(), nullptr, &error));
    GErrorPtr read_error(error);
    if (!stream) {
        return read_error && g_error_matches(read_error.get(), G_IO_ERROR, G_IO_ERROR_PERMISSION_DENIED)
                   ? AssetRefusal::forbidden
                   : AssetRefusal::not_found;
    }
    std::string head(sniff_bytes, '\0');
    gsize got = 0;
    bool read = g_input_stream_read_all(G_INPUT_STREAM(stream.get()), head.data(), head.size(), &got, nullptr, nullptr);
    head.resize(got);
    std::string mime = read ? sniffed_type(head) : std::string();
    if (mime.empty() || !asset_type_servable(mime)
        || !g_seekable_seek(G_SEEKABLE(stream.get()), 0, G_SEEK_SET, nullptr, nullptr))
        return AssetRefusal::forbidden;
    AssetFile answer;
    answer.size = g_file_info_get_size(info.get());
    answer.mime_type = std::move(mime);
    answer.stream.reset(G_INPUT_STREAM(stream.release()));
    return answer;
}

}  // namespace tessary::shell::gtk
