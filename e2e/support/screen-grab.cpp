// The launch benchmark's camera: grabs the whole X screen every few
// milliseconds and notes each grab that differs from the one before, by the
// wall-clock time it was taken (so programs compare against their own launch
// instants), whether anything is drawn on it (more than one colour) and
// whether the area below the top bar is (a page with text on it). It stops
// once the screen has stayed the same for <still ms> with that area drawn.
//
//   screen-grab <folder> <interval ms> <still ms> <max seconds>
//
// <folder>/changes: one line per change, "<ms since the epoch> <drawn 0|1>
// <inked 0|1>". The first <kept> changed frames are kept, half size in each
// direction, as <folder>/<index>.bgra (width/2 × height/2 × 4 bytes; the
// line of <folder>/size holds "width height" of those). Needs DISPLAY.
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XShm.h>
#include <sys/ipc.h>
#include <sys/shm.h>

#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <string>
#include <vector>
#include <unistd.h>

namespace {

volatile std::sig_atomic_t stop = 0;

double now_ms()
{
    timespec at {};
    clock_gettime(CLOCK_REALTIME, &at);
    return at.tv_sec * 1000.0 + at.tv_nsec / 1e6;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc != 5) {
        std::fprintf(stderr, "usage: screen-grab <folder> <interval ms> <still ms> <max seconds>\n");
        return 2;
    }
    std::string folder = argv[1];
    double interval = std::atof(argv[2]);
    double still = std::atof(argv[3]);
    double seconds = std::atof(argv[4]);
    constexpr int kept = 200;
    // below the app's tool bar (and the same band of the bare page)
    constexpr int top_bar = 60;
    std::signal(SIGTERM, [](int) { stop = 1; });
    Display* display = XOpenDisplay(nullptr);
    if (!display) {
        std::fprintf(stderr, "screen-grab: no display\n");
        return 1;
    }
    int screen = DefaultScreen(display);
    Window root = RootWindow(display, screen);
    int width = DisplayWidth(display, screen);
    int height = DisplayHeight(display, screen);
    XShmSegmentInfo shm {};
    XImage* image = XShmCreateImage(display, DefaultVisual(display, screen), DefaultDepth(display, screen), ZPixmap,
                                    nullptr, &shm, width, height);
    shm.shmid = shmget(IPC_PRIVATE, image->bytes_per_line * image->height, IPC_CREAT | 0600);
    shm.shmaddr = image->data = static_cast<char*>(shmat(shm.shmid, nullptr, 0));
    shm.readOnly = False;
    XShmAttach(display, &shm);
    XSync(display, False);
    shmctl(shm.shmid, IPC_RMID, nullptr);
    if (FILE* size = std::fopen((folder + "/size").c_str(), "w")) {
        std::fprintf(size, "%d %d\n", width / 2, height / 2);
        std::fclose(size);
    }
    FILE* changes = std::fopen((folder + "/changes").c_str(), "w");
    if (!changes)
        return 1;
    std::size_t bytes = static_cast<std::size_t>(image->bytes_per_line) * image->height;
    auto pixel = [&](int x, int y) {
        std::uint32_t value;
        std::memcpy(&value, image->data + static_cast<std::size_t>(y) * image->bytes_per_line + x * 4, 4);
        return value & 0xffffffu;
    };
    // More than one colour in the rows from `from` down, sampled.
    auto drawn_below = [&](int from) {
        if (from >= height)
            return false;
        std::uint32_t first = pixel(0, from);
        long differing = 0;
        for (int y = from; y < height; y += 2)
            for (int x = 0; x < width; x += 2)
                differing += pixel(x, y) != first;
        return differing > 20;
    };
    std::vector<char> last;
    std::vector<std::uint32_t> half(static_cast<std::size_t>(width / 2) * (height / 2));
    int index = 0;
    double last_change = 0;
    bool inked = false;
    double end = now_ms() + seconds * 1000.0;
    while (!stop && now_ms() < end) {
        double started = now_ms();
        XShmGetImage(display, root, image, 0, 0, AllPlanes);
        if (last.size() != bytes || std::memcmp(last.data(), image->data, bytes) != 0) {
            last.assign(image->data, image->data + bytes);
            last_change = started;
            inked = drawn_below(top_bar);
            std::fprintf(changes, "%.1f %d %d\n", started, drawn_below(0) ? 1 : 0, inked ? 1 : 0);
            std::fflush(changes);
            if (index < kept) {
                for (int y = 0; y < height / 2; ++y)
                    for (int x = 0; x < width / 2; ++x)
                        half[static_cast<std::size_t>(y) * (width / 2) + x] = pixel(x * 2, y * 2);
                char name[32];
                std::snprintf(name, sizeof name, "/%d.bgra", index);
                if (FILE* out = std::fopen((folder + name).c_str(), "wb")) {
                    std::fwrite(half.data(), 4, half.size(), out);
                    std::fclose(out);
                }
            }
            ++index;
        } else if (inked && started - last_change >= still) {
            break;
        }
        double spent = now_ms() - started;
        if (spent < interval)
            usleep(static_cast<useconds_t>((interval - spent) * 1000));
    }
    std::fclose(changes);
    XShmDetach(display, &shm);
    shmdt(shm.shmaddr);
    XCloseDisplay(display);
    return 0;
}
