#include "capabilities.h"

#include <gtest/gtest.h>

namespace {

using tessary::config::shell_operation_allowed;
using tessary::config::url_open_allowed;

struct OperationRow {
    const char* operation;
    bool allowed;
    const char* reason;
};

TEST(Capabilities, ShellOperations)
{
    for (const auto& row : {
             OperationRow{"dialog.open", true, "the open-file dialog"},
             OperationRow{"dialog.save", true, "the save dialog for new text"},
             OperationRow{"dialog.message", false, "no message dialog"},
             OperationRow{"dialog.ask", false, "no ask dialog"},
             OperationRow{"dialog.confirm", false, "no confirm dialog"},
             OperationRow{"opener.open_url", true, "URL opener (scheme checked separately)"},
             OperationRow{"opener.reveal_item_in_dir", true, "reveal in folder"},
             OperationRow{"opener.open_path", false, "opening a file with its program"},
             OperationRow{"window.set_size", true, "window changes: size"},
             OperationRow{"window.destroy", true, "window changes: destroy"},
             OperationRow{"window.close", true, "window changes: close"},
             OperationRow{"window.set_position", false, "not among the window changes"},
             OperationRow{"window.set_fullscreen", false, "not among the window changes"},
             OperationRow{"window.set_title", false, "the title follows the page, never set directly"},
             OperationRow{"window.inner_size", true, "window queries"},
             OperationRow{"window.current_monitor", true, "window queries"},
             OperationRow{"webview.set_zoom", true, "webview"},
             OperationRow{"webview.print", true, "printing the page through the platform's dialog"},
             OperationRow{"webview.set_spell_checking", true, "the spell checker on or off"},
             OperationRow{"webview.create_webview", false, "no new webviews"},
             OperationRow{"event.listen", true, "events"},
             OperationRow{"app.version", true, "application information"},
             OperationRow{"shell.execute", false, "no process spawning"},
             OperationRow{"fs.read_file", false, "no file access"},
             OperationRow{"Dialog.open", false, "exact names"},
             OperationRow{"", false, "empty"},
         }) {
        EXPECT_EQ(shell_operation_allowed(row.operation), row.allowed) << row.operation << ": " << row.reason;
    }
}

struct UrlRow {
    const char* url;
    bool allowed;
    const char* reason;
};

TEST(Capabilities, UrlOpenerSchemes)
{
    for (const auto& row : {
             UrlRow{"https://example.org/", true, "https"},
             UrlRow{"http://example.org/", true, "http"},
             UrlRow{"HTTPS://EXAMPLE.ORG/", true, "schemes are case-insensitive"},
             UrlRow{"mailto:someone@example.org", true, "mail"},
             UrlRow{"tel:+886212345678", true, "phone"},
             UrlRow{"https://", true, "the pattern's * matches nothing too"},
             UrlRow{"file:///etc/passwd", false, "file"},
             UrlRow{"javascript:alert(1)", false, "javascript"},
             UrlRow{"data:text/html,hi", false, "data"},
             UrlRow{"ftp://example.org/", false, "ftp"},
             UrlRow{"http:example.org", false, "http without //"},
             UrlRow{" https://example.org/", false, "nothing may precede the scheme"},
             UrlRow{"xhttps://example.org/", false, "a longer scheme"},
             UrlRow{"smb://server/share", false, "network shares"},
             UrlRow{"", false, "empty"},
         }) {
        EXPECT_EQ(url_open_allowed(row.url), row.allowed) << row.url << ": " << row.reason;
    }
}

}  // namespace
