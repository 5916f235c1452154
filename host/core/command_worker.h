// Host commands off the window's thread: the window never waits on a disk.
#pragma once

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "commands.h"

namespace tessary::core {

// CommandWorker
//
// Runs host commands on one background thread, one at a time, in the order
// they were submitted: two writes to one file land in the order the page sent
// them, and a command that reads the state (`get_initial_path`) sees every
// `watch_file` sent before it. `done` is called on the worker thread; the
// caller moves the answer back to its own thread.
class CommandWorker {
public:
    using Done = std::function<void(DispatchResult)>;
    // Called on the worker thread just before each command runs (a test hook
    // that slows chosen commands down, as a slow disk would).
    using BeforeRun = std::function<void(std::string_view name)>;

    explicit CommandWorker(CommandContext context, BeforeRun before_run = nullptr);
    // Runs what is queued, then stops the thread.
    ~CommandWorker();
    CommandWorker(const CommandWorker&) = delete;
    CommandWorker& operator=(const CommandWorker&) = delete;

    // Queues `name` with `args`; returns at once. `emit` replaces the
    // context's emitter for this command when set.
    void submit(std::string name, Json args, EmitFn emit, Done done);

private:
    struct Job {
        std::string name;
        Json args;
        EmitFn emit;
        Done done;
    };
    void loop();

    CommandContext m_context;
    BeforeRun m_before_run;
    std::mutex m_mutex;
    std::condition_variable m_wake;
    std::deque<Job> m_jobs;
    bool m_stopping = false;
    std::thread m_thread;  // last: starts once everything above exists
};

// parse_command_delays()
//
// The test hook's setting "name=milliseconds,name=milliseconds" as a BeforeRun
// that sleeps that long before each named command; a malformed entry is
// skipped. Empty text gives no hook.
// Example: "read_md=3000,list_dir=500"
[[nodiscard]] CommandWorker::BeforeRun parse_command_delays(std::string_view setting);

// test_command_delays()
//
// The delay hook of `setting` (TESSARY_TEST_COMMAND_DELAYS, null when unset)
// for a process started with `arguments`: none unless one of them is exactly
// "--automation". A user's environment must not be able to slow a normal
// window's commands down.
[[nodiscard]] CommandWorker::BeforeRun test_command_delays(const std::vector<std::string>& arguments,
                                                           const char* setting);

}  // namespace tessary::core
