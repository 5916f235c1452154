// The webview shell as the host sees it: assemble the application from a
// command handler and the fixed configuration, build it (one window showing
// the embedded page), run its event loop. Only the backend behind this
// interface knows the platform (host/shell/gtk/ for GTK + WebKitGTK).
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"

namespace tessary::shell {

// Runs one host command for the page and calls `done` with its outcome,
// exactly once, from any thread (commands that touch the disk finish on a
// worker, so the window never waits on it). `emit` reaches every page
// listener of the process and may be kept and called from any thread.
using CommandDone = std::function<void(core::DispatchResult)>;
using CommandHandler =
    std::function<void(std::string_view name, const core::Json& args, const core::EmitFn& emit, CommandDone done)>;

struct ApplicationSetup {
    // The process's arguments, argv[0] included. "--automation" lets
    // WebKitWebDriver drive the window.
    std::vector<std::string> arguments;
    CommandHandler commands;
};

class Application {
public:
    virtual ~Application() = default;

    // Runs the event loop until the window has gone.
    virtual void run() = 0;

    // Delivers an event to every page listener; callable from any thread,
    // also after run() has returned (the event is then dropped).
    [[nodiscard]] virtual core::EmitFn emitter() = 0;
};

// build_application()
//
// Creates the main window with its webview showing the embedded page. On
// failure (no display, no webview) answers nullptr and sets `error` to why.
[[nodiscard]] std::unique_ptr<Application> build_application(ApplicationSetup setup, std::string& error);

}  // namespace tessary::shell
