#include "commands.h"

#include <cerrno>
#include <cmath>
#include <ctime>
#include <exception>
#include <map>
#include <span>

#include "dir_listing.h"
#include "document_file.h"
#include "draft_store.h"
#include "file_access.h"
#include "file_identity.h"
#include "file_watcher.h"
#include "history_store.h"
#include "image_embed.h"
#include "image_save.h"
#include "launch_args.h"
#include "launch_directory.h"
#include "launch_preread.h"
#include "new_file.h"
#include "pandoc_export.h"
#include "path_parts.h"
#include "path_rules.h"
#include "system_error.h"
#include "unicode_text.h"
#include "window_spawn.h"

namespace tessary::core {

namespace {

// A path argument is typed as such, so that dispatch, not each handler,
// turns it into the native path: a handler cannot forget the byte escapes,
// the launch folder or the NUL refusal.
enum class ArgumentType {
    string,
    path,  // a native path; a relative one is taken against the launch folder
    absolute_path,  // a native path; a relative one is refused (a save must name its place)
};

struct ArgumentSpec {
    std::string_view key;
    ArgumentType type;
    // May be left out; when sent, it is checked and converted like the others.
    bool optional = false;
};

// What a handler gets: the JSON arguments as sent, and every path argument
// already converted.
class Call {
public:
    explicit Call(const Json& args) : m_args(args) {}

    [[nodiscard]] const Json& args() const { return m_args; }
    // Whether the page sent `key` (for an optional argument).
    [[nodiscard]] bool has(std::string_view key) const { return m_args.contains(std::string(key)); }
    // The native form of the path argument `key`.
    [[nodiscard]] const std::string& path(std::string_view key = "path") const { return m_paths.at(std::string(key)); }
    // The path argument `key` exactly as the page sent it, for error texts and events.
    [[nodiscard]] std::string sent(std::string_view key = "path") const
    {
        return m_args.at(std::string(key)).get<std::string>();
    }
    void set_path(std::string_view key, std::string native) { m_paths[std::string(key)] = std::move(native); }

private:
    const Json& m_args;
    std::map<std::string, std::string> m_paths;
};

using Handler = Result<Json> (*)(const Call& call, CommandContext& context);

struct CommandSpec {
    std::string_view name;
    std::span<const ArgumentSpec> arguments;
    Handler run;
    // Put before the sent path in the error of a path that cannot be used
    // ("Failed to read "); empty for commands whose errors are the bare reason.
    std::string_view path_failure_prefix = {};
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

std::string invalid_path_text() { return system_error_text(EINVAL); }

// A path argument as the file system needs it: the page's text turned back
// into the native bytes (see path_bytes_to_text), and a relative path taken
// against the launch directory (or refused, for `absolute_path`). A path
// holding a NUL byte is refused: the system would name the shorter path
// before it.
Result<std::string> native_path(const std::string& text, ArgumentType type = ArgumentType::path)
{
    std::string bytes = text_to_path_bytes(text);
    if (bytes.find('\0') != std::string::npos)
        return Failure{invalid_path_text()};
    if (type == ArgumentType::absolute_path && !platform::is_absolute_path(bytes))
        return Failure{"not an absolute path"};
    return resolve_against_launch(bytes);
}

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

Result<Json> get_initial_path(const Call&, CommandContext& context)
{
    if (auto path = context.state.current_path())
        return Json(path_to_text(*path));
    return Json(nullptr);
}

Result<Json> frontend_ready(const Call&, CommandContext&) { return Json(nullptr); }

Result<Json> start_in_edit(const Call&, CommandContext& context) { return Json(starts_in_edit(context.arguments)); }

Result<Json> start_untitled(const Call&, CommandContext& context) { return Json(starts_untitled(context.arguments)); }

Result<Json> start_zoom(const Call&, CommandContext& context)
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
Result<Json> read_md(const Call& call, CommandContext& context)
{
    const std::string& path = call.path();
    if (auto early = context.launch_read ? context.launch_read->take(path) : std::nullopt) {
        if (!flag_argument(call.args(), "identity"))
            return Json(std::move(early->content));
        Json answer = Json::object();
        answer["content"] = std::move(early->content);
        answer["identity"] = std::move(early->identity);
        return answer;
    }
    auto text = as_sent(read_document(path), "Failed to read ", path, call.sent());
    if (!text.ok() || !flag_argument(call.args(), "identity"))
        return as_json(std::move(text));
    std::string identity = file_identity(path, text.value());
    Json answer = Json::object();
    answer["content"] = std::move(text).value();
    answer["identity"] = std::move(identity);
    return answer;
}

std::string too_large_to_save_text(std::size_t size)
{
    constexpr std::uint64_t mebibyte = 1u << 20;
    return "text too large to save (" + std::to_string((size + mebibyte - 1) / mebibyte) + " MB; the limit is "
           + std::to_string(document_size_limit / mebibyte) + " MB)";
}

// `create_new`: the name must be free. It is claimed by creating the file
// exclusively, so a file that appears meanwhile is never replaced; the claim
// is taken back when the save then fails.
Result<Done> write_new_document(const std::string& path, const std::string& sent, const std::string& content)
{
    int error_number = 0;
    switch (platform::create_new_file(path, error_number)) {
    case platform::NewFile::exists:
        return Failure{"already exists"};
    case platform::NewFile::failed:
        return Failure{"Failed to write " + sent + ": " + system_error_text(error_number)};
    case platform::NewFile::created:
        break;
    }
    auto written = as_sent(write_document(path, content), "Failed to write ", path, sent);
    if (!written.ok()) {
        std::error_code ignored;
        if (std::filesystem::file_size(path, ignored) == 0)
            std::filesystem::remove(path, ignored);
    }
    return written;
}

// With `expected_identity` the save is refused when the file no longer holds
// the bytes it names; with `create_new` true when anything has the name;
// with `identity` true the answer is the file's identity after the save (so
// the page knows its own change when the watcher reports it). A text the
// app could not open again is refused. With `history` true the text a save
// replaces is kept as a version.
Result<Json> write_md(const Call& call, CommandContext& context)
{
    const std::string& path = call.path();
    const std::string sent = call.sent();
    const Json& args = call.args();
    const std::string& content = args.at("content").get_ref<const std::string&>();
    if (content.size() > document_size_limit)
        return Failure{"Failed to write " + sent + ": " + too_large_to_save_text(content.size())};
    if (flag_argument(args, "create_new")) {
        if (auto written = write_new_document(path, sent, content); !written.ok())
            return Failure{written.error()};
    } else {
        if (auto expected = args.find("expected_identity"); expected != args.end() && !expected->is_null()) {
            if (!expected->is_string())
                return Failure{"invalid args for command write_md: key expected_identity must be a string"};
            auto unchanged = as_sent(check_unchanged(path, expected->get_ref<const std::string&>()), "Failed to write ",
                                     path, sent);
            if (!unchanged.ok())
                return Failure{unchanged.error()};
        }
        HistoryStore* history = flag_argument(args, "history") ? context.state.history() : nullptr;
        auto replaced = history ? history->before_save(path) : std::nullopt;
        auto written = as_sent(write_document(path, content), "Failed to write ", path, sent);
        if (!written.ok())
            return Failure{written.error()};
        if (replaced)
            history->keep(std::move(*replaced), content);
    }
    if (!flag_argument(args, "identity"))
        return Json(nullptr);
    return Json(file_identity(path, content));
}

Result<Json> list_dir(const Call& call, CommandContext&) { return list_folder(call.path()); }

Result<Json> find_recovery_command(const Call& call, CommandContext&)
{
    if (auto sidecar = find_recovery(call.path()))
        return Json(path_bytes_to_text(*sidecar));
    return Json(nullptr);
}

Result<Json> open_window_with(const std::string& argument)
{
    auto executable = current_executable();
    if (!executable.ok())
        return Failure{executable.error()};
    auto started = spawn_detached(executable.value(), argument);
    if (!started.ok())
        return Failure{started.error()};
    return Json(nullptr);
}

Result<Json> open_new_window(const Call& call, CommandContext&) { return open_window_with(call.path()); }

// The new window starts with an untitled document. It takes no argument from
// the page: the flag is fixed here, so nothing the page sends becomes an option.
Result<Json> open_untitled_window(const Call&, CommandContext&) { return open_window_with(std::string(untitled_flag)); }

// Whether anything (file, folder, link, even a dangling one) has this name, so
// the export can ask before replacing it. Answers false only when the name is
// free; any other failure to look is an error, never "free".
Result<Json> path_exists(const Call& call, CommandContext&)
{
    const std::string& path = call.path();
    int taken = platform::name_taken(path);
    if (taken < 0)
        return Failure{system_error_text(-taken)};
    return Json(taken == 1);
}

Result<Done> watch_native(const std::string& sent, const std::string& native, AppState& state, EmitFn emit);

// With `identity` true the answer is {identity} of the file as it is once the
// watch is in place, null when it cannot be read: a change written between
// the page's read and this call raises no event, so the page compares this
// with the identity it read.
Result<Json> watch_file(const Call& call, CommandContext& context)
{
    const std::string& path = call.path();
    auto watched = watch_native(call.sent(), path, context.state, context.emit);
    if (!watched.ok() || !flag_argument(call.args(), "identity"))
        return as_json(std::move(watched));
    auto text = read_document(path);
    Json answer = Json::object();
    answer["identity"] = text.ok() ? Json(file_identity(path, text.value())) : Json(nullptr);
    return answer;
}

DraftStore* draft_store(CommandContext& context) { return context.state.drafts(); }

// A draft's `path` names no file to open: it is the page's own name for the
// document (the empty one for text typed with no document), so it stays text.
Result<Json> save_draft(const Call& call, CommandContext& context)
{
    DraftStore* drafts = draft_store(context);
    if (!drafts)
        return Failure{"drafts are not kept in this process"};
    const Json& args = call.args();
    std::optional<std::string> base;
    if (auto found = args.find("base_identity"); found != args.end() && !found->is_null()) {
        if (!found->is_string())
            return Failure{"invalid args for command save_draft: key base_identity must be a string"};
        base = found->get<std::string>();
    }
    auto keep = flag_argument(args, "memory_only") ? DraftStore::Keep::memory_only : DraftStore::Keep::memory_and_disk;
    return as_json(drafts->put(args.at("path").get<std::string>(), args.at("content").get_ref<const std::string&>(),
                               std::move(base), keep));
}

// The draft of `path` as {content, saved_at, this_run, base_identity}, or null.
Result<Json> read_draft(const Call& call, CommandContext& context)
{
    DraftStore* drafts = draft_store(context);
    auto draft = drafts ? drafts->get(call.args().at("path").get<std::string>()) : std::nullopt;
    if (!draft)
        return Json(nullptr);
    Json answer = Json::object();
    answer["content"] = std::move(draft->content);
    answer["saved_at"] = draft->saved_at_ms;
    answer["this_run"] = draft->this_run;
    answer["base_identity"] = draft->base_identity ? Json(*draft->base_identity) : Json(nullptr);
    return answer;
}

Result<Json> discard_draft(const Call& call, CommandContext& context)
{
    if (DraftStore* drafts = draft_store(context))
        drafts->remove(call.args().at("path").get<std::string>());
    return Json(nullptr);
}

// `data` (a pasted image's base64) or `source` (a dropped file): exactly one.
Result<Json> save_image(const Call& call, CommandContext&)
{
    if (call.has("data") == call.has("source"))
        return Failure{"save_image needs data or an absolute source path"};
    auto saved = call.has("data") ? save_pasted_image(call.path(), call.args().at("data").get_ref<const std::string&>(),
                                                      std::time(nullptr))
                                  : save_dropped_image(call.path(), call.path("source"), std::time(nullptr));
    if (!saved.ok())
        return Failure{saved.error()};
    return Json(path_bytes_to_text(std::move(saved).value()));
}

// {type, data}: an image for the HTML export to carry as a data URL.
Result<Json> read_image(const Call& call, CommandContext&)
{
    auto image = read_image_for_embedding(call.path());
    if (!image.ok())
        return Failure{image.error()};
    return Json{{"type", image.value().type}, {"data", std::move(image).value().base64}};
}

Result<Json> pandoc_available(const Call&, CommandContext&) { return Json(find_pandoc().has_value()); }

Result<Json> export_pandoc(const Call& call, CommandContext&)
{
    return as_json(export_with_pandoc(call.path(), call.path("output"),
                                      call.args().at("format").get_ref<const std::string&>(),
                                      call.args().at("content").get_ref<const std::string&>()));
}

Result<Json> list_history_command(const Call& call, CommandContext& context)
{
    return list_history(context.state.history(), call.path());
}

Result<Json> read_history_command(const Call& call, CommandContext& context)
{
    return read_history(context.state.history(), call.path(), call.args().at("id").get<std::string>());
}

constexpr ArgumentSpec no_arguments[] = {{"", ArgumentType::string}};
constexpr ArgumentSpec a_path[] = {{"path", ArgumentType::path}};
constexpr ArgumentSpec an_absolute_path[] = {{"path", ArgumentType::absolute_path}};
constexpr ArgumentSpec save_to_path[] = {{"path", ArgumentType::absolute_path}, {"content", ArgumentType::string}};
constexpr ArgumentSpec image_to_save[] = {{"path", ArgumentType::absolute_path},
                                          {"data", ArgumentType::string, true},
                                          {"source", ArgumentType::absolute_path, true}};
constexpr ArgumentSpec pandoc_export[] = {{"path", ArgumentType::absolute_path},
                                          {"output", ArgumentType::absolute_path},
                                          {"format", ArgumentType::string},
                                          {"content", ArgumentType::string}};
constexpr ArgumentSpec draft_key[] = {{"path", ArgumentType::string}};
constexpr ArgumentSpec draft_key_and_content[] = {{"path", ArgumentType::string}, {"content", ArgumentType::string}};
constexpr ArgumentSpec a_path_and_id[] = {{"path", ArgumentType::path}, {"id", ArgumentType::string}};

const CommandSpec commands[] = {
    {"get_initial_path", std::span(no_arguments, 0), get_initial_path},
    {"frontend_ready", std::span(no_arguments, 0), frontend_ready},
    {"start_in_edit", std::span(no_arguments, 0), start_in_edit},
    {"start_zoom", std::span(no_arguments, 0), start_zoom},
    {"start_untitled", std::span(no_arguments, 0), start_untitled},
    {"read_md", a_path, read_md, "Failed to read "},
    {"write_md", save_to_path, write_md, "Failed to write "},
    {"list_dir", a_path, list_dir},
    {"open_new_window", a_path, open_new_window},
    {"open_untitled_window", std::span(no_arguments, 0), open_untitled_window},
    {"watch_file", a_path, watch_file},
    {"find_recovery", a_path, find_recovery_command},
    {"save_draft", draft_key_and_content, save_draft},
    {"read_draft", draft_key, read_draft},
    {"discard_draft", draft_key, discard_draft},
    {"path_exists", a_path, path_exists},
    {"save_image", image_to_save, save_image},
    {"read_image", an_absolute_path, read_image, "Failed to read "},
    {"pandoc_available", std::span(no_arguments, 0), pandoc_available},
    {"export_pandoc", pandoc_export, export_pandoc},
    {"list_history", a_path, list_history_command},
    {"read_history", a_path_and_id, read_history_command},
};

const char* type_name(ArgumentType type)
{
    switch (type) {
    case ArgumentType::string:
    case ArgumentType::path:
    case ArgumentType::absolute_path:
        return "string";
    }
    return "value";
}

bool has_type(const Json& value, ArgumentType type)
{
    switch (type) {
    case ArgumentType::string:
    case ArgumentType::path:
    case ArgumentType::absolute_path:
        return value.is_string();
    }
    return false;
}

}  // namespace

namespace {

Result<Done> watch_native(const std::string& sent, const std::string& native, AppState& state, EmitFn emit)
{
    auto folder = remove_last_component(native);
    if (!folder)
        return Failure{"File has no parent directory"};
    state.set_current_path(std::filesystem::path(native));
    auto watcher = DirectoryWatcher::start(*folder, native, sent, std::move(emit));
    if (!watcher.ok())
        return Failure{watcher.error()};
    state.replace_watcher(std::move(watcher).value());
    return Done{};
}

}  // namespace

Result<Done> watch_document(const std::string& path, AppState& state, EmitFn emit)
{
    auto native = native_path(path);
    if (!native.ok())
        return Failure{native.error()};
    return watch_native(path, native.value(), state, std::move(emit));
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
        if (argument.optional && args.is_object() && !args.contains(key))
            continue;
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
        Call call(args);
        for (const ArgumentSpec& argument : command->arguments) {
            if (argument.type == ArgumentType::string || !args.contains(std::string(argument.key)))
                continue;
            std::string sent = args.at(std::string(argument.key)).get<std::string>();
            auto native = native_path(sent, argument.type);
            if (!native.ok()) {
                std::string message = command->path_failure_prefix.empty()
                                          ? native.error()
                                          : std::string(command->path_failure_prefix) + sent + ": " + native.error();
                return {DispatchStatus::command_failed, nullptr, std::move(message)};
            }
            call.set_path(argument.key, std::move(native).value());
        }
        Result<Json> result = command->run(call, context);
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
