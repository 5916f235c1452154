// What the end-to-end tests need from X that WebDriver cannot do: ask a window
// to close the way a window manager does, and drag files onto it with a real
// GTK drag source and real pointer events.
//
//   workflow-x11 close <title substring>
//   workflow-x11 drag <x> <y> <path>...    (screen coordinates of the drop)
//   workflow-x11 keys <title substring> <keysym>...   (focuses the window, presses
//                the keys in order and lets go in reverse: "Control_L q" is Ctrl+Q)
//
// Built by e2e/workflow.test.js with: cc workflow-x11.c $(pkg-config --cflags --libs gtk+-3.0 x11 xtst)
#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <gdk/gdkx.h>
#include <gtk/gtk.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

static char* window_title(Display* display, Window window)
{
    Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    Atom net_name = XInternAtom(display, "_NET_WM_NAME", False);
    Atom type;
    int format;
    unsigned long count, after;
    unsigned char* value = NULL;
    if (XGetWindowProperty(display, window, net_name, 0, 1024, False, utf8, &type, &format, &count, &after, &value)
            == Success
        && value)
        return (char*)value;
    char* name = NULL;
    if (XFetchName(display, window, &name) && name)
        return name;
    return NULL;
}

static Window find_window(Display* display, Window root, const char* needle)
{
    Window parent, *children = NULL;
    unsigned int count = 0;
    if (!XQueryTree(display, root, &root, &parent, &children, &count))
        return 0;
    Window found = 0;
    for (unsigned int i = 0; i < count && !found; ++i) {
        char* title = window_title(display, children[i]);
        if (title && strstr(title, needle))
            found = children[i];
        if (title)
            XFree(title);
        if (!found)
            found = find_window(display, children[i], needle);
    }
    if (children)
        XFree(children);
    return found;
}

static int close_window(const char* needle)
{
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    Window window = find_window(display, DefaultRootWindow(display), needle);
    if (!window) {
        fprintf(stderr, "no window titled like %s\n", needle);
        return 3;
    }
    XEvent event = {0};
    event.xclient.type = ClientMessage;
    event.xclient.window = window;
    event.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = (long)XInternAtom(display, "WM_DELETE_WINDOW", False);
    event.xclient.data.l[1] = CurrentTime;
    XSendEvent(display, window, False, NoEventMask, &event);
    XFlush(display);
    XCloseDisplay(display);
    return 0;
}

static int press_keys(const char* needle, int count, char** names)
{
    Display* display = XOpenDisplay(NULL);
    if (!display)
        return 2;
    Window window = find_window(display, DefaultRootWindow(display), needle);
    if (!window) {
        fprintf(stderr, "no window titled like %s\n", needle);
        return 3;
    }
    // No window manager under Xvfb: give the window the focus ourselves.
    XRaiseWindow(display, window);
    XSetInputFocus(display, window, RevertToParent, CurrentTime);
    XSync(display, False);
    KeyCode codes[16];
    if (count > 16)
        count = 16;
    for (int i = 0; i < count; ++i) {
        KeySym symbol = XStringToKeysym(names[i]);
        codes[i] = symbol == NoSymbol ? 0 : XKeysymToKeycode(display, symbol);
        if (!codes[i]) {
            fprintf(stderr, "no key for %s\n", names[i]);
            return 4;
        }
    }
    for (int i = 0; i < count; ++i)
        XTestFakeKeyEvent(display, codes[i], True, CurrentTime);
    for (int i = count - 1; i >= 0; --i)
        XTestFakeKeyEvent(display, codes[i], False, CurrentTime);
    XSync(display, False);
    XCloseDisplay(display);
    return 0;
}

// State shared by the timer and the drag signals. It lives on the stack of drag_files, which stays
// in gtk_main while they run.
typedef struct {
    GtkWidget* source;
    char** uris;
    int x, y;
    int step;
    int done;
} Drag;

static void on_drag_data_get(GtkWidget* widget, GdkDragContext* context, GtkSelectionData* data, guint info, guint time,
                             gpointer user)
{
    (void)widget;
    (void)context;
    (void)info;
    (void)time;
    gtk_selection_data_set_uris(data, ((Drag*)user)->uris);
}

static gboolean on_drag_failed(GtkWidget* widget, GdkDragContext* context, GtkDragResult result, gpointer user)
{
    (void)widget;
    (void)context;
    (void)user;
    fprintf(stderr, "the drag failed (GtkDragResult %d)\n", (int)result);
    return FALSE;
}

static void on_drag_end(GtkWidget* widget, GdkDragContext* context, gpointer user)
{
    (void)widget;
    (void)context;
    if (((Drag*)user)->done == 0)
        ((Drag*)user)->done = 1;
    gtk_main_quit();
}

// One pointer step per tick, so both GTK and the target see motion events.
static gboolean drive_pointer(gpointer user)
{
    Drag* drag = user;
    Display* display = GDK_DISPLAY_XDISPLAY(gdk_display_get_default());
    int start_x = 20, start_y = 20;
    const int moves = 30;
    if (drag->step == 0) {
        XTestFakeMotionEvent(display, -1, start_x, start_y, CurrentTime);
    } else if (drag->step == 1) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
    } else if (drag->step < 2 + moves) {
        int i = drag->step - 1;
        XTestFakeMotionEvent(display, -1, start_x + (drag->x - start_x) * i / moves,
                             start_y + (drag->y - start_y) * i / moves, CurrentTime);
    } else if (drag->step < 2 + moves + 10) {
        // Hover at the target until the drop site has answered the motion.
        XTestFakeMotionEvent(display, -1, drag->x + (drag->step % 2), drag->y, CurrentTime);
    } else {
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
        return G_SOURCE_REMOVE;
    }
    XFlush(display);
    drag->step++;
    return G_SOURCE_CONTINUE;
}

static gboolean give_up(gpointer user)
{
    (void)user;
    fprintf(stderr, "the drag did not finish\n");
    gtk_main_quit();
    return G_SOURCE_REMOVE;
}

static int drag_files(int x, int y, int count, char** paths)
{
    Drag drag = {0};
    drag.x = x;
    drag.y = y;
    drag.uris = calloc((size_t)count + 1, sizeof(char*));
    for (int i = 0; i < count; ++i)
        drag.uris[i] = g_filename_to_uri(paths[i], NULL, NULL);

    GtkWidget* window = gtk_window_new(GTK_WINDOW_POPUP);
    gtk_window_move(GTK_WINDOW(window), 0, 0);
    gtk_window_set_default_size(GTK_WINDOW(window), 60, 60);
    drag.source = gtk_event_box_new();
    gtk_container_add(GTK_CONTAINER(window), drag.source);
    GtkTargetEntry target = {"text/uri-list", 0, 0};
    gtk_drag_source_set(drag.source, GDK_BUTTON1_MASK, &target, 1, GDK_ACTION_COPY | GDK_ACTION_MOVE | GDK_ACTION_LINK);
    g_signal_connect(drag.source, "drag-data-get", G_CALLBACK(on_drag_data_get), &drag);
    g_signal_connect(drag.source, "drag-end", G_CALLBACK(on_drag_end), &drag);
    g_signal_connect(drag.source, "drag-failed", G_CALLBACK(on_drag_failed), &drag);
    gtk_widget_show_all(window);

    g_timeout_add(30, drive_pointer, &drag);
    g_timeout_add_seconds(15, give_up, NULL);
    gtk_main();
    return drag.done ? 0 : 4;
}

int main(int argc, char** argv)
{
    if (argc >= 3 && strcmp(argv[1], "close") == 0)
        return close_window(argv[2]);
    if (argc >= 4 && strcmp(argv[1], "keys") == 0)
        return press_keys(argv[2], argc - 3, argv + 3);
    if (argc >= 5 && strcmp(argv[1], "drag") == 0) {
        gtk_init(&argc, &argv);
        return drag_files(atoi(argv[2]), atoi(argv[3]), argc - 4, argv + 4);
    }
    fprintf(stderr, "usage: workflow-x11 close <title> | drag <x> <y> <path>... | keys <title> <keysym>...\n");
    return 1;
}
