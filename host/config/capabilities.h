// The shell operations the page may invoke. The page reaches the shell only
// through named operations ("window.set_size", "dialog.open", …); each one is
// looked up here before it runs, and anything not listed is refused. Host
// commands are not shell operations and are always callable.
#pragma once

#include <span>
#include <string_view>

namespace tessary::config {

// shell_operation_allowed()
//
// True when the page may invoke the shell operation `name` (exact match).
// Example: shell_operation_allowed("dialog.open") is true,
//          shell_operation_allowed("dialog.save") is false.
[[nodiscard]] bool shell_operation_allowed(std::string_view name);

// Every allowed operation name, in table order.
[[nodiscard]] std::span<const std::string_view> allowed_shell_operations();

// url_open_allowed()
//
// True when the URL opener may hand `url` to the system: it must match one of
// "mailto:*", "tel:*", "http://*", "https://*". The scheme is compared
// without regard to ASCII case (URL schemes are case-insensitive); nothing
// may precede it.
// Example: url_open_allowed("HTTPS://example.org") is true,
//          url_open_allowed("file:///etc/passwd") is false.
[[nodiscard]] bool url_open_allowed(std::string_view url);

}  // namespace tessary::config
