// The host's command interface: the commands the page may invoke (the table in
// commands.cpp), their argument checking, and the events they may emit. Nothing here knows about
// GTK or WebKit; the shell hands every page call to `dispatch` and turns the
// outcome into its bridge answer.
#pragma once

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "events.h"
#include "result.h"

namespace tessary::core {

class LaunchPreread;

// Everything a command may touch besides its arguments.
struct CommandContext {
    AppState& state;
    EmitFn emit;
    // The process's argument list as the OS gave it, argv[0] included.
    std::vector<std::string> arguments;
    // The launch document read ahead of the page's first read_md, or none.
    LaunchPreread* launch_read = nullptr;
};

enum class DispatchStatus {
    ok,  // the command ran and succeeded: `value` holds its result
    command_failed,  // the command ran and failed: `message` is its error string
    unknown_command,  // no command has this exact name: nothing ran
    bad_arguments,  // an argument was missing or of the wrong JSON type: nothing ran
};

struct DispatchResult {
    DispatchStatus status;
    Json value;  // meaningful for `ok`
    std::string message;  // the error string, or the bridge's own rejection text
};

// dispatch()
//
// Runs the command `name` (exact, case-sensitive) with the JSON object `args`.
// Arguments are checked against the command's table before it runs: a missing
// key or a value of another JSON type gives `bad_arguments` (a key the table
// marks optional may be missing, but not mistyped); extra keys are ignored. `args` that is not an object counts as
// missing every argument. Path arguments are then converted for every command alike, before it runs: the page's text
// back to the native bytes, a relative path taken against the launch folder (or refused where the table asks for a full
// one, as `write_md` does); a path holding a NUL byte, or a refused relative
// one, fails the command with its error string ("Failed to read <path>: ..."
// for `read_md`, "Failed to write <path>: ..." for `write_md`, the bare
// reason for the others) and nothing runs.
// Rejection texts: "unknown command: <name>",
// "invalid args for command <name>: missing key <key>",
// "invalid args for command <name>: key <key> must be a <type>".
[[nodiscard]] DispatchResult dispatch(std::string_view name, const Json& args, CommandContext& context);

// check_arguments()
//
// The rejection `dispatch` gives for `name` and `args` before running anything
// (`unknown_command` or `bad_arguments`, with its text), or none when the
// command would run. Touches nothing.
[[nodiscard]] std::optional<DispatchResult> check_arguments(std::string_view name, const Json& args);

// The exact names of the registered commands, in table order.
[[nodiscard]] std::vector<std::string_view> command_names();

// watch_document()
//
// `watch_file`: sets `current_path` to `path`, then watches the folder of
// `path` and replaces the watcher; on failure the previous watcher stays.
[[nodiscard]] Result<Done> watch_document(const std::string& path, AppState& state, EmitFn emit);

}  // namespace tessary::core
