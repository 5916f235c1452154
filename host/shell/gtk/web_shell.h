// Private to the GTK backend: the one window, its webview and what they
// serve. Split over web_shell.cpp (assembly, window services, events) and
// schemes.cpp (app:// and asset:// responses).
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>

#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include "bridge.h"
#include "gobject_ptr.h"
#include "page_urls.h"
#include "shell.h"
#include "view_ended.h"

namespace tessary::shell::gtk {

// Where emitted events go. Shared with every EmitFn handed out, so a watcher
// thread that outlives the window drops its events instead of touching a
// freed view.
class EventChannel : public std::enable_shared_from_this<EventChannel> {
public:
    void attach(WebKitWebView* view);
    void detach();
    // Queues delivery on the main loop; any thread.
    void post(std::string event, nlohmann::json payload);
    // Delivers now; main thread only.
    void deliver(const std::string& event, const std::string& payload_json);

private:
    std::mutex m_mutex;
    WebKitWebView* m_view = nullptr;  // main thread reads it; attach/detach on main thread
    std::atomic<bool> m_open{false};
};

class WebShell final : public Application, public ShellOperations {
public:
    WebShell(ApplicationSetup setup, bool automation);
    ~WebShell() override;

    bool build(std::string& error);
    void run() override;
    core::EmitFn emitter() override;

    void run(std::string_view operation, const Json& args, std::function<void(BridgeAnswer)> done) override;

    // Scheme handlers (schemes.cpp).
    void serve_page(WebKitURISchemeRequest* request);
    void serve_asset(WebKitURISchemeRequest* request);

private:
    void set_preferred_languages();
    void create_window();
    void load_page();
    void connect_signals();
    void answer_bridge(WebKitURISchemeRequest* request);
    [[nodiscard]] bool showing_page() const;

    // Signal handlers.
    static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self);
    static void on_destroy(GtkWidget*, gpointer self);
    static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision*, WebKitPolicyDecisionType, gpointer self);
    static void on_load_changed(WebKitWebView*, WebKitLoadEvent, gpointer self);
    static void on_title_changed(GObject*, GParamSpec*, gpointer self);
    static void on_size_allocate(GtkWidget*, GdkRectangle*, gpointer self);
    static gboolean on_focus_in(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_focus_out(GtkWidget*, GdkEvent*, gpointer self);
    static gboolean on_drag_drop(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
    static void on_drag_data_received(GtkWidget*, GdkDragContext*, gint, gint, GtkSelectionData*, guint, guint,
                                      gpointer self);
    static gboolean on_drag_motion(GtkWidget*, GdkDragContext*, gint, gint, guint, gpointer self);
    static void on_drag_leave(GtkWidget*, GdkDragContext*, guint, gpointer self);
    static void on_web_process_terminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer self);
    static void on_view_close(WebKitWebView*, gpointer self);
    static gboolean on_key_press(GtkWidget*, GdkEventKey*, gpointer self);
    static void on_automation_started(WebKitWebContext*, WebKitAutomationSession*, gpointer self);
    static WebKitWebView* on_automation_create_web_view(WebKitAutomationSession*, gpointer self);

    void request_close();
    void show_view_ended_notice();
    void reopen_view();
    void track_drag(GdkDragContext* context);
    void send_drop();
    void destroy_window_later();
    [[nodiscard]] int scale_factor() const;
    [[nodiscard]] Json inner_size() const;
    [[nodiscard]] GdkMonitor* monitor() const;
    Json current_monitor() const;
    void open_file_dialog(const Json& args, std::function<void(BridgeAnswer)> done);
    void save_file_dialog(const Json& args, std::function<void(BridgeAnswer)> done);
    void run_file_dialog(GtkFileChooserNative* chooser, const Json& args, std::function<void(BridgeAnswer)> done);
    void open_url(const std::string& url, std::function<void(BridgeAnswer)> done);
    void print_page();

    ApplicationSetup m_setup;
    bool m_automation;
    std::shared_ptr<EventChannel> m_events = std::make_shared<EventChannel>();
    std::unique_ptr<Bridge> m_bridge;

    GObjectPtr<WebKitWebContext> m_context;
    GtkWidget* m_window = nullptr;  // owned by GTK (toplevel)
    WebKitWebView* m_view = nullptr;  // child of m_window
    bool m_page_loaded = false;
    NavigationGate m_navigation;
    bool m_close_pending = false;
    ViewRestarts m_restarts;
    GtkWidget* m_notice = nullptr;  // shown in the view's place once it is not restarted
    gint64 m_close_requested_at = 0;  // monotonic microseconds
    bool m_dropping = false;  // dropped, data not yet received
    GdkDragContext* m_drag_context = nullptr;  // identity only, never dereferenced
    Json m_drag_paths = Json::array();
    int m_reported_width = -1;
    int m_reported_height = -1;
};

}  // namespace tessary::shell::gtk
