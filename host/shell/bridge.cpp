#include "bridge.h"

#include <cmath>

#include "capabilities.h"

namespace tessary::shell {

BridgeAnswer success(Json value) { return BridgeAnswer{true, std::move(value), {}}; }
BridgeAnswer failure(std::string message) { return BridgeAnswer{false, nullptr, std::move(message)}; }

namespace {

// Whether the arrays and objects of `text` nest no deeper than `limit`. Only
// brackets outside strings count; the text need not be valid JSON.
bool nesting_within(std::string_view text, int limit)
{
    int depth = 0;
    bool in_string = false;
    for (std::size_t i = 0; i < text.size(); ++i) {
        char c = text[i];
        if (in_string) {
            if (c == '\\')
                ++i;
            else if (c == '"')
                in_string = false;
        } else if (c == '"') {
            in_string = true;
        } else if (c == '{' || c == '[') {
            if (++depth > limit)
                return false;
        } else if ((c == '}' || c == ']') && depth > 0) {
            --depth;
        }
    }
    return true;
}

}  // namespace

std::variant<BridgeRequest, std::string> parse_bridge_request(std::string_view body)
{
    if (body.size() > max_request_bytes)
        return std::string("bridge request is too large");
    if (!nesting_within(body, max_request_depth))
        return std::string("bridge request is nested too deeply");
    Json request = Json::parse(body, nullptr, /*allow_exceptions=*/false);
    if (request.is_discarded())
        return std::string("bridge request is not valid JSON");
    if (!request.is_object())
        return std::string("bridge request must be a JSON object");

    auto kind = request.find("kind");
    if (kind == request.end() || !kind->is_string())
        return std::string("bridge request has no kind");
    BridgeRequest parsed;
    if (*kind == "command") {
        parsed.kind = RequestKind::command;
    } else if (*kind == "shell") {
        parsed.kind = RequestKind::shell_operation;
    } else {
        return "unknown bridge request kind " + kind->dump();
    }

    auto name = request.find("name");
    if (name == request.end() || !name->is_string() || name->get_ref<const std::string&>().empty())
        return std::string("bridge request has no name");
    parsed.name = name->get<std::string>();

    auto args = request.find("args");
    if (args == request.end() || args->is_null()) {
        parsed.args = Json::object();
    } else if (args->is_object()) {
        parsed.args = std::move(*args);
    } else {
        return "arguments of " + parsed.name + " must be a JSON object";
    }
    return parsed;
}

namespace {

bool is_positive_finite_number(const Json& args, const char* key)
{
    auto it = args.find(key);
    if (it == args.end() || !it->is_number())
        return false;
    double value = it->get<double>();
    return std::isfinite(value) && value > 0;
}

std::string filters_problem(const Json& args)
{
    auto filters = args.find("filters");
    if (filters == args.end() || filters->is_null())
        return {};
    if (!filters->is_array())
        return "dialog filters must be an array";
    for (const auto& filter : *filters) {
        auto name = filter.find("name");
        auto extensions = filter.find("extensions");
        if (!filter.is_object() || name == filter.end() || !name->is_string() || extensions == filter.end()
            || !extensions->is_array())
            return "each dialog filter needs a name and a list of extensions";
        for (const auto& extension : *extensions)
            if (!extension.is_string())
                return "dialog filter extensions must be strings";
    }
    return {};
}

// "en", "en_US", "pt_BR": two or three lower-case letters, then an
// optional "_" and two upper-case ones.
bool is_dictionary_name(const std::string& name)
{
    const auto lower = [](char c) { return c >= 'a' && c <= 'z'; };
    const auto upper = [](char c) { return c >= 'A' && c <= 'Z'; };
    std::size_t at = 0;
    while (at < name.size() && lower(name[at]))
        ++at;
    if (at < 2 || at > 3)
        return false;
    if (at == name.size())
        return true;
    return name.size() == at + 3 && name[at] == '_' && upper(name[at + 1]) && upper(name[at + 2]);
}

bool flag_set(const Json& args, const char* key)
{
    auto it = args.find(key);
    return it != args.end() && it->is_boolean() && it->get<bool>();
}

}  // namespace

std::string shell_arguments_problem(std::string_view operation, const Json& args)
{
    if (operation == "window.set_size") {
        if (!is_positive_finite_number(args, "width") || !is_positive_finite_number(args, "height"))
            return "window.set_size needs a positive width and height";
    } else if (operation == "webview.set_zoom") {
        if (!is_positive_finite_number(args, "factor"))
            return "webview.set_zoom needs a factor above 0";
    } else if (operation == "webview.set_spell_checking") {
        auto enabled = args.find("enabled");
        if (enabled == args.end() || !enabled->is_boolean())
            return "webview.set_spell_checking needs enabled true or false";
        auto languages = args.find("languages");
        if (languages == args.end() || !languages->is_array() || languages->size() > 8)
            return "webview.set_spell_checking needs a list of languages";
        // Dictionary names only ("en_US"): the list goes to the spell checker's library as it is.
        for (const auto& language : *languages) {
            if (!language.is_string() || !is_dictionary_name(language.get_ref<const std::string&>()))
                return "webview.set_spell_checking languages must be names like en_US";
        }
    } else if (operation == "opener.open_url") {
        auto url = args.find("url");
        if (url == args.end() || !url->is_string())
            return "opener.open_url needs a url string";
        if (!config::url_open_allowed(url->get_ref<const std::string&>()))
            return "opening this URL is not allowed";
    } else if (operation == "dialog.open") {
        // The page may ask for one file only; anything else is a different dialog.
        if (flag_set(args, "multiple") || flag_set(args, "directory"))
            return "only the single-file open dialog is allowed";
        return filters_problem(args);
    } else if (operation == "dialog.save") {
        if (auto name = args.find("default_name"); name != args.end() && !name->is_string())
            return "dialog.save needs a default_name string";
        if (auto folder = args.find("folder"); folder != args.end() && !folder->is_null() && !folder->is_string())
            return "dialog.save folder must be a string";
        if (auto ask = args.find("ask_overwrite"); ask != args.end() && !ask->is_boolean())
            return "dialog.save ask_overwrite must be true or false";
        return filters_problem(args);
    }
    return {};
}

Bridge::Bridge(CommandRunner commands, ShellOperations& shell) : m_commands(std::move(commands)), m_shell(shell) {}

Bridge::Bridge(ImmediateCommandRunner commands, ShellOperations& shell)
    : Bridge([commands = std::move(commands)](
                 std::string_view name, const Json& args,
                 std::function<void(core::DispatchResult)> done) { done(commands(name, args)); },
             shell)
{}

namespace {

BridgeAnswer command_answer(core::DispatchResult result, const std::string& name)
{
    switch (result.status) {
    case core::DispatchStatus::ok:
        return success(std::move(result.value));
    case core::DispatchStatus::command_failed:
        return failure(std::move(result.message));
    case core::DispatchStatus::unknown_command:
        return failure("unknown command " + name);
    case core::DispatchStatus::bad_arguments:
        return failure(result.message.empty() ? "invalid arguments for command " + name : std::move(result.message));
    }
    return failure("command " + name + " gave no answer");
}

}  // namespace

void Bridge::handle(std::string_view body, std::function<void(BridgeAnswer)> done)
{
    auto parsed = parse_bridge_request(body);
    if (auto* problem = std::get_if<std::string>(&parsed)) {
        done(failure(std::move(*problem)));
        return;
    }
    auto& request = std::get<BridgeRequest>(parsed);

    if (request.kind == RequestKind::command) {
        m_commands(request.name, request.args,
                   [name = request.name, done = std::move(done)](core::DispatchResult result) {
                       done(command_answer(std::move(result), name));
                   });
        return;
    }

    if (!config::shell_operation_allowed(request.name)) {
        done(failure("shell operation " + request.name + " is not allowed"));
        return;
    }
    if (auto problem = shell_arguments_problem(request.name, request.args); !problem.empty()) {
        done(failure(std::move(problem)));
        return;
    }
    m_shell.run(request.name, request.args, std::move(done));
}

std::string answer_body(const BridgeAnswer& answer)
{
    Json body = answer.ok ? Json{{"ok", true}, {"value", answer.value}} : Json{{"ok", false}, {"error", answer.error}};
    // Paths from the system may hold bytes that are not UTF-8; they reach the
    // page replaced, never as a failed answer.
    return body.dump(-1, ' ', false, Json::error_handler_t::replace);
}

}  // namespace tessary::shell

namespace tessary::shell {

namespace {

// Moves each long string of `value` into `raw`, leaving null in its place and
// its position in `places`; `at` is the position of `value` itself.
void take_long_strings(Json& value, Json& at, int depth, Json& places, std::vector<std::string>& raw)
{
    if (value.is_string()) {
        auto& text = value.get_ref<std::string&>();
        if (text.size() < raw_string_bytes)
            return;
        places.push_back(Json{{"at", at}, {"bytes", text.size()}});
        raw.push_back(std::move(text));
        value = nullptr;
        return;
    }
    if (depth >= max_request_depth)
        return;
    if (value.is_object()) {
        for (auto& [key, member] : value.items()) {
            at.push_back(key);
            take_long_strings(member, at, depth + 1, places, raw);
            at.erase(at.size() - 1);
        }
    } else if (value.is_array()) {
        for (std::size_t index = 0; index < value.size(); ++index) {
            at.push_back(index);
            take_long_strings(value[index], at, depth + 1, places, raw);
            at.erase(at.size() - 1);
        }
    }
}

}  // namespace

FramedAnswer framed_answer(BridgeAnswer answer)
{
    FramedAnswer framed;
    Json head = Json::object();
    head["ok"] = answer.ok;
    if (answer.ok) {
        Json places = Json::array();
        Json at = Json::array();
        take_long_strings(answer.value, at, 0, places, framed.raw);
        head["value"] = std::move(answer.value);
        if (!places.empty())
            head["raw"] = std::move(places);
    } else {
        head["error"] = std::move(answer.error);
    }
    framed.head = head.dump(-1, ' ', false, Json::error_handler_t::replace);
    framed.head += '\n';
    return framed;
}

bool accepts_framed_answer(std::optional<std::string_view> accept)
{
    if (!accept)
        return false;
    std::string_view rest = *accept;
    while (!rest.empty()) {
        std::size_t comma = rest.find(',');
        std::string_view range = rest.substr(0, comma);
        rest = comma == std::string_view::npos ? std::string_view() : rest.substr(comma + 1);
        range = range.substr(0, range.find(';'));
        while (!range.empty() && (range.front() == ' ' || range.front() == '\t'))
            range.remove_prefix(1);
        while (!range.empty() && (range.back() == ' ' || range.back() == '\t'))
            range.remove_suffix(1);
        if (range == framed_answer_type)
            return true;
    }
    return false;
}

}  // namespace tessary::shell
