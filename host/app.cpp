#include "app.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <future>
#include <memory>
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
#include "launch_preread.h"
#include "process_arguments.h"
#include "shell.h"

namespace tessary {

void run()
{
    // Lives until the process ends: the watcher thread may still emit after
    // the loop has stopped, and the host does no clean-up at exit.
    static core::AppState state;
    core::remember_launch_directory();
    auto arguments = core::platform::process_arguments();
    core::scan_launch_arguments(arguments, state);
    // The page asks for the launch document only once its module has run;
    // by then the text is in memory.
    // Never freed: a read stuck on a dead disk must not hold up the exit.
    auto* launch_read = new core::LaunchPreread;
    if (auto launch_path = state.current_path())
        launch_read->start(core::resolve_against_launch(launch_path->string()));
    state.attach_drafts(
        std::make_unique<core::DraftStore>(core::DraftStore::default_folder(std::string(config::identifier))));
    state.attach_history(
        std::make_unique<core::HistoryStore>(core::HistoryStore::default_folder(std::string(config::identifier))));

    // Every command runs on the worker, in the order the page sent them, so
    // the window keeps drawing while a disk is slow. Never freed, like the
    // application: a command stuck on a dead disk must not hold up the exit.
    // Under --automation, TESSARY_TEST_COMMAND_DELAYS ("read_md=3000,...")
    // slows chosen commands down for the tests that show it.
    auto* worker = new core::CommandWorker(
        core::CommandContext{state, nullptr, arguments, launch_read},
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
    // that ended before its disk copy) must outlive the process. The page's
    // last commands run first (a "discard" sent as the window closed must not
    // be undone here); a disk that hangs holds the exit for 2 s at most.
    auto drained = std::make_shared<std::promise<void>>();
    auto all_run = drained->get_future();
    worker->submit("frontend_ready", core::Json::object(), nullptr,
                   [drained](core::DispatchResult) { drained->set_value(); });
    all_run.wait_for(std::chrono::seconds(2));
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
