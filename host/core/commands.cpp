#include "commands.h"

#include <cerrno>
#include <cmath>
#include <exception>
#include <span>

#include <sys/stat.h>

#include "dir_listing.h"
#include "document_file.h"
#include "draft_store.h"
#include "file_identity.h"
#include "file_watcher.h"
#include "image_save.h"
#include "pandoc_export.h"
#include "launch_args.h"
#include "launch_directory.h"
#include "path_parts.h"
#include "system_error.h"
#include "unicode_text.h"
#include "window_spawn.h"

namespace tessary::core {

namespace {

enum class ArgumentType { string };

struct ArgumentSpec {
    std::string_view key;
    ArgumentType type;
};

using Handler = Result<Json> (*)(const Json& args, CommandContext& context);

struct CommandSpec {
    std::string_view name;
    std::span<const ArgumentSpec> arguments;
    Handler run;
};

template <class T>
Result<Json> as_json(Result<T> result)
{
    if (!result.ok())
        return Failure{result.error()};
    if constexpr (std::is_same_v<T, Done>)
        return Json(nullptr);
    else
        return Json(std::move(result).value());
}

std::string string_argument(const Json& args, std::string_view key)
{
    return args.at(std::string(key)).get<std::string>();
}

// A path argument as the file system needs it: the page's text turned back
// into the native bytes (see path_bytes_to_text), and a relative path taken
// against the launch directory. None for a path holding a NUL byte, which
// would otherwise name a shorter path than the one sent.
std::optional<std::string> native_path(const std::string& text)
{
    std::string bytes = text_to_path_bytes(text);
    if (bytes.find('\0') != std::string::npos)
        return std::nullopt;
    return resolve_against_launch(bytes);
}

std::string invalid_path_text() { return system_error_text(EINVAL); }

// The error strings name the path exactly as the page sent it.
template <class T>
Result<T> as_sent(Result<T> result, std::string_view prefix, const std::string& native, const std::string& sent)
{
    if (result.ok())
        return result;
    std::string message = result.error();
    std::string native_prefix = std::string(prefix) + native + ": ";
    if (message.starts_with(native_prefix))
        message = std::string(prefix) + sent + ": " + message.substr(native_prefix.size());
    return Failure{message};
}

Result<Json> get_initial_path(const Json&, CommandContext& context)
{
    if (auto path = context.state.current_path())
        return Json(path_to_text(*path));
    return Json(nullptr);
}

Result<Json> frontend_ready(const Json&, CommandContext&) { return Json(nullptr); }

Result<Json> start_in_edit(const Json&, CommandContext& context)
{
    return Json(starts_in_edit(context.arguments));
}

Result<Json> start_zoom(const Json&, CommandContext& context)
{
    double factor = start_zoom_factor(context.arguments);
    if (!std::isfinite(factor))
        return Json(nullptr);
    return Json(factor);
}

// A flag argument the page may leave out; anything but true counts as false.
bool flag_argument(const Json& args, std::string_view key)
{
    auto found = args.find(std::string(key));
    return found != args.end() && found->is_boolean() && found->get<bool>();
}

// With `identity` true the answer is {content, identity} instead of the bare
// text, so the page can later tell whether the file changed under it.
Result<Json> read_md(const Json& args, CommandContext&)
{
    std::string sent = string_argument(args, "path");
    auto path = native_path(sent);
    if (!path)
        return Failure{"Failed to read " + sent + ": " + invalid_path_text()};
    auto text = as_sent(read_document(*path), "Failed to read ", *path, sent);
    if (!text.ok() || !flag_argument(args, "identity"))
        return as_json(std::move(text));
    std::string identity = file_identity(*path, text.value());
    Json answer = Json::object();
    answer["content"] = std::move(text).value();
    answer["identity"] = std::move(identity);
    return answer;
}

// With `expected_identity` the save is refused when the file no longer holds
// the bytes it names; with `identity` true the answer is the file's identity
// after the save (so the page knows its own change when the watcher reports it).
Result<Json> write_md(const Json& args, CommandContext&)
{
    std::string sent = string_argument(args, "path");
    auto path = native_path(sent);
    if (!path)
        return Failure{"Failed to write " + sent + ": " + invalid_path_text()};
    const std::string& content = args.at("content").get_ref<const std::string&>();
    if (auto expected = args.find("expected_identity"); expected != args.end() && !expected->is_null()) {
        if (!expected->is_string())
            return Failure{"invalid args for command write_md: key expected_identity must be a string"};
        auto unchanged = as_sent(check_unchanged(*path, expected->get_ref<const std::string&>()), "Failed to write ",
                                 *path, sent);
        if (!unchanged.ok())
            return Failure{unchanged.error()};
    }
    auto written = as_sent(write_document(*path, content), "Failed to write ", *path, sent);
    if (!written.ok())
        return Failure{written.error()};
    if (!flag_argument(args, "identity"))
        return Json(nullptr);
    return Json(file_identity(*path, content));
}

Result<Json> list_dir(const Json& args, CommandContext&)
{
    auto path = native_path(string_argument(args, "path"));
    if (!path)
        return Failure{invalid_path_text()};
    return list_folder(*path);
}

Result<Json> find_recovery_command(const Json& args, CommandContext&)
{
    auto path = native_path(string_argument(args, "path"));
    if (!path)
        return Failure{invalid_path_text()};
    if (auto sidecar = find_recovery(*path))
        return Json(path_bytes_to_text(*sidecar));
    return Json(nullptr);
}

Result<Json> open_new_window(const Json& args, CommandContext&)
{
    auto path = native_path(string_argument(args, "path"));
    if (!path)
        return Failure{invalid_path_text()};
    auto executable = current_executable();
    if (!executable.ok())
        return Failure{executable.error()};
    auto started = spawn_detached(executable.value(), *path);
    if (!started.ok())
        return Failure{started.error()};
    return Json(nullptr);
}

// Whether anything (file, folder, link, even a dangling one) has this name, so
// the export can ask before replacing it. Answers false only when the name is
// free; any other failure to look is an error, never "free".
Result<Json> path_exists(const Json& args, CommandContext&)
{
    const std::string path = string_argument(args, "path");
    struct stat info {};
    if (::lstat(path.c_str(), &info) == 0)
        return Json(true);
    if (errno == ENOENT || errno == ENOTDIR)
        return Json(false);
    return Failure{system_error_text(errno)};
}

// With `identity` true the answer is {identity} of the file as it is once the
// watch is in place, null when it cannot be read: a change written between
// the page's read and this call raises no event, so the page compares this
// with the identity it read.
Result<Json> watch_file(const Json& args, CommandContext& context)
{
    std::string sent = string_argument(args, "path");
    auto watched = watch_document(sent, context.state, context.emit);
    if (!watched.ok() || !flag_argument(args, "identity"))
        return as_json(std::move(watched));
    auto path = native_path(sent);
    auto text = read_document(*path);
    Json answer = Json::object();
    answer["identity"] = text.ok() ? Json(file_identity(*path, text.value())) : Json(nullptr);
    return answer;
}

DraftStore* draft_store(CommandContext& context) { return context.state.drafts(); }

Result<Json> save_draft(const Json& args, CommandContext& context)
{
    DraftStore* drafts = draft_store(context);
    if (!drafts)
        return Failure{"drafts are not kept in this process"};
    return as_json(drafts->put(string_argument(args, "path"), args.at("content").get_ref<const std::string&>()));
}

// The draft of `path` as {content, saved_at, this_run}, or null.
Result<Json> read_draft(const Json& args, CommandContext& context)
{
    DraftStore* drafts = draft_store(context);
    auto draft = drafts ? drafts->get(string_argument(args, "path")) : std::nullopt;
    if (!draft)
        return Json(nullptr);
    Json answer = Json::object();
    answer["content"] = std::move(draft->content);
    answer["saved_at"] = draft->saved_at_ms;
    answer["this_run"] = draft->this_run;
    return answer;
}

Result<Json> discard_draft(const Json& args, CommandContext& context)
{
    if (DraftStore* drafts = draft_store(context))
        drafts->remove(string_argument(args, "path"));
    return Json(nullptr);
}

constexpr ArgumentSpec no_arguments[] = {{"", ArgumentType::string}};
constexpr ArgumentSpec path_only[] = {{"path", ArgumentType::string}};
constexpr ArgumentSpec path_and_content[] = {{"path", ArgumentType::string}, {"content", ArgumentType::string}};

const CommandSpec commands[] = {
    {"get_initial_path", std::span(no_arguments, 0), get_initial_path},
    {"frontend_ready", std::span(no_arguments, 0), frontend_ready},
    {"start_in_edit", std::span(no_arguments, 0), start_in_edit},
    {"start_zoom", std::span(no_arguments, 0), start_zoom},
    {"read_md", path_only, read_md},
    {"write_md", path_and_content, write_md},
    {"list_dir", path_only, list_dir},
    {"open_new_window", path_only, open_new_window},
    {"watch_file", path_only, watch_file},
    {"find_recovery", path_only, find_recovery_command},
    {"save_draft", path_and_content, save_draft},
    {"read_draft", path_only, read_draft},
    {"discard_draft", path_only, discard_draft},
    {"path_exists", path_only, path_exists},
    {"save_image", path_only, save_image_command},
    {"pandoc_available", std::span(no_arguments, 0), pandoc_available_command},
    {"export_pandoc", path_only, export_pandoc_command},
};

const char* type_name(ArgumentType type)
{
    switch (type) {
    case ArgumentType::string:
        return "string";
    }
    return "value";
}

bool has_type(const Json& value, ArgumentType type)
{
    switch (type) {
    case ArgumentType::string:
        return value.is_string();
    }
    return false;
}

}  // namespace

Result<Done> watch_document(const std::string& path, AppState& state, EmitFn emit)
{
    auto native = native_path(path);
    if (!native)
        return Failure{invalid_path_text()};
    auto folder = remove_last_component(*native);
    if (!folder)
        return Failure{"File has no parent directory"};
    state.set_current_path(std::filesystem::path(*native));
    auto watcher = DirectoryWatcher::start(*folder, *native, path, std::move(emit));
    if (!watcher.ok())
        return Failure{watcher.error()};
    state.replace_watcher(std::move(watcher).value());
    return Done{};
}

namespace {

const CommandSpec* find_command(std::string_view name)
{
    for (const CommandSpec& command : commands)
        if (command.name == name)
            return &command;
    return nullptr;
}

std::optional<DispatchResult> rejection(const CommandSpec* command, std::string_view name, const Json& args)
{
    if (!command)
        return DispatchResult{DispatchStatus::unknown_command, nullptr, "unknown command: " + std::string(name)};
    std::string rejection_prefix = "invalid args for command " + std::string(name) + ": ";
    for (const ArgumentSpec& argument : command->arguments) {
        std::string key(argument.key);
        if (!args.is_object() || !args.contains(key))
            return DispatchResult{DispatchStatus::bad_arguments, nullptr, rejection_prefix + "missing key " + key};
        if (!has_type(args.at(key), argument.type))
            return DispatchResult{DispatchStatus::bad_arguments, nullptr,
                                  rejection_prefix + "key " + key + " must be a " + type_name(argument.type)};
    }
    return std::nullopt;
}

}  // namespace

std::optional<DispatchResult> check_arguments(std::string_view name, const Json& args)
{
    return rejection(find_command(name), name, args);
}

DispatchResult dispatch(std::string_view name, const Json& args, CommandContext& context)
{
    const CommandSpec* command = find_command(name);
    if (auto rejected = rejection(command, name, args))
        return std::move(*rejected);
    try {
        Result<Json> result = command->run(args, context);
        if (!result.ok())
            return {DispatchStatus::command_failed, nullptr, result.error()};
        return {DispatchStatus::ok, std::move(result).value(), {}};
    } catch (const std::exception& error) {
        // Nothing a command meets on ordinary input may end the process.
        return {DispatchStatus::command_failed, nullptr, error.what()};
    }
}

std::vector<std::string_view> command_names()
{
    std::vector<std::string_view> names;
    for (const CommandSpec& command : commands)
        names.push_back(command.name);
    return names;
}

}  // namespace tessary::core
