// Host command costs against the bare system calls they wrap, as ratios
// within one run (the machine is shared, so absolute times drift), and the
// watcher's latency from a write to the emitted event.
//
//   cmake --build build --target host_commands_bench && build/host_commands_bench [folder]
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "commands.h"
#include "dir_listing.h"
#include "document_file.h"
#include "file_watcher.h"
#include "history_store.h"

using namespace tessary::core;
using Clock = std::chrono::steady_clock;

namespace {

// Runs the work exactly once, so callers repeat it and take a median. The steady clock never jumps
// backwards, so adjusting the system time cannot distort a span.
double milliseconds_of(const std::function<void()>& work)
{
    auto start = Clock::now();
    work();
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

// Median of `rounds` runs, alternating with the other side by the caller.
double median(std::vector<double> values)
{
    // The vector is a copy, so sorting leaves the caller's samples in the order they were
    // measured.
    std::sort(values.begin(), values.end());
    // With 7 values this is index 3, the true middle; with 300 it is index 150, the upper of the
    // two middle ones. The input must not be empty.
    return values[values.size() / 2];
}

// Nearest-rank percentile: the fraction is scaled to the last index and rounded. For 300 values
// and 0.95, 0.95 * 299 + 0.5 = 284.55, so index 284 is returned. The input must not be empty, and
// the fraction must lie between 0 and 1.
double percentile(std::vector<double> values, double fraction)
{
    std::sort(values.begin(), values.end());
    size_t at = static_cast<size_t>(fraction * static_cast<double>(values.size() - 1) + 0.5);
    return values[at];
}

// Unlike assert, this stays active in release builds, so calls with side effects can stand inside
// the condition.
void must(bool condition, const char* what)
{
    if (!condition) {
        std::fprintf(stderr, "benchmark setup failed: %s\n", what);
        std::exit(1);
    }
}

std::string plain_read(const std::string& path)
{
    int fd = ::open(path.c_str(), O_RDONLY);
    struct stat info {};
    ::fstat(fd, &info);
    // Sized once from fstat, so the loop never reallocates and the baseline holds little beyond
    // the system calls.
    std::string bytes(static_cast<size_t>(info.st_size), '\0');
    size_t done = 0;
    // One read may return fewer bytes than asked for, so the loop continues from where the last
    // one stopped.
    while (done < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    ::close(fd);
    return bytes;
}

// Overwrites the file in place. With sync set, fsync runs before the close, so the time includes
// waiting for the storage and not just the copy into the page cache.
void plain_write(const std::string& path, const std::string& bytes, bool sync)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    size_t done = 0;
    // Empty input skips the loop and still leaves an empty file, which is how the 10,000-entry
    // folder is filled.
    while (done < bytes.size()) {
        ssize_t put = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (put <= 0)
            break;
        done += static_cast<size_t>(put);
    }
    if (sync)
        ::fsync(fd);
    ::close(fd);
}

size_t bare_scan(const std::string& folder)
{
    // The comparison adds 1 for a name without a leading dot and 0 otherwise, so "." and ".." are
    // not counted.
    size_t count = 0;
    DIR* directory = ::opendir(folder.c_str());
    while (dirent* record = ::readdir(directory))
        count += record->d_name[0] != '.';
    ::closedir(directory);
    return count;
}

}  // namespace

int main(int argc, char** argv)
{
    std::string base = argc > 1 ? argv[1] : std::filesystem::temp_directory_path().string();
    std::string root = base + "/tessary-bench-XXXXXX";
    must(::mkdtemp(root.data()) != nullptr, "temporary folder");
    const int rounds = 7;

    // ---- 50 MB document ----
    std::string document = root + "/big.md";
    std::string content;
    content.reserve(50u << 20);
    const std::string line = "Lorem ipsum dolor sit amet, \xE4\xB8\xAD\xE6\x96\x87 consectetur adipiscing elit.\n";
    while (content.size() + line.size() <= (50u << 20))
        content += line;
    plain_write(document, content, false);

    AppState state;
    CommandContext context{state, nullptr, {"bench"}};
    std::vector<double> read_plain, read_command, read_dispatch, write_plain, write_plain_sync, write_command;
    for (int round = 0; round < rounds; ++round) {
        read_plain.push_back(milliseconds_of([&] { must(plain_read(document).size() == content.size(), "read"); }));
        read_command.push_back(milliseconds_of([&] { must(read_document(document).ok(), "read_md"); }));
        read_dispatch.push_back(milliseconds_of([&] {
            must(dispatch("read_md", {{"path", document}}, context).status == DispatchStatus::ok, "dispatch read_md");
        }));
        write_plain.push_back(milliseconds_of([&] { plain_write(document, content, false); }));
        write_plain_sync.push_back(milliseconds_of([&] { plain_write(document, content, true); }));
        write_command.push_back(milliseconds_of([&] { must(write_document(document, content).ok(), "write_md"); }));
    }
    std::printf("50 MB document (%d rounds, medians)\n", rounds);
    std::printf("  plain read            %8.1f ms\n", median(read_plain));
    std::printf("  read_md               %8.1f ms   ratio %.2f (UTF-8 check included)\n", median(read_command),
                median(read_command) / median(read_plain));
    std::printf("  read_md via dispatch  %8.1f ms   ratio %.2f (plus the JSON value)\n", median(read_dispatch),
                median(read_dispatch) / median(read_plain));
    std::printf("  plain write           %8.1f ms\n", median(write_plain));
    std::printf("  plain write + fsync   %8.1f ms\n", median(write_plain_sync));
    std::printf("  write_md (safe save)  %8.1f ms   ratio %.2f to plain, %.2f to plain + fsync\n",
                median(write_command), median(write_command) / median(write_plain),
                median(write_command) / median(write_plain_sync));

    // ---- a save that keeps the replaced text in the history ----
    // The save's answer with and without `history`, each save replacing
    // different text, and the answer plus the version being on disk.
    {
        AppState keeping;
        keeping.attach_history(std::make_unique<HistoryStore>(root + "/history"));
        CommandContext keeping_context{keeping, nullptr, {"bench"}};
        std::string other = content;
        other[0] = 'X';
        std::vector<double> save_bare, save_keeping, save_kept;
        for (int round = 0; round < rounds; ++round) {
            const std::string& text = round % 2 ? content : other;
            Json args = {{"path", document}, {"content", text}};
            save_bare.push_back(milliseconds_of(
                [&] { must(dispatch("write_md", args, context).status == DispatchStatus::ok, "write_md"); }));
            args["content"] = round % 2 ? other : content;
            args["history"] = true;
            double answered = 0;
            save_kept.push_back(milliseconds_of([&] {
                answered = milliseconds_of([&] {
                    must(dispatch("write_md", args, keeping_context).status == DispatchStatus::ok, "write_md history");
                });
                keeping.history()->flush();
            }));
            save_keeping.push_back(answered);
        }
        std::printf("50 MB save keeping the replaced text (%d rounds, medians)\n", rounds);
        std::printf("  write_md                      %8.1f ms\n", median(save_bare));
        std::printf("  write_md, history: answer     %8.1f ms   ratio %.2f\n", median(save_keeping),
                    median(save_keeping) / median(save_bare));
        std::printf("  write_md, history: on disk    %8.1f ms   ratio %.2f\n", median(save_kept),
                    median(save_kept) / median(save_bare));
    }

    // ---- 10,000 entries ----
    std::string folder = root + "/many";
    std::filesystem::create_directory(folder);
    for (int i = 0; i < 10000; ++i) {
        std::string name = folder + "/entry-" + std::to_string(i);
        if (i % 10 == 0)
            std::filesystem::create_directory(name);
        else
            plain_write(name + (i % 2 ? ".md" : ".txt"), "", false);
    }
    std::vector<double> scan_bare, scan_command;
    size_t kept = 0;
    for (int round = 0; round < rounds; ++round) {
        scan_bare.push_back(milliseconds_of([&] { must(bare_scan(folder) == 10000, "scan"); }));
        scan_command.push_back(milliseconds_of([&] {
            auto listing = list_folder(folder);
            must(listing.ok(), "list_dir");
            kept = listing.value().at("entries").size();
        }));
    }
    std::printf("folder of 10,000 entries (%zu listed, %d rounds, medians)\n", kept, rounds);
    std::printf("  bare directory scan   %8.2f ms\n", median(scan_bare));
    std::printf("  list_dir              %8.2f ms   ratio %.2f (filter, lower-case keys, sort, JSON)\n",
                median(scan_command), median(scan_command) / median(scan_bare));

    // ---- watcher latency ----
    std::string watched = root + "/watched.md";
    plain_write(watched, "x", false);
    std::mutex mutex;
    std::condition_variable arrived;
    std::vector<Clock::time_point> stamps;
    EmitFn emit = [&](std::string_view, Json) {
        std::lock_guard lock(mutex);
        stamps.push_back(Clock::now());
        arrived.notify_all();
    };
    must(watch_document(watched, state, emit).ok(), "watch_file");
    const int samples = 300;
    std::vector<double> latencies;
    for (int i = 0; i < samples; ++i) {
        size_t before;
        {
            std::lock_guard lock(mutex);
            before = stamps.size();
        }
        auto start = Clock::now();
        ::chmod(watched.c_str(), i % 2 ? 0644 : 0600);  // exactly one record
        std::unique_lock lock(mutex);
        if (arrived.wait_for(lock, std::chrono::seconds(2), [&] { return stamps.size() > before; }))
            latencies.push_back(std::chrono::duration<double, std::micro>(stamps[before] - start).count());
    }
    state.replace_watcher(nullptr);
    std::printf("watcher: change to emitted event (%zu of %d samples)\n", latencies.size(), samples);
    if (!latencies.empty())
        std::printf("  median %8.1f us   p95 %8.1f us\n", median(latencies), percentile(latencies, 0.95));

    std::filesystem::remove_all(root);
    return 0;
}
