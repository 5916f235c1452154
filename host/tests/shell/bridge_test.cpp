#include "bridge.h"

#include <gtest/gtest.h>

#include "case_names.h"

#include <optional>
#include <string>
#include <vector>

namespace {

using tessary::core::DispatchResult;
using tessary::core::DispatchStatus;
using tessary::shell::Bridge;
using tessary::shell::BridgeAnswer;
using tessary::shell::Json;
using tessary::shell::parse_bridge_request;
using tessary::shell::RequestKind;

// A command table shaped like the real one: exact names, typed arguments.
struct RecordingCommands {
    // Filled once a call has passed its argument check, so an empty list means no command did its
    // work, even if the table was asked.
    std::vector<std::string> ran;

    DispatchResult operator()(std::string_view name, const Json& args)
    {
        if (name == "read_md") {
            if (!args.contains("path") || !args["path"].is_string())
                return {DispatchStatus::bad_arguments, nullptr, "read_md needs path"};
            ran.emplace_back(name);
            return {DispatchStatus::ok, "text of " + args["path"].get<std::string>(), {}};
        }
        if (name == "fails") {
            ran.emplace_back(name);
            return {DispatchStatus::command_failed, nullptr, "Failed to read x: gone"};
        }
        return {DispatchStatus::unknown_command, nullptr, {}};
    }
};

struct RecordingShell : tessary::shell::ShellOperations {
    std::vector<std::pair<std::string, Json>> ran;
    void run(std::string_view operation, const Json& args, std::function<void(BridgeAnswer)> done) override
    {
        ran.emplace_back(std::string(operation), args);
        done(tessary::shell::success("done"));
    }
};

// Holds copies of the records, because the recorders themselves end with send().
struct Outcome {
    BridgeAnswer answer;
    std::vector<std::string> commands_ran;
    std::vector<std::string> operations_ran;
};

Outcome send(const std::string& body)
{
    RecordingCommands commands;
    RecordingShell shell;
    Bridge bridge([&](std::string_view name, const Json& args) { return commands(name, args); }, shell);
    std::optional<BridgeAnswer> answer;
    bridge.handle(body, [&](BridgeAnswer a) { answer = std::move(a); });
    EXPECT_TRUE(answer.has_value()) << "the bridge must answer every request";
    Outcome outcome{answer.value_or(BridgeAnswer{}), commands.ran, {}};
    for (const auto& [name, args] : shell.ran)
        outcome.operations_ran.push_back(name);
    return outcome;
}

struct RejectedRow {
    const char* body;
    const char* reason;
};

// Turns each RejectedRow into a test of its own, so one failing body does not hide the others.
class RejectedBeforeAnyWork : public testing::TestWithParam<RejectedRow> {};

TEST_P(RejectedBeforeAnyWork, NothingRuns)
{
    auto outcome = send(GetParam().body);
    EXPECT_FALSE(outcome.answer.ok) << GetParam().reason;
    EXPECT_FALSE(outcome.answer.error.empty()) << GetParam().reason;
    EXPECT_TRUE(outcome.commands_ran.empty()) << GetParam().reason;
    EXPECT_TRUE(outcome.operations_ran.empty()) << GetParam().reason;
}

INSTANTIATE_TEST_SUITE_P(
    Bridge, RejectedBeforeAnyWork,
    testing::Values(
        RejectedRow{"", "an empty body is not JSON"}, RejectedRow{"{kind: command}", "a body that is not JSON"},
        RejectedRow{"[\"command\", \"read_md\"]", "JSON that is not an object"},
        RejectedRow{R"({"name":"read_md","args":{"path":"a"}})", "no kind"},
        RejectedRow{R"({"kind":"plugin","name":"read_md","args":{}})", "unknown kind"},
        RejectedRow{R"({"kind":"command","args":{"path":"a"}})", "no name"},
        RejectedRow{R"({"kind":"command","name":7,"args":{"path":"a"}})", "name is not a string"},
        RejectedRow{R"({"kind":"command","name":"nope","args":{}})", "unregistered command"},
        RejectedRow{R"({"kind":"command","name":"Read_md","args":{"path":"a"}})", "name differs only in case"},
        RejectedRow{R"({"kind":"command","name":"READ_MD","args":{"path":"a"}})", "name differs only in case"},
        RejectedRow{R"({"kind":"command","name":"read_md","args":{"path":5}})", "argument of the wrong JSON type"},
        RejectedRow{R"({"kind":"command","name":"read_md","args":{}})", "missing argument"},
        RejectedRow{R"({"kind":"command","name":"read_md"})", "missing args object counts as no arguments"},
        RejectedRow{R"({"kind":"command","name":"read_md","args":["a"]})", "args that is not an object"},
        RejectedRow{R"({"kind":"command","name":"read_md","args":"a"})", "args that is a string"},
        RejectedRow{R"({"kind":"shell","name":"dialog.save","args":{"default_name":3}})", "save dialog name not text"},
        RejectedRow{R"({"kind":"shell","name":"dialog.save","args":{"filters":"md"}})",
                    "save dialog filters not a list"},
        RejectedRow{R"({"kind":"shell","name":"dialog.save","args":{"folder":3}})", "save dialog folder not text"},
        RejectedRow{R"({"kind":"shell","name":"dialog.save","args":{"ask_overwrite":"no"}})",
                    "overwrite flag not a boolean"},
        RejectedRow{R"({"kind":"shell","name":"dialog.message","args":{"message":"x"}})", "message dialog"},
        RejectedRow{R"({"kind":"shell","name":"dialog.ask","args":{}})", "ask dialog"},
        RejectedRow{R"({"kind":"shell","name":"dialog.confirm","args":{}})", "confirm dialog"},
        RejectedRow{R"({"kind":"shell","name":"Dialog.open","args":{}})", "operation names are exact"},
        RejectedRow{R"({"kind":"shell","name":"dialog.open","args":{"multiple":true}})", "several files"},
        RejectedRow{R"({"kind":"shell","name":"dialog.open","args":{"directory":true}})", "a folder dialog"},
        RejectedRow{R"({"kind":"shell","name":"dialog.open","args":{"filters":"md"}})", "filters not a list"},
        RejectedRow{R"({"kind":"shell","name":"dialog.open","args":{"filters":[{"name":"M","extensions":[1]}]}})",
                    "extension not a string"},
        RejectedRow{R"({"kind":"shell","name":"opener.open_url","args":{"url":"file:///etc/passwd"}})", "file: URL"},
        RejectedRow{R"js({"kind":"shell","name":"opener.open_url","args":{"url":"javascript:alert(1)"}})js",
                    "javascript: URL"},
        RejectedRow{R"({"kind":"shell","name":"opener.open_url","args":{}})", "no url"},
        RejectedRow{R"({"kind":"shell","name":"webview.set_zoom","args":{"factor":0}})", "zoom factor 0"},
        RejectedRow{R"({"kind":"shell","name":"webview.set_spell_checking","args":{"languages":["en_US"]}})",
                    "spelling without enabled"},
        RejectedRow{
            R"({"kind":"shell","name":"webview.set_spell_checking","args":{"enabled":true,"languages":["../x"]}})",
            "a dictionary name that is a path"},
        RejectedRow{
            R"({"kind":"shell","name":"webview.set_spell_checking","args":{"enabled":true,"languages":["en_us"]}})",
            "a region in lower case"},
        RejectedRow{
            R"({"kind":"shell","name":"webview.set_spell_checking","args":{"enabled":true,"languages":"en_US"}})",
            "languages not a list"},
        RejectedRow{R"({"kind":"shell","name":"webview.set_zoom","args":{"factor":-1.5}})", "negative zoom"},
        RejectedRow{R"({"kind":"shell","name":"webview.set_zoom","args":{"factor":"2"}})", "zoom as a string"},
        RejectedRow{R"({"kind":"shell","name":"window.set_size","args":{"width":800}})", "size without height"},
        RejectedRow{R"({"kind":"shell","name":"window.set_size","args":{"width":800,"height":-1}})", "negative height"},
        RejectedRow{R"({"kind":"shell","name":"process.exit","args":{}})", "an operation the shell never allows"},
        RejectedRow{R"({"kind":"shell","name":"fs.read_file","args":{"path":"/etc/passwd"}})", "file access"}),
    tessary::test_names::ByReason());

TEST(ParseBridgeRequest, DepthAndSizeAreBoundedBeforeParsing)
{
    using tessary::shell::max_request_bytes;
    using tessary::shell::max_request_depth;
    using tessary::shell::parse_bridge_request;
    auto nested = [](int depth) {
        auto count = static_cast<std::size_t>(depth);
        return R"({"kind":"command","name":"read_md","args":{"path":"a","x":)" + std::string(count, '[')
               + std::string(count, ']') + "}}";
    };
    struct Row {
        std::string body;
        bool parsed;
        const char* reason;
    };
    const Row rows[] = {
        {nested(max_request_depth - 2), true, "within the limit (request and args are two levels)"},
        {nested(max_request_depth - 1), false, "one level too deep"},
        {nested(50'000), false, "deep enough to exhaust the stack when parsed or copied"},
        {R"({"kind":"command","name":"read_md","args":{"path":")" + std::string(50'000, '[') + R"("}})", true,
         "brackets inside a string do not count"},
        {R"({"kind":"command","name":"read_md","args":{"path":"\\\"[[[[[[[[[[[[[[[[[[[[[["}})", true,
         "an escaped quote does not end the string"},
        {std::string(max_request_bytes + 1, ' '), false, "larger than the bridge takes"},
    };
    for (const Row& row : rows) {
        auto result = parse_bridge_request(row.body);
        EXPECT_EQ(std::holds_alternative<tessary::shell::BridgeRequest>(result), row.parsed) << row.reason;
    }
    auto deep = parse_bridge_request(nested(50'000));
    ASSERT_TRUE(std::holds_alternative<std::string>(deep));
    EXPECT_EQ(std::get<std::string>(deep), "bridge request is nested too deeply");
}

TEST(Bridge, CommandResultReachesThePage)
{
    auto outcome = send(R"({"kind":"command","name":"read_md","args":{"path":"/a.md"}})");
    ASSERT_TRUE(outcome.answer.ok);
    EXPECT_EQ(outcome.answer.value, "text of /a.md");
    EXPECT_EQ(outcome.commands_ran, std::vector<std::string>{"read_md"});
}

TEST(Bridge, ExtraKeysAreIgnored)
{
    auto outcome = send(R"({"kind":"command","name":"read_md","args":{"path":"/a.md","mode":"fast"},"id":3})");
    ASSERT_TRUE(outcome.answer.ok) << outcome.answer.error;
    EXPECT_EQ(outcome.answer.value, "text of /a.md");
}

TEST(Bridge, CommandErrorStringIsPassedOnUnchanged)
{
    auto outcome = send(R"({"kind":"command","name":"fails","args":{}})");
    EXPECT_FALSE(outcome.answer.ok);
    EXPECT_EQ(outcome.answer.error, "Failed to read x: gone");
}

TEST(Bridge, AllowedShellOperationRunsWithItsArguments)
{
    struct Row {
        const char* body;
        const char* operation;
    };
    for (
        const Row& row : {
            Row{R"({"kind":"shell","name":"dialog.open","args":{"filters":[{"name":"Markdown","extensions":["md","markdown"]}]}})",
                "dialog.open"},
            Row{R"({"kind":"shell","name":"dialog.save","args":{"filters":[{"name":"Markdown","extensions":["md"]}],"default_name":"untitled.md"}})",
                "dialog.save"},
            Row{R"({"kind":"shell","name":"dialog.save","args":{"default_name":"a.html","folder":"/d","ask_overwrite":false}})",
                "dialog.save"},
            Row{R"({"kind":"shell","name":"opener.open_url","args":{"url":"https://example.org/a?b"}})",
                "opener.open_url"},
            Row{R"({"kind":"shell","name":"opener.open_url","args":{"url":"mailto:a@example.org"}})",
                "opener.open_url"},
            Row{R"({"kind":"shell","name":"webview.set_zoom","args":{"factor":1.5}})", "webview.set_zoom"},
            Row{R"({"kind":"shell","name":"webview.print"})", "webview.print"},
            Row{R"({"kind":"shell","name":"webview.set_spell_checking","args":{"enabled":true,"languages":["en_US","de"]}})",
                "webview.set_spell_checking"},
            Row{R"({"kind":"shell","name":"window.set_size","args":{"width":800,"height":600}})", "window.set_size"},
            Row{R"({"kind":"shell","name":"window.current_monitor"})", "window.current_monitor"},
            Row{R"({"kind":"shell","name":"window.destroy","args":{}})", "window.destroy"},
        }) {
        auto outcome = send(row.body);
        EXPECT_TRUE(outcome.answer.ok) << row.body << ": " << outcome.answer.error;
        EXPECT_EQ(outcome.operations_ran, std::vector<std::string>{row.operation}) << row.body;
    }
}

TEST(BridgeAnswerBody, InvalidUtf8InAPathIsReplacedNotFatal)
{
    auto body = tessary::shell::answer_body(tessary::shell::failure("Failed to read /tmp/\xff.md: gone"));
    auto parsed = Json::parse(body);
    EXPECT_EQ(parsed["ok"], false);
    EXPECT_EQ(parsed["error"], "Failed to read /tmp/\xEF\xBF\xBD.md: gone");
}

TEST(BridgeAnswerBody, RecordsKeepTheirKeyOrder)
{
    // A listing is documented as dir, parent, entries; an alphabetically
    // sorting JSON type would put entries first.
    tessary::shell::Json listing;
    listing["dir"] = "/d";
    listing["parent"] = "/";
    listing["entries"] = tessary::shell::Json::array({{{"name", "a.md"}, {"path", "/d/a.md"}, {"is_dir", false}}});
    EXPECT_EQ(
        tessary::shell::answer_body(tessary::shell::success(listing)),
        R"({"ok":true,"value":{"dir":"/d","parent":"/","entries":[{"name":"a.md","path":"/d/a.md","is_dir":false}]}})");
}

TEST(ParseBridgeRequest, KindAndArguments)
{
    auto parsed = parse_bridge_request(R"({"kind":"shell","name":"window.inner_size","args":null})");
    ASSERT_TRUE(std::holds_alternative<tessary::shell::BridgeRequest>(parsed));
    const auto& request = std::get<tessary::shell::BridgeRequest>(parsed);
    EXPECT_EQ(request.kind, RequestKind::shell_operation);
    EXPECT_EQ(request.name, "window.inner_size");
    EXPECT_TRUE(request.args.is_object());
}

TEST(Bridge, ACommandThatFinishesLaterIsAnsweredThenWithItsErrorText)
{
    RecordingShell shell;
    std::function<void(DispatchResult)> pending;
    Bridge bridge(
        [&](std::string_view, const Json&, std::function<void(DispatchResult)> done) { pending = std::move(done); },
        shell);
    std::optional<BridgeAnswer> answer;
    bridge.handle(R"({"kind":"command","name":"read_md","args":{"path":"/x.md"}})",
                  [&](BridgeAnswer a) { answer = std::move(a); });
    ASSERT_TRUE(pending) << "the command was handed over";
    EXPECT_FALSE(answer) << "no answer before the command finished";
    pending(DispatchResult{DispatchStatus::unknown_command, nullptr, {}});
    ASSERT_TRUE(answer);
    EXPECT_FALSE(answer->ok);
    EXPECT_EQ(answer->error, "unknown command read_md");
}

}  // namespace

namespace framing {

using tessary::shell::accepts_framed_answer;
using tessary::shell::framed_answer;
using tessary::shell::FramedAnswer;
using tessary::shell::raw_string_bytes;

// The default size is the shortest that travels raw: a string of raw_string_bytes leaves the head,
// and one byte less stays in it.
std::string long_text(char fill, std::size_t size = raw_string_bytes) { return std::string(size, fill); }

// The answer put back together as the page's client does it: the head's
// JSON, each raw string placed where its entry says, byte counts checked.
Json reassemble(const FramedAnswer& framed)
{
    EXPECT_EQ(framed.head.find('\n'), framed.head.size() - 1) << "one newline, at the end of the head";
    Json answer = Json::parse(framed.head);
    auto places = answer.contains("raw") ? answer["raw"] : Json::array();
    EXPECT_EQ(places.size(), framed.raw.size());
    for (std::size_t i = 0; i < places.size() && i < framed.raw.size(); ++i) {
        EXPECT_EQ(places[i]["bytes"], framed.raw[i].size());
        Json* holder = &answer["value"];
        for (const auto& key : places[i]["at"])
            holder = key.is_number() ? &(*holder)[key.get<std::size_t>()] : &(*holder)[key.get<std::string>()];
        EXPECT_TRUE(holder->is_null()) << "a raw string goes where the head left null";
        *holder = framed.raw[i];
    }
    answer.erase("raw");
    return answer;
}

TEST(FramedAnswer, LongStringsTravelRawAndPutBackGiveTheAnswer)
{
    Json read = Json::object();
    read["content"] = "\xEF\xBB\xBF# Title\r\n" + long_text('a') + "\n\"quoted\" \\ \x01 ü";
    read["identity"] = "12:34:00000000000000ff";
    Json nested = Json::object();
    nested["entries"] = Json::array({Json{{"name", "a.md"}, {"text", long_text('b')}}, Json{{"text", long_text('c')}}});
    nested["note"] = "short\nwith a newline";
    struct Row {
        const char* name;
        Json value;
        std::vector<Json> places;  // the head's "at" lists, in body order
    };
    for (const Row& row : {
             Row{"a read with identity", read, {Json::array({"content"})}},
             Row{"the value itself", Json(long_text('x') + "\n"), {Json::array()}},
             Row{"strings inside records in a list",
                 nested,
                 {Json::array({"entries", 0, "text"}), Json::array({"entries", 1, "text"})}},
             Row{"one byte short of long stays in the head", Json(long_text('y', raw_string_bytes - 1)), {}},
             Row{"short strings only", Json{{"dir", "/d"}, {"parent", nullptr}}, {}},
         }) {
        auto framed = framed_answer(tessary::shell::success(row.value));
        Json head = Json::parse(framed.head);
        std::vector<Json> places;
        for (const auto& place : head.value("raw", Json::array()))
            places.push_back(place["at"]);
        EXPECT_EQ(places, row.places) << row.name;
        EXPECT_EQ(head.contains("raw"), !row.places.empty()) << row.name << ": no list when nothing is raw";
        EXPECT_EQ(reassemble(framed), (Json{{"ok", true}, {"value", row.value}})) << row.name;
    }
}

TEST(FramedAnswer, RawBytesAreTheStringsOwnEvenWhenNotUtf8)
{
    std::string bytes = long_text('z') + "\xff\xfe end";
    auto framed = framed_answer(tessary::shell::success(Json(bytes)));
    ASSERT_EQ(framed.raw.size(), 1u);
    EXPECT_EQ(framed.raw[0], bytes);
    EXPECT_EQ(framed.head,
              R"({"ok":true,"value":null,"raw":[{"at":[],"bytes":)" + std::to_string(bytes.size()) + "}]}\n");
}

TEST(FramedAnswer, ErrorsStayInTheHeadWithBadBytesReplaced)
{
    auto framed = framed_answer(tessary::shell::failure("Failed to read /tmp/\xff.md: " + long_text('e')));
    EXPECT_TRUE(framed.raw.empty());
    EXPECT_EQ(Json::parse(framed.head),
              (Json{{"ok", false}, {"error", "Failed to read /tmp/\xEF\xBF\xBD.md: " + long_text('e')}}));
}

TEST(FramedAnswer, StringsDeeperThanTheRequestBoundStayInTheHead)
{
    Json deep = long_text('d');
    for (int level = 0; level <= tessary::shell::max_request_depth; ++level)
        deep = Json::array({deep});
    auto framed = framed_answer(tessary::shell::success(deep));
    EXPECT_TRUE(framed.raw.empty());
    EXPECT_EQ(Json::parse(framed.head)["value"], deep);
}

TEST(FramedAnswer, OnlyAnAcceptHeaderNamingItAsksForIt)
{
    struct Row {
        std::optional<std::string_view> accept;
        bool framed;
    };
    for (const Row& row : {
             Row{std::nullopt, false},
             Row{"application/json", false},
             Row{"*/*", false},
             Row{"application/x-tessary-answer-2", false},
             Row{"application/x-tessary-answer", true},
             Row{"application/x-tessary-answer, application/json", true},
             Row{"text/html,\t application/x-tessary-answer ;q=0.9", true},
         }) {
        EXPECT_EQ(accepts_framed_answer(row.accept), row.framed) << row.accept.value_or("(none)");
    }
}

}  // namespace framing
