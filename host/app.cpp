#include "app.h"

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "app_state.h"
#include "command_worker.h"
#include "commands.h"
#include "config.h"
#include "draft_store.h"
#include "history_store.h"
#include "launch_args.h"
#include "launch_directory.h"
#include "process_arguments.h"
#include "shell.h"

namespace tessary {

void run() {
    // Lives until the process ends: the watcher thread may still emit after
    // the loop has stopped, and the host does no clean-up at exit.
    static core::AppState state;
    core::remember_launch_directory();
    auto arguments = core::platform::process_arguments();
    core::scan_launch_arguments(arguments, state);
    state.attach_drafts(std::make_unique<core::DraftStore>(
        core::DraftStore::default_folder(std::string(config::identifier))));
    state.attach_history(std::make_unique<core::HistoryStore>(
        core::HistoryStore::default_folder(std::string(config::identifier))));

    // Every command runs on the worker, in the order the page sent them, so
    // the window keeps drawing while a disk is slow. Never freed, like the
    // application: a command stuck on a dead disk must not hold up the exit.
    // Under --automation, TESSARY_TEST_COMMAND_DELAYS ("read_md=3000,...")
    // slows chosen commands down for the tests that show it.
    auto* worker = new core::CommandWorker(
        core::CommandContext{state, nullptr, arguments},
        core::test_command_delays(arguments, std::getenv("TESSARY_TEST_COMMAND_DELAYS")));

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
    // The window is gone; a draft the view sent to memory only (or a view
    // that ended before its disk copy) must outlive the process.
    if (auto* drafts = state.drafts()) {
        if (auto kept = drafts->keep_memory_drafts(); !kept.ok())
            std::fprintf(stderr, "Tessary: a draft could not be kept: %s\n", kept.error().c_str());
    }
    // A version still being written must not die with the process.
    if (auto* history = state.history())
        history->flush();
    // The watcher may still hold the emitter; it is never freed before exit.
    (void)application.release();
}

}  // namespace tessary
