// The baseline of the start-up benchmark: a bare GTK + WebKitGTK program
// that shows the same page build from the same kind of scheme (app://) with
// no application logic: files read from disk, no bridge, no policy header.
// It speaks automation like the app, so the same driver can time both.
//
//   startup_bare --root=<page build folder> [--automation]
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <cstring>
#include <string>

namespace {

// main fills these three before the loop starts; the callbacks read them from here instead of
// through user data. The root needs no trailing slash, because the request path brings its own.
std::string root;
GtkWidget* window = nullptr;
WebKitWebView* view = nullptr;

const char* mime_for(const std::string& path)
{
    auto ends = [&](const char* suffix) {
        return path.size() >= std::strlen(suffix)
               && path.compare(path.size() - std::strlen(suffix), std::string::npos, suffix) == 0;
    };
    if (ends(".html"))
        return "text/html";
    if (ends(".js"))
        return "text/javascript";
    if (ends(".css"))
        return "text/css";
    if (ends(".svg"))
        return "image/svg+xml";
    if (ends(".png"))
        return "image/png";
    return "application/octet-stream";
}

void serve(WebKitURISchemeRequest* request, gpointer)
{
    std::string path = root + webkit_uri_scheme_request_get_path(request);
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(path.c_str(), &contents, &length, nullptr)) {
        GError* error = g_error_new_literal(G_IO_ERROR, G_IO_ERROR_NOT_FOUND, "not found");
        webkit_uri_scheme_request_finish_error(request, error);
        g_error_free(error);
        return;
    }
    GInputStream* stream = g_memory_input_stream_new_from_data(contents, static_cast<gssize>(length), g_free);
    webkit_uri_scheme_request_finish(request, stream, static_cast<gint64>(length), mime_for(path));
    g_object_unref(stream);
}

// Hands the automation session the view that main already created, so the driver controls the
// visible page.
WebKitWebView* create_web_view(WebKitAutomationSession*, gpointer) { return view; }

void automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer)
{
    g_signal_connect(session, "create-web-view", G_CALLBACK(create_web_view), nullptr);
}

}  // namespace

int main(int argc, char** argv)
{
    bool automation = false;
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--automation") == 0)
            automation = true;
        if (std::strncmp(argv[i], "--root=", 7) == 0)
            root = argv[i] + 7;
    }
    if (!gtk_init_check(nullptr, nullptr))
        return 1;
    WebKitWebContext* context = webkit_web_context_new();
    webkit_web_context_register_uri_scheme(context, "app", serve, nullptr, nullptr);
    if (automation) {
        webkit_web_context_set_automation_allowed(context, TRUE);
        g_signal_connect(context, "automation-started", G_CALLBACK(automation_started), nullptr);
    }
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_window_set_default_size(GTK_WINDOW(window), 900, 720);
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context, "is-controlled-by-automation",
                                        automation ? TRUE : FALSE, nullptr));
    gtk_container_add(GTK_CONTAINER(window), GTK_WIDGET(view));
    g_signal_connect(window, "destroy", G_CALLBACK(gtk_main_quit), nullptr);
    g_signal_connect_swapped(view, "close", G_CALLBACK(gtk_widget_destroy), window);
    gtk_widget_show_all(window);
    webkit_web_view_load_uri(view, "app://localhost/index.html");
    gtk_main();
    return 0;
}
