#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "app_state.h"
#include "command_worker.h"
#include "commands.h"
#include "config.h"
#include "draft_store.h"
#include "launch_args.h"
#include "launch_directory.h"
#include "launch_preread.h"
#include "shell.h"

namespace tessary {

namespace {

// The argument list as the system gave it to the process, argv[0] included.
std::vector<std::string> process_arguments() {
    std::ifstream cmdline("/proc/self/cmdline", std::ios::binary);
    std::string all((std::istreambuf_iterator<char>(cmdline)), std::istreambuf_iterator<char>());
    std::vector<std::string> arguments;
    std::size_t start = 0;
    while (start < all.size()) {
        auto end = all.find('\0', start);
        if (end == std::string::npos) end = all.size();
        arguments.emplace_back(all, start, end - start);
        start = end + 1;
    }
    return arguments;
}

}  // namespace

void run() {
    // Lives until the process ends: the watcher thread may still emit after
    // the loop has stopped, and the host does no clean-up at exit.
    static core::AppState state;
    core::remember_launch_directory();
    auto arguments = process_arguments();
    core::scan_launch_arguments(arguments, state);
    // The page asks for the launch document only once its module has run;
    // by then the text is in memory.
    // Never freed: a read stuck on a dead disk must not hold up the exit.
    auto* launch_read = new core::LaunchPreread;
    if (auto launch_path = state.current_path())
        launch_read->start(core::resolve_against_launch(launch_path->string()));
    state.attach_drafts(std::make_unique<core::DraftStore>(
        core::DraftStore::default_folder(std::string(config::identifier))));

    // Every command runs on the worker, in the order the page sent them, so
    // the window keeps drawing while a disk is slow. Never freed, like the
    // application: a command stuck on a dead disk must not hold up the exit.
    // TESSARY_TEST_COMMAND_DELAYS ("read_md=3000,...") slows chosen commands
    // down for the tests that show it.
    const char* delays = std::getenv("TESSARY_TEST_COMMAND_DELAYS");
    auto* worker = new core::CommandWorker(core::CommandContext{state, nullptr, arguments, launch_read},
                                           core::parse_command_delays(delays ? delays : ""));

    shell::ApplicationSetup setup;
    setup.arguments = arguments;
    setup.commands = [worker](std::string_view name, const core::Json& args, const core::EmitFn& emit,
                              shell::CommandDone done) {
        worker->submit(std::string(name), args, emit, std::move(done));
    };

    std::string error;
    auto application = shell::build_application(std::move(setup), error);
    if (!application) {
        std::fprintf(stderr, "Tessary: the application could not be built: %s\n", error.c_str());
        std::exit(EXIT_FAILURE);
    }
    application->run();
    // The watcher may still hold the emitter; it is never freed before exit.
    (void)application.release();
}

}  // namespace tessary
