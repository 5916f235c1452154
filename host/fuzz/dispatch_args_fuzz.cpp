// The command dispatcher's argument checks. The input is a command name, a
// newline, then the JSON arguments. Only the checks run for commands that
// touch the disk or start processes; the commands without either run through
// `dispatch` itself. The rejection texts and statuses are compared with the
// contract: an unknown name, a missing key, a key of the wrong type.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "app_state.h"
#include "commands.h"

namespace {

using namespace tessary::core;

void require(bool condition)
{
    if (!condition)
        std::abort();
}

// The string arguments each command needs, in the order they are checked.
const std::map<std::string_view, std::vector<std::string>> required_strings = {
    {"get_initial_path", {}},
    {"frontend_ready", {}},
    {"start_in_edit", {}},
    {"start_zoom", {}},
    {"start_untitled", {}},
    {"read_md", {"path"}},
    {"write_md", {"path", "content"}},
    {"list_dir", {"path"}},
    {"open_new_window", {"path"}},
    {"open_untitled_window", {}},
    {"watch_file", {"path"}},
    {"find_recovery", {"path"}},
    {"save_draft", {"path", "content"}},
    {"read_draft", {"path"}},
    {"discard_draft", {"path"}},
    {"list_history", {"path"}},
    {"read_history", {"path", "id"}},
};

bool runs_without_side_effects(std::string_view name)
{
    return name == "get_initial_path" || name == "frontend_ready" || name == "start_in_edit" || name == "start_zoom"
           || name == "start_untitled";
}

std::optional<std::string> expected_rejection(std::string_view name, const Json& args)
{
    const std::vector<std::string>& keys = required_strings.at(name);
    std::string prefix = "invalid args for command " + std::string(name) + ": ";
    for (const std::string& key : keys) {
        if (!args.is_object() || !args.contains(key))
            return prefix + "missing key " + key;
        if (!args.at(key).is_string())
            return prefix + "key " + key + " must be a string";
    }
    return std::nullopt;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    std::string_view input(reinterpret_cast<const char*>(data), size);
    size_t newline = input.find('\n');
    std::string_view name = input.substr(0, newline);
    std::string_view body = newline == std::string_view::npos ? std::string_view() : input.substr(newline + 1);
    Json args = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (args.is_discarded())
        args = Json::object();

    std::optional<DispatchResult> rejected = check_arguments(name, args);
    auto known = required_strings.find(name);
    if (known == required_strings.end()) {
        // A command added to the table but not to this list is only checked
        // for not crashing.
        bool registered = false;
        for (std::string_view registered_name : command_names())
            registered = registered || registered_name == name;
        if (!registered) {
            require(rejected && rejected->status == DispatchStatus::unknown_command);
            require(rejected->message == "unknown command: " + std::string(name));
        }
        return 0;
    }

    std::optional<std::string> expected = expected_rejection(name, args);
    require(rejected.has_value() == expected.has_value());
    if (rejected) {
        require(rejected->status == DispatchStatus::bad_arguments);
        require(rejected->message == *expected);
    }

    if (runs_without_side_effects(name)) {
        AppState state;
        CommandContext context{state, nullptr, {"tessary"}};
        DispatchResult result = dispatch(name, args, context);
        require(result.status == DispatchStatus::ok);
    }
    return 0;
}
