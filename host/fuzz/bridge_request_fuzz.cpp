// Any request body the page (or a document inside it) could send: parsing
// and routing it must answer, never crash, recurse without bound or run a
// command the checks refused.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <optional>
#include <string_view>

#include "bridge.h"

namespace {

using tessary::shell::BridgeAnswer;
using tessary::shell::Json;

struct NoShell : tessary::shell::ShellOperations {
    void run(std::string_view, const Json&, std::function<void(BridgeAnswer)> done) override
    {
        done(tessary::shell::success(nullptr));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    std::string_view body(reinterpret_cast<const char*>(data), size);
    NoShell shell;
    tessary::shell::Bridge bridge(
        [](std::string_view, const Json& args) {
            // a command only ever sees an object of arguments
            if (!args.is_object())
                std::abort();
            return tessary::core::DispatchResult{tessary::core::DispatchStatus::ok, args, {}};
        },
        shell);
    std::optional<BridgeAnswer> answer;
    bridge.handle(body, [&](BridgeAnswer a) { answer = std::move(a); });
    if (!answer)
        std::abort();
    // the answer always serialises, whatever bytes the request held
    if (tessary::shell::answer_body(*answer).empty())
        std::abort();
    // and its framed form is one line of head, whatever the strings held
    auto framed = tessary::shell::framed_answer(std::move(*answer));
    if (framed.head.find('\n') != framed.head.size() - 1)
        std::abort();
    return 0;
}
