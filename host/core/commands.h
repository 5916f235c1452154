// The host's command interface: the nine commands the page may invoke, their
// argument checking, and the events they may emit. Nothing here knows about
// GTK or WebKit; the shell hands every page call to `dispatch` and turns the
// outcome into its bridge answer.
#pragma once

#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app_state.h"

namespace tessary::core {

using Json = nlohmann::json;

// Delivers one host event to every page listener of the process. Must be
// callable from any thread (the watcher emits from its own thread).
using EmitFn = std::function<void(std::string_view event, Json payload)>;

// Everything a command may touch besides its arguments.
struct CommandContext {
    AppState& state;
    EmitFn emit;
    // The process's argument list as the OS gave it, argv[0] included.
    std::vector<std::string> arguments;
};

enum class DispatchStatus {
    ok,              // the command ran and succeeded: `value` holds its result
    command_failed,  // the command ran and failed: `message` is its error string
    unknown_command, // no command has this exact name: nothing ran
    bad_arguments,   // an argument was missing or of the wrong JSON type: nothing ran
};

struct DispatchResult {
    DispatchStatus status;
    Json value;          // meaningful for `ok`
    std::string message; // the error string, or the bridge's own rejection text
};

// dispatch()
//
// Runs the command `name` (exact, case-sensitive) with the JSON object `args`.
// Arguments are checked against the command's table before it runs: a missing
// key or a value of another JSON type gives `bad_arguments`; extra keys are
// ignored. `args` that is not an object counts as missing every argument.
[[nodiscard]] DispatchResult dispatch(std::string_view name, const Json& args, CommandContext& context);

// The exact names of the registered commands, in table order.
[[nodiscard]] std::vector<std::string_view> command_names();

}  // namespace tessary::core
