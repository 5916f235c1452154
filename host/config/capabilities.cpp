#include "capabilities.h"

#include <algorithm>
#include <array>
#include <cctype>

namespace tessary::config {

namespace {

// Grouped as the page uses them. Operations a group lists but this shell
// does not implement are still listed: the table says what the page may ask
// for, the shell answers what it can.
constexpr std::string_view allowed_operations[] = {
    // events
    "event.listen",
    "event.unlisten",
    "event.emit",
    "event.emit_to",
    // window, queries
    "window.title",
    "window.theme",
    "window.scale_factor",
    "window.inner_position",
    "window.outer_position",
    "window.inner_size",
    "window.outer_size",
    "window.is_focused",
    "window.is_maximized",
    "window.is_minimized",
    "window.is_fullscreen",
    "window.is_decorated",
    "window.is_resizable",
    "window.is_visible",
    "window.is_enabled",
    "window.is_closable",
    "window.is_maximizable",
    "window.is_minimizable",
    "window.is_always_on_top",
    "window.cursor_position",
    "window.current_monitor",
    "window.primary_monitor",
    "window.available_monitors",
    "window.monitor_from_point",
    "window.get_all_windows",
    "window.activity_name",
    "window.scene_identifier",
    "window.internal_toggle_maximize",
    // window, changes
    "window.set_size",
    "window.close",
    "window.destroy",
    // webview
    "webview.get_all_webviews",
    "webview.position",
    "webview.size",
    "webview.internal_toggle_devtools",
    "webview.set_zoom",
    "webview.print",
    "webview.set_spell_checking",
    // dialogs: opening a file and choosing where to save new text
    "dialog.open",
    "dialog.save",
    // URL opener
    "opener.open_url",
    "opener.reveal_item_in_dir",
    // application information
    "app.name",
    "app.version",
    "app.identifier",
    "app.shell_version",
    "app.bundle_type",
    "app.supports_multiple_windows",
    "app.register_listener",
    "app.remove_listener",
    // menus, tray icons, images, paths, resources: the default sets (read-only
    // queries and their own objects; none of them reaches files or processes)
    "menu.new",
    "menu.append",
    "menu.popup",
    "tray.new",
    "tray.set_icon",
    "image.new",
    "image.size",
    "path.resolve_directory",
    "path.join",
    "path.dirname",
    "path.basename",
    "path.extname",
    "resources.close",
};

bool starts_with_ignoring_case(std::string_view text, std::string_view prefix)
{
    if (text.size() < prefix.size())
        return false;
    return std::equal(prefix.begin(), prefix.end(), text.begin(), [](char a, char b) {
        return std::tolower(static_cast<unsigned char>(a)) == std::tolower(static_cast<unsigned char>(b));
    });
}

}  // namespace

bool shell_operation_allowed(std::string_view name)
{
    return std::find(std::begin(allowed_operations), std::end(allowed_operations), name)
           != std::end(allowed_operations);
}

std::span<const std::string_view> allowed_shell_operations() { return allowed_operations; }

bool url_open_allowed(std::string_view url)
{
    // The patterns' trailing "*" matches anything, including nothing.
    constexpr std::array<std::string_view, 4> prefixes{"mailto:", "tel:", "http://", "https://"};
    return std::any_of(prefixes.begin(), prefixes.end(),
                       [&](std::string_view prefix) { return starts_with_ignoring_case(url, prefix); });
}

}  // namespace tessary::config
