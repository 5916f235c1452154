// The host side of the page's bridge, without any platform code: the page
// POSTs one JSON request per call to its own origin; this file reads the
// request, checks it, and routes it either to a host command or to a shell
// operation. The backend only moves bytes and checks who is calling.
//
// Request body:  {"kind": "command" | "shell", "name": <string>, "args": <object>}
// Answer body:   {"ok": true, "value": <json>}  or  {"ok": false, "error": <string>}
#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json.hpp>

#include "commands.h"

namespace tessary::shell {

// Insertion-ordered, so that records keep their documented key order on the wire.
using Json = core::Json;

enum class RequestKind { command, shell_operation };

struct BridgeRequest {
    RequestKind kind;
    std::string name;
    Json args;  // always an object
};

struct BridgeAnswer {
    bool ok = false;
    Json value;  // meaningful when ok
    std::string error;  // meaningful when not ok
};

[[nodiscard]] BridgeAnswer success(Json value);
[[nodiscard]] BridgeAnswer failure(std::string message);

// Bounds on a request body. The page's real calls nest four levels at most
// (request, args, a filter list, a filter); the size leaves room for writing
// a very large document.
inline constexpr std::size_t max_request_bytes = std::size_t{256} << 20;
inline constexpr int max_request_depth = 16;

// parse_bridge_request()
//
// Reads one request body. Answers the request, or the bridge's own rejection
// text when the body is larger than max_request_bytes, nests arrays and
// objects deeper than max_request_depth (checked before parsing, so no
// body can exhaust the stack), is not JSON, not an object, has no usable
// "kind" or "name", or has "args" that is present but not an object. A
// missing "args" counts as {}.
[[nodiscard]] std::variant<BridgeRequest, std::string> parse_bridge_request(std::string_view body);

// shell_arguments_problem()
//
// Checks the arguments of an allowed shell operation before it runs; empty
// when they are usable, else the rejection text. Extra keys are ignored.
// Example: {"factor": 0} for "webview.set_zoom" is refused (the factor must
// be above 0).
[[nodiscard]] std::string shell_arguments_problem(std::string_view operation, const Json& args);

// What the backend provides for shell operations. `run` is called only for
// operations the capability table allows, with checked arguments; it may
// answer later (the open-file dialog answers when the user has chosen).
class ShellOperations {
public:
    virtual ~ShellOperations() = default;
    virtual void run(std::string_view operation, const Json& args, std::function<void(BridgeAnswer)> done) = 0;
};

// Runs a command and answers through the callback, exactly once, possibly
// later and from another thread. A runner that answers at once can be given
// as a plain function of name and arguments.
using CommandRunner =
    std::function<void(std::string_view name, const Json& args, std::function<void(core::DispatchResult)> done)>;
using ImmediateCommandRunner = std::function<core::DispatchResult(std::string_view name, const Json& args)>;

// Bridge
//
// Routes checked requests. The caller has already established that the
// request comes from our own page.
class Bridge {
public:
    Bridge(CommandRunner commands, ShellOperations& shell);
    Bridge(ImmediateCommandRunner commands, ShellOperations& shell);

    // Answers `body` through `done`, exactly once (possibly after returning,
    // on the thread the command runner answers from).
    void handle(std::string_view body, std::function<void(BridgeAnswer)> done);

private:
    CommandRunner m_commands;
    ShellOperations& m_shell;
};

// The answer as plain JSON, for any caller.
[[nodiscard]] std::string answer_body(const BridgeAnswer& answer);

// The answer in the form the page's own client asks for (with the request
// header `Accept: application/x-tessary-answer`). JSON-escaping a document
// of tens of megabytes and parsing it again in the page cost more than moving
// its bytes, so long strings travel as they are:
//
//   body  = head "\n" string_1 string_2 ...
//   head  = the JSON answer with each long string of the value replaced by
//           null, and a key "raw": [{"at": [key or index, ...], "bytes": n}]
//           naming, in body order, where each one goes and its length in
//           bytes ("at" is [] for a value that is itself a long string).
//
// The head holds no newline (JSON escapes them); "raw" is left out when no
// string is long. A string is long from raw_string_bytes on; strings nested
// deeper than max_request_depth stay in the head. Long strings are moved
// out of `answer`, not copied; bytes that are not UTF-8 travel as they are
// (the page's decoder replaces them, as answer_body does).
inline constexpr std::string_view framed_answer_type = "application/x-tessary-answer";
inline constexpr std::size_t raw_string_bytes = 64 * 1024;

struct FramedAnswer {
    std::string head;  // ends with the newline
    std::vector<std::string> raw;  // in body order
};
[[nodiscard]] FramedAnswer framed_answer(BridgeAnswer answer);

// Whether a request's Accept header asks for framed_answer (a media range
// list naming framed_answer_type).
[[nodiscard]] bool accepts_framed_answer(std::optional<std::string_view> accept);

}  // namespace tessary::shell
