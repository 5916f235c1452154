#include "web_shell.h"

#include <cmath>
#include <cstdio>
#include <string_view>
#include <vector>

#include "bundle.h"
#include "config.h"
#include "languages.h"
#include "page_urls.h"
#include "unicode_text.h"
#include "window_rules.h"

namespace tessary::shell::gtk {

namespace {

// Events the page's shell module turns into its window and webview callbacks.
constexpr const char* resized_event = "tessary://resized";
constexpr const char* focus_event = "tessary://focus";
constexpr const char* drag_drop_event = "tessary://drag-drop";

// The constructor gives this URL to m_navigation and load_page loads it. Both take it from here so
// that the address expected and the address loaded cannot drift apart.
std::string page_entry_url() { return std::string(config::page_origin) + std::string(config::main_window.entry); }

void set_window_icon(GtkWindow* window)
{
    auto icon = bundle::lookup("/app-icon.png");
    if (!icon)
        return;
    GObjectPtr<GdkPixbufLoader> loader(gdk_pixbuf_loader_new());
    GError* error = nullptr;
    bool loaded = gdk_pixbuf_loader_write(loader.get(), reinterpret_cast<const guchar*>(icon->body->data()),
                                          icon->body->size(), &error)
                  && gdk_pixbuf_loader_close(loader.get(), &error);
    GErrorPtr owned_error(error);
    if (!loaded)
        return;
    if (GdkPixbuf* pixbuf = gdk_pixbuf_loader_get_pixbuf(loader.get()))
        gtk_window_set_icon(window, pixbuf);
}

std::string user_directory(const char* base)
{
    GCharPtr path(g_build_filename(base, std::string(config::identifier).c_str(), nullptr));
    return path.get();
}

}  // namespace

// ---- events -----------------------------------------------------------------

void EventChannel::attach(WebKitWebView* view)
{
    std::lock_guard lock(m_mutex);
    m_view = view;
    m_open = true;
}

void EventChannel::detach()
{
    std::lock_guard lock(m_mutex);
    m_view = nullptr;
    m_open = false;
}

void EventChannel::post(std::string event, nlohmann::json payload)
{
    if (!m_open)
        return;
    struct Pending {
        std::weak_ptr<EventChannel> channel;
        std::string event;
        std::string payload;
    };
    // Queued rather than invoked in place: a watcher thread must never borrow
    // the main context, even when the loop has stopped.
    auto* pending = new Pending{weak_from_this(), std::move(event),
                                payload.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace)};
    g_idle_add_full(
        G_PRIORITY_DEFAULT,
        [](gpointer data) -> gboolean {
            auto* item = static_cast<Pending*>(data);
            if (auto channel = item->channel.lock())
                channel->deliver(item->event, item->payload);
            return G_SOURCE_REMOVE;
        },
        pending, [](gpointer data) { delete static_cast<Pending*>(data); });
}

void EventChannel::deliver(const std::string& event, const std::string& payload_json)
{
    WebKitWebView* view;
    {
        std::lock_guard lock(m_mutex);
        view = m_view;
    }
    // Only our own page gets events; a view that is elsewhere (it never is,
    // but a crashed process shows an error page) gets nothing.
    if (!view || !webkit_web_view_get_uri(view) || !is_page_url(webkit_web_view_get_uri(view)))
        return;
    GVariantDict arguments;
    g_variant_dict_init(&arguments, nullptr);
    g_variant_dict_insert(&arguments, "event", "s", event.c_str());
    g_variant_dict_insert(&arguments, "payload", "s", payload_json.c_str());
    const char* body = "const shell = window.__tessaryShell; if (shell) shell.deliver(event, JSON.parse(payload));";
    webkit_web_view_call_async_javascript_function(view, body, -1, g_variant_dict_end(&arguments), nullptr, nullptr,
                                                   nullptr, nullptr, nullptr);
}

// ---- assembly -----------------------------------------------------------------

WebShell::WebShell(ApplicationSetup setup, bool automation)
    : m_setup(std::move(setup)), m_automation(automation), m_navigation(page_entry_url())
{
    auto commands = m_setup.commands;
    auto emit = emitter();
    m_bridge = std::make_unique<Bridge>(
        [commands, emit](std::string_view name, const Json& args, std::function<void(core::DispatchResult)> done) {
            commands(name, args, emit, std::move(done));
        },
        *this);
}

WebShell::~WebShell()
{
    m_events->detach();
    if (m_window)
        gtk_widget_destroy(m_window);
}

core::EmitFn WebShell::emitter()
{
    std::weak_ptr<EventChannel> channel = m_events;
    return [channel](std::string_view event, core::Json payload) {
        if (auto open = channel.lock())
            open->post(std::string(event), std::move(payload));
    };
}

bool WebShell::build(std::string& error)
{
    if (!gtk_init_check(nullptr, nullptr)) {
        error = "cannot open a display";
        return false;
    }

    auto data_dir = user_directory(g_get_user_data_dir());
    auto cache_dir = user_directory(g_get_user_cache_dir());
    GObjectPtr<WebKitWebsiteDataManager> data(webkit_website_data_manager_new(
        "base-data-directory", data_dir.c_str(), "base-cache-directory", cache_dir.c_str(), nullptr));
    m_context.reset(webkit_web_context_new_with_website_data_manager(data.get()));
    if (!m_context) {
        error = "cannot create the web context";
        return false;
    }

    set_preferred_languages();

    // No security-manager flag on either scheme: marking "app" local breaks
    // module scripts.
    webkit_web_context_register_uri_scheme(
        m_context.get(), std::string(config::page_scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<WebShell*>(self)->serve_page(request); }, this,
        nullptr);
    webkit_web_context_register_uri_scheme(
        m_context.get(), std::string(config::asset_scheme).c_str(),
        [](WebKitURISchemeRequest* request, gpointer self) { static_cast<WebShell*>(self)->serve_asset(request); },
        this, nullptr);

    if (m_automation) {
        webkit_web_context_set_automation_allowed(m_context.get(), TRUE);
        g_signal_connect(m_context.get(), "automation-started", G_CALLBACK(on_automation_started), this);
    }

    create_window();
    if (!m_window || !m_view) {
        error = "cannot create the window and its webview";
        return false;
    }
    connect_signals();
    m_events->attach(m_view);
    gtk_widget_show_all(m_window);
    gtk_window_present(GTK_WINDOW(m_window));
    load_page();
    return true;
}

void WebShell::set_preferred_languages()
{
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    const auto languages = web_languages(names);
    if (languages.empty())
        return;
    std::vector<const gchar*> list;
    for (const auto& language : languages)
        list.push_back(language.c_str());
    list.push_back(nullptr);
    webkit_web_context_set_preferred_languages(m_context.get(), list.data());
}

void WebShell::create_window()
{
    const auto& table = config::main_window;
    m_window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    GtkWindow* window = GTK_WINDOW(m_window);
    gtk_window_set_title(window, std::string(table.title).c_str());
    gtk_window_set_default_size(window, table.width, table.height);
    GdkGeometry limits{};
    limits.min_width = table.min_width;
    limits.min_height = table.min_height;
    gtk_window_set_geometry_hints(window, nullptr, &limits, GDK_HINT_MIN_SIZE);
    gtk_window_set_role(window, std::string(table.label).c_str());
    set_window_icon(window);

    WebKitSettings* settings = webkit_settings_new();
    // The page's console goes to stdout, where the end-to-end tests read it.
    webkit_settings_set_enable_write_console_messages_to_stdout(settings, TRUE);
    webkit_settings_set_javascript_can_open_windows_automatically(settings, FALSE);
    webkit_settings_set_enable_developer_extras(settings, m_automation);

    m_view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", m_context.get(), "settings", settings,
                                          "is-controlled-by-automation", m_automation ? TRUE : FALSE, nullptr));
    g_object_unref(settings);
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
}

void WebShell::connect_signals()
{
    g_signal_connect(m_window, "delete-event", G_CALLBACK(on_delete_event), this);
    g_signal_connect(m_window, "destroy", G_CALLBACK(on_destroy), this);
    g_signal_connect(m_window, "focus-in-event", G_CALLBACK(on_focus_in), this);
    g_signal_connect(m_window, "focus-out-event", G_CALLBACK(on_focus_out), this);
    g_signal_connect(m_window, "key-press-event", G_CALLBACK(on_key_press), this);
    g_signal_connect(m_view, "decide-policy", G_CALLBACK(on_decide_policy), this);
    g_signal_connect(m_view, "load-changed", G_CALLBACK(on_load_changed), this);
    g_signal_connect(m_view, "notify::title", G_CALLBACK(on_title_changed), this);
    g_signal_connect(m_view, "size-allocate", G_CALLBACK(on_size_allocate), this);
    g_signal_connect(m_view, "drag-drop", G_CALLBACK(on_drag_drop), this);
    g_signal_connect(m_view, "drag-data-received", G_CALLBACK(on_drag_data_received), this);
    g_signal_connect(m_view, "drag-motion", G_CALLBACK(on_drag_motion), this);
    g_signal_connect(m_view, "drag-leave", G_CALLBACK(on_drag_leave), this);
    g_signal_connect(m_view, "web-process-terminated", G_CALLBACK(on_web_process_terminated), this);
    g_signal_connect(m_view, "close", G_CALLBACK(on_view_close), this);
}

void WebShell::load_page()
{
    m_navigation.expect_page_load();
    webkit_web_view_load_uri(m_view, page_entry_url().c_str());
}

void WebShell::run()
{
    if (m_window)
        gtk_main();
}

bool WebShell::showing_page() const
{
    const char* uri = m_view ? webkit_web_view_get_uri(m_view) : nullptr;
    return uri && is_page_url(uri);
}

// ---- automation ---------------------------------------------------------------

void WebShell::on_automation_started(WebKitWebContext*, WebKitAutomationSession* session, gpointer self)
{
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, std::string(config::product_name).c_str());
    webkit_application_info_set_version(info, config::version_parts.major, config::version_parts.minor,
                                        config::version_parts.patch);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(on_automation_create_web_view), self);
}

WebKitWebView* WebShell::on_automation_create_web_view(WebKitAutomationSession*, gpointer self)
{
    // One process shows one window: the session drives the window we have.
    return static_cast<WebShell*>(self)->m_view;
}

// Comes when a script or the automation session closes the view. The page is not asked again, and
// the destroy is queued because this runs inside the view's own signal.
void WebShell::on_view_close(WebKitWebView*, gpointer self) { static_cast<WebShell*>(self)->destroy_window_later(); }

// ---- window life --------------------------------------------------------------

gboolean WebShell::on_delete_event(GtkWidget*, GdkEvent*, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    const std::chrono::microseconds pending_for(g_get_monotonic_time() - self->m_close_requested_at);
    switch (close_action(self->m_page_loaded && self->showing_page(), self->m_close_pending, pending_for)) {
    case CloseAction::close_now:
        return FALSE;
    case CloseAction::ask_page:
        self->request_close();
        return TRUE;
    case CloseAction::wait_for_answer:
        return TRUE;
    }
    return TRUE;
}

void WebShell::request_close()
{
    if (m_close_pending)
        return;
    m_close_pending = true;
    m_close_requested_at = g_get_monotonic_time();
    const char* body = "return await window.__tessaryShell.closeRequested();";
    webkit_web_view_call_async_javascript_function(
        m_view, body, -1, nullptr, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* self = static_cast<WebShell*>(data);
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_call_async_javascript_function_finish(WEBKIT_WEB_VIEW(source), result,
                                                                                    &error);
            GErrorPtr owned_error(error);
            bool vetoed = value && jsc_value_is_boolean(value) && jsc_value_to_boolean(value);
            if (value)
                g_object_unref(value);
            self->m_close_pending = false;
            // No shell module, a throwing handler or no veto: the window goes.
            if (!vetoed)
                self->destroy_window_later();
        },
        this);
}

void WebShell::destroy_window_later()
{
    g_idle_add(
        [](gpointer data) -> gboolean {
            auto* self = static_cast<WebShell*>(data);
            if (self->m_window)
                gtk_widget_destroy(self->m_window);
            return G_SOURCE_REMOVE;
        },
        this);
}

void WebShell::on_destroy(GtkWidget*, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    self->m_events->detach();
    self->m_window = nullptr;
    self->m_view = nullptr;
    gtk_main_quit();
}

void WebShell::on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    self->m_page_loaded = false;
    self->m_close_pending = false;
    // A dead view would stay frozen on its last frame. Load the page again: it
    // reopens the current document and takes back the unsaved text the host
    // keeps as a draft. A view that keeps dying right away is not restarted
    // for ever: the window then says so, in words, and offers the way on.
    if (!self->m_restarts.may_restart(g_get_monotonic_time())) {
        std::fprintf(stderr, "Tessary: the view ended again (reason %d); not restarting it\n",
                     static_cast<int>(reason));
        self->show_view_ended_notice();
        return;
    }
    std::fprintf(stderr, "Tessary: the view ended (reason %d); loading it again\n", static_cast<int>(reason));
    g_timeout_add(
        100,
        +[](gpointer shell) -> gboolean {
            static_cast<WebShell*>(shell)->load_page();
            return G_SOURCE_REMOVE;
        },
        self);
}

// The view leaves the window (kept, so Reopen can put it back) and a plain
// GTK notice takes its place: nothing of it depends on the web process.
void WebShell::show_view_ended_notice()
{
    if (m_notice || !m_window || !m_view)
        return;
    std::vector<std::string_view> names;
    for (const gchar* const* name = g_get_language_names(); name && *name; ++name)
        names.emplace_back(*name);
    const ViewEndedNotice notice = view_ended_notice(web_languages(names));

    g_object_ref(m_view);
    gtk_container_remove(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));

    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 16);
    gtk_widget_set_halign(box, GTK_ALIGN_CENTER);
    gtk_widget_set_valign(box, GTK_ALIGN_CENTER);
    gtk_container_set_border_width(GTK_CONTAINER(box), 24);
    GtkWidget* heading = gtk_label_new(nullptr);
    GCharPtr markup(g_markup_printf_escaped("<span size='large' weight='bold'>%s</span>", notice.heading.c_str()));
    gtk_label_set_markup(GTK_LABEL(heading), markup.get());
    GtkWidget* message = gtk_label_new(notice.message.c_str());
    gtk_label_set_line_wrap(GTK_LABEL(message), TRUE);
    gtk_label_set_max_width_chars(GTK_LABEL(message), 60);
    gtk_label_set_justify(GTK_LABEL(message), GTK_JUSTIFY_CENTER);
    GtkWidget* buttons = gtk_button_box_new(GTK_ORIENTATION_HORIZONTAL);
    gtk_button_box_set_layout(GTK_BUTTON_BOX(buttons), GTK_BUTTONBOX_CENTER);
    gtk_box_set_spacing(GTK_BOX(buttons), 12);
    GtkWidget* quit = gtk_button_new_with_label(notice.quit.c_str());
    GtkWidget* reopen = gtk_button_new_with_label(notice.reopen.c_str());
    gtk_container_add(GTK_CONTAINER(buttons), quit);
    gtk_container_add(GTK_CONTAINER(buttons), reopen);
    gtk_box_pack_start(GTK_BOX(box), heading, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), message, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), buttons, FALSE, FALSE, 0);
    g_signal_connect(reopen, "clicked",
                     G_CALLBACK(+[](GtkButton*, gpointer shell) { static_cast<WebShell*>(shell)->reopen_view(); }),
                     this);
    g_signal_connect(
        quit, "clicked",
        G_CALLBACK(+[](GtkButton*, gpointer shell) { static_cast<WebShell*>(shell)->destroy_window_later(); }), this);

    gtk_container_add(GTK_CONTAINER(m_window), box);
    gtk_widget_show_all(box);
    gtk_widget_set_can_default(reopen, TRUE);
    gtk_widget_grab_default(reopen);
    gtk_widget_grab_focus(reopen);
    gtk_window_set_title(GTK_WINDOW(m_window), notice.window_title.c_str());
    m_notice = box;
}

void WebShell::reopen_view()
{
    if (!m_notice || !m_window)
        return;
    gtk_widget_destroy(m_notice);
    m_notice = nullptr;
    gtk_container_add(GTK_CONTAINER(m_window), GTK_WIDGET(m_view));
    g_object_unref(m_view);  // the window holds it again
    gtk_window_set_title(GTK_WINDOW(m_window), std::string(config::main_window.title).c_str());
    gtk_widget_grab_focus(GTK_WIDGET(m_view));
    m_restarts.reset();
    load_page();
}

// Ctrl+Q belongs to the page while it runs; with the notice up nothing else
// would answer it.
gboolean WebShell::on_key_press(GtkWidget*, GdkEventKey* event, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    if (!self->m_notice)
        return FALSE;
    const guint modifiers = event->state & static_cast<guint>(gtk_accelerator_get_default_mod_mask());
    const bool control = modifiers == static_cast<guint>(GDK_CONTROL_MASK);
    if (control && gdk_keyval_to_lower(event->keyval) == GDK_KEY_q) {
        self->destroy_window_later();
        return TRUE;
    }
    return FALSE;
}

void WebShell::on_load_changed(WebKitWebView*, WebKitLoadEvent event, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    if (event == WEBKIT_LOAD_STARTED)
        self->m_page_loaded = false;
    if (event == WEBKIT_LOAD_FINISHED)
        self->m_page_loaded = self->showing_page();
}

// ---- navigation ---------------------------------------------------------------

gboolean WebShell::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                    gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION)
        return FALSE;
    auto* navigation = WEBKIT_NAVIGATION_POLICY_DECISION(decision);
    WebKitURIRequest* request = webkit_navigation_action_get_request(
        webkit_navigation_policy_decision_get_navigation_action(navigation));
    const char* uri = webkit_uri_request_get_uri(request);
    // The view loads our page once and never leaves it: links, forms,
    // location changes, frames (of any URL, our own included), new windows
    // and dropped files all stay out. Links meant for the browser are sent
    // there by the page's link opener before they get here.
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && uri && self->m_navigation.allow(uri)) {
        webkit_policy_decision_use(decision);
    } else {
        webkit_policy_decision_ignore(decision);
    }
    return TRUE;
}

// ---- title, size, focus -------------------------------------------------------

void WebShell::on_title_changed(GObject*, GParamSpec*, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    // The dead view still clears its title; the notice's stays.
    if (self->m_notice)
        return;
    const char* title = webkit_web_view_get_title(self->m_view);
    gtk_window_set_title(GTK_WINDOW(self->m_window),
                         title && *title ? title : std::string(config::main_window.title).c_str());
}

// The factor between GTK's logical pixels and device pixels; 1 when there is no window.
int WebShell::scale_factor() const { return m_window ? gtk_widget_get_scale_factor(m_window) : 1; }

Json WebShell::inner_size() const
{
    int scale = scale_factor();
    return Json{{"width", gtk_widget_get_allocated_width(GTK_WIDGET(m_view)) * scale},
                {"height", gtk_widget_get_allocated_height(GTK_WIDGET(m_view)) * scale}};
}

GdkMonitor* WebShell::monitor() const
{
    GdkWindow* window = m_window ? gtk_widget_get_window(m_window) : nullptr;
    if (window)
        return gdk_display_get_monitor_at_window(gdk_window_get_display(window), window);
    // Not shown yet: the monitor it will most likely appear on.
    GdkDisplay* display = gdk_display_get_default();
    if (!display)
        return nullptr;
    GdkMonitor* primary = gdk_display_get_primary_monitor(display);
    return primary ? primary : gdk_display_get_monitor(display, 0);
}

Json WebShell::current_monitor() const
{
    GdkWindow* window = m_window ? gtk_widget_get_window(m_window) : nullptr;
    GdkMonitor* found = window ? monitor() : nullptr;
    if (!found)
        return nullptr;
    GdkRectangle geometry;
    gdk_monitor_get_geometry(found, &geometry);
    GdkRectangle work_area;
    gdk_monitor_get_workarea(found, &work_area);
    int scale = gdk_monitor_get_scale_factor(found);
    return Json{{"width", geometry.width * scale},
                {"height", geometry.height * scale},
                {"work_area", Json{{"width", work_area.width * scale}, {"height", work_area.height * scale}}}};
}

void WebShell::on_size_allocate(GtkWidget*, GdkRectangle* allocation, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    if (allocation->width == self->m_reported_width && allocation->height == self->m_reported_height)
        return;
    self->m_reported_width = allocation->width;
    self->m_reported_height = allocation->height;
    int scale = self->scale_factor();
    self->m_events->post(resized_event,
                         Json{{"width", allocation->width * scale}, {"height", allocation->height * scale}});
}

gboolean WebShell::on_focus_in(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<WebShell*>(data)->m_events->post(focus_event, true);
    return FALSE;
}

gboolean WebShell::on_focus_out(GtkWidget*, GdkEvent*, gpointer data)
{
    static_cast<WebShell*>(data)->m_events->post(focus_event, false);
    return FALSE;
}

// ---- drops --------------------------------------------------------------------

// WebKit fetches the dragged data while the pointer moves, before the drop,
// and does not fetch it again on "drag-drop"; so the paths are kept from the
// motion phase, and a drop sends what was kept (or what arrives after it).
namespace {

Json paths_of(GtkSelectionData* selection)
{
    Json paths = Json::array();
    if (gchar** uris = gtk_selection_data_get_uris(selection)) {
        for (gchar** uri = uris; *uri; ++uri) {
            GCharPtr path(g_filename_from_uri(*uri, nullptr, nullptr));
            if (path)
                paths.push_back(core::path_bytes_to_text(path.get()));
        }
        g_strfreev(uris);
    }
    return paths;
}

}  // namespace

void WebShell::track_drag(GdkDragContext* context)
{
    if (context == m_drag_context)
        return;
    m_drag_context = context;
    m_drag_paths = Json::array();
    m_dropping = false;
}

void WebShell::send_drop()
{
    m_dropping = false;
    if (!m_drag_paths.empty())
        m_events->post(drag_drop_event, Json{{"type", "drop"}, {"paths", m_drag_paths}});
    m_drag_paths = Json::array();
    m_drag_context = nullptr;
}

gboolean WebShell::on_drag_drop(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    self->track_drag(context);
    if (self->m_drag_paths.empty()) {
        self->m_dropping = true;  // the data is still on its way
    } else {
        self->send_drop();
    }
    return FALSE;
}

void WebShell::on_drag_data_received(GtkWidget*, GdkDragContext* context, gint, gint, GtkSelectionData* selection,
                                     guint, guint, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    self->track_drag(context);
    Json paths = paths_of(selection);
    if (paths.empty())
        return;  // another target of the same drag
    self->m_drag_paths = std::move(paths);
    if (self->m_dropping)
        self->send_drop();
}

gboolean WebShell::on_drag_motion(GtkWidget*, GdkDragContext* context, gint, gint, guint, gpointer data)
{
    auto* self = static_cast<WebShell*>(data);
    self->track_drag(context);
    self->m_events->post(drag_drop_event, Json{{"type", "over"}, {"paths", self->m_drag_paths}});
    return FALSE;
}

void WebShell::on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer data)
{
    // GTK sends "drag-leave" right before "drag-drop" too, so the kept paths
    // stay until the next drag starts.
    auto* self = static_cast<WebShell*>(data);
    self->m_events->post(drag_drop_event, Json{{"type", "leave"}, {"paths", Json::array()}});
}

// ---- shell operations -----------------------------------------------------------

void WebShell::run(std::string_view operation, const Json& args, std::function<void(BridgeAnswer)> done)
{
    GtkWindow* window = GTK_WINDOW(m_window);
    if (operation == "window.set_size") {
        LogicalSize work_area;
        if (GdkMonitor* found = monitor()) {
            GdkRectangle area;
            gdk_monitor_get_workarea(found, &area);
            work_area = {area.width, area.height};
        }
        auto size = bounded_window_size(args["width"].get<double>(), args["height"].get<double>(), work_area,
                                        scale_factor(),
                                        {config::main_window.min_width, config::main_window.min_height});
        gtk_window_resize(window, size.width, size.height);
        done(success(nullptr));
    } else if (operation == "window.inner_size" || operation == "webview.size") {
        done(success(inner_size()));
    } else if (operation == "window.outer_size") {
        int width = 0, height = 0;
        gtk_window_get_size(window, &width, &height);
        done(success(Json{{"width", width * scale_factor()}, {"height", height * scale_factor()}}));
    } else if (operation == "window.current_monitor") {
        done(success(current_monitor()));
    } else if (operation == "window.scale_factor") {
        done(success(scale_factor()));
    } else if (operation == "window.title") {
        done(success(gtk_window_get_title(window) ? gtk_window_get_title(window) : ""));
    } else if (operation == "window.is_focused") {
        done(success(static_cast<bool>(gtk_window_is_active(window))));
    } else if (operation == "window.is_maximized") {
        done(success(static_cast<bool>(gtk_window_is_maximized(window))));
    } else if (operation == "window.is_decorated") {
        done(success(static_cast<bool>(gtk_window_get_decorated(window))));
    } else if (operation == "window.is_resizable") {
        done(success(static_cast<bool>(gtk_window_get_resizable(window))));
    } else if (operation == "window.is_visible") {
        done(success(static_cast<bool>(gtk_widget_get_visible(m_window))));
    } else if (operation == "window.close") {
        done(success(nullptr));
        gtk_window_close(window);  // a close request like the title bar's
    } else if (operation == "window.destroy") {
        done(success(nullptr));
        destroy_window_later();
    } else if (operation == "webview.set_zoom") {
        webkit_web_view_set_zoom_level(m_view, args["factor"].get<double>());
        done(success(nullptr));
    } else if (operation == "webview.set_spell_checking") {
        // WebKit's checker (Enchant with the system's Hunspell dictionaries)
        // drops the names it has no dictionary for.
        std::vector<std::string> names;
        for (const auto& language : args["languages"])
            names.push_back(language.get<std::string>());
        std::vector<const gchar*> list;
        for (const auto& name : names)
            list.push_back(name.c_str());
        list.push_back(nullptr);
        webkit_web_context_set_spell_checking_languages(m_context.get(), list.data());
        webkit_web_context_set_spell_checking_enabled(m_context.get(), args["enabled"].get<bool>() ? TRUE : FALSE);
        done(success(nullptr));
    } else if (operation == "webview.print") {
        // The print dialog runs a loop of its own; it must not run inside the
        // bridge's request, which would then wait for the user.
        done(success(nullptr));
        g_idle_add_full(
            G_PRIORITY_DEFAULT_IDLE,
            [](gpointer self) -> gboolean {
                static_cast<WebShell*>(self)->print_page();
                return G_SOURCE_REMOVE;
            },
            this, nullptr);
    } else if (operation == "dialog.open") {
        open_file_dialog(args, std::move(done));
    } else if (operation == "dialog.save") {
        save_file_dialog(args, std::move(done));
    } else if (operation == "opener.open_url") {
        open_url(args["url"].get<std::string>(), std::move(done));
    } else if (operation == "app.name") {
        done(success(std::string(config::product_name)));
    } else if (operation == "app.version") {
        done(success(std::string(config::version)));
    } else if (operation == "app.identifier") {
        done(success(std::string(config::identifier)));
    } else {
        done(failure("shell operation " + std::string(operation) + " is not available"));
    }
}

// Under --automation, TESSARY_PRINT_TO_FILE names a PDF to print to without
// the dialog, so tests can check what a print gives; otherwise the platform's
// print dialog (its "Print to File" makes a PDF).
void WebShell::print_page()
{
    if (m_view == nullptr)
        return;
    // Printing goes on after this returns; the operation lets itself go when done.
    WebKitPrintOperation* operation = webkit_print_operation_new(m_view);
    g_signal_connect(operation, "finished",
                     G_CALLBACK(+[](WebKitPrintOperation* done, gpointer) { g_object_unref(done); }), nullptr);
    g_signal_connect(operation, "failed", G_CALLBACK(+[](WebKitPrintOperation*, GError* error, gpointer) {
                         g_warning("printing failed: %s", error ? error->message : "no reason given");
                     }),
                     nullptr);
    const char* output = m_automation ? g_getenv("TESSARY_PRINT_TO_FILE") : nullptr;
    if (output == nullptr || *output == '\0') {
        if (webkit_print_operation_run_dialog(operation, GTK_WINDOW(m_window))
            == WEBKIT_PRINT_OPERATION_RESPONSE_CANCEL)
            g_object_unref(operation);
        return;
    }
    GCharPtr uri(g_filename_to_uri(output, nullptr, nullptr));
    if (!uri) {
        g_object_unref(operation);
        return;
    }
    GObjectPtr<GtkPrintSettings> settings(gtk_print_settings_new());
    gtk_print_settings_set_printer(settings.get(), "Print to File");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_FILE_FORMAT, "pdf");
    gtk_print_settings_set(settings.get(), GTK_PRINT_SETTINGS_OUTPUT_URI, uri.get());
    webkit_print_operation_set_print_settings(operation, settings.get());
    webkit_print_operation_print(operation);
}

void WebShell::open_file_dialog(const Json& args, std::function<void(BridgeAnswer)> done)
{
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(nullptr, GTK_WINDOW(m_window),
                                                                GTK_FILE_CHOOSER_ACTION_OPEN, nullptr, nullptr);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), FALSE);
    run_file_dialog(chooser, args, std::move(done));
}

// The save dialog, starting in "folder" when given with "default_name"
// proposed. It asks before replacing a file unless "ask_overwrite" is false:
// the export asks in the page, in its own words and language.
void WebShell::save_file_dialog(const Json& args, std::function<void(BridgeAnswer)> done)
{
    auto text = [&args](const char* key) {
        auto it = args.find(key);
        return it != args.end() && it->is_string() ? it->get<std::string>() : std::string();
    };
    const std::string folder = text("folder");
    const std::string name = text("default_name");
    // Under automation a test may answer the dialog in its place: the path
    // to save to, "accept" for the proposed one, or an empty value for a
    // cancel. Never read otherwise.
    if (m_automation) {
        if (const char* answer = g_getenv("TESSARY_TEST_SAVE_DIALOG_ANSWER")) {
            if (std::string_view(answer) == "accept" && !name.empty()) {
                // Absolute, as the real dialog answers: with no folder given
                // it starts in the working folder.
                GCharPtr here(g_get_current_dir());
                GCharPtr proposed(
                    g_build_filename(folder.empty() ? here.get() : folder.c_str(), name.c_str(), nullptr));
                done(success(Json(std::string(proposed.get()))));
            } else {
                done(success(*answer ? Json(answer) : Json(nullptr)));
            }
            return;
        }
    }
    const std::string title = text("title");
    GtkFileChooserNative* chooser = gtk_file_chooser_native_new(
        title.empty() ? nullptr : title.c_str(), GTK_WINDOW(m_window), GTK_FILE_CHOOSER_ACTION_SAVE, nullptr, nullptr);
    auto ask = args.find("ask_overwrite");
    const bool ask_overwrite = ask == args.end() || !ask->is_boolean() || ask->get<bool>();
    gtk_file_chooser_set_do_overwrite_confirmation(GTK_FILE_CHOOSER(chooser), ask_overwrite ? TRUE : FALSE);
    if (!folder.empty())
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), folder.c_str());
    if (!name.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), name.c_str());
    run_file_dialog(chooser, args, std::move(done));
}

void WebShell::run_file_dialog(GtkFileChooserNative* chooser, const Json& args, std::function<void(BridgeAnswer)> done)
{
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), TRUE);
    if (auto filters = args.find("filters"); filters != args.end() && filters->is_array()) {
        for (const auto& entry : *filters) {
            GtkFileFilter* filter = gtk_file_filter_new();
            gtk_file_filter_set_name(filter, entry["name"].get_ref<const std::string&>().c_str());
            for (const auto& extension : entry["extensions"])
                gtk_file_filter_add_pattern(filter, case_insensitive_glob(extension.get<std::string>()).c_str());
            gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);  // takes the floating ref
        }
    }
    auto* pending = new std::function<void(BridgeAnswer)>(std::move(done));
    g_object_set_data_full(G_OBJECT(chooser), "tessary-answer", pending,
                           [](gpointer data) { delete static_cast<std::function<void(BridgeAnswer)>*>(data); });
    g_signal_connect(chooser, "response", G_CALLBACK(+[](GtkNativeDialog* dialog, gint response, gpointer) {
                         auto* answer = static_cast<std::function<void(BridgeAnswer)>*>(
                             g_object_get_data(G_OBJECT(dialog), "tessary-answer"));
                         Json path = nullptr;
                         if (response == GTK_RESPONSE_ACCEPT) {
                             GCharPtr file(gtk_file_chooser_get_filename(GTK_FILE_CHOOSER(dialog)));
                             if (file)
                                 path = core::path_bytes_to_text(file.get());
                         }
                         (*answer)(success(std::move(path)));
                         g_object_unref(dialog);
                     }),
                     nullptr);
    gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
}

void WebShell::open_url(const std::string& url, std::function<void(BridgeAnswer)> done)
{
    auto* pending = new std::function<void(BridgeAnswer)>(std::move(done));
    g_app_info_launch_default_for_uri_async(
        url.c_str(), nullptr, nullptr,
        [](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::function<void(BridgeAnswer)>> answer(
                static_cast<std::function<void(BridgeAnswer)>*>(data));
            GError* error = nullptr;
            bool launched = g_app_info_launch_default_for_uri_finish(result, &error);
            GErrorPtr owned_error(error);
            (*answer)(launched ? success(nullptr) : failure(error ? error->message : "cannot open the URL"));
        },
        pending);
}

// ---- entry ----------------------------------------------------------------------

}  // namespace tessary::shell::gtk

namespace tessary::shell {

std::unique_ptr<Application> build_application(ApplicationSetup setup, std::string& error)
{
    bool automation = false;
    for (const auto& argument : setup.arguments)
        if (argument == "--automation")
            automation = true;
    auto shell = std::make_unique<gtk::WebShell>(std::move(setup), automation);
    if (!shell->build(error))
        return nullptr;
    return shell;
}

}  // namespace tessary::shell
