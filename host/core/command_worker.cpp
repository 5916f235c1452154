#include "command_worker.h"

#include <algorithm>
#include <charconv>
#include <chrono>
#include <exception>
#include <map>

namespace tessary::core {

CommandWorker::CommandWorker(CommandContext context, BeforeRun before_run)
    : m_context(std::move(context)), m_before_run(std::move(before_run)), m_thread([this] { loop(); })
{}

CommandWorker::~CommandWorker()
{
    {
        std::lock_guard lock(m_mutex);
        // Set under the mutex so the worker cannot miss it between testing its condition and going
        // to sleep.
        m_stopping = true;
    }
    m_wake.notify_one();
    m_thread.join();
}

void CommandWorker::submit(std::string name, Json args, EmitFn emit, Done done)
{
    {
        std::lock_guard lock(m_mutex);
        m_jobs.push_back(Job{std::move(name), std::move(args), std::move(emit), std::move(done)});
    }
    m_wake.notify_one();
}

void CommandWorker::loop()
{
    for (;;) {
        Job job;
        {
            std::unique_lock lock(m_mutex);
            m_wake.wait(lock, [this] { return m_stopping || !m_jobs.empty(); });
            // The wait ends with an empty queue only when stopping, so jobs still queued at that
            // point run first.
            if (m_jobs.empty())
                return;
            job = std::move(m_jobs.front());
            m_jobs.pop_front();
        }
        if (m_before_run)
            m_before_run(job.name);
        CommandContext context{m_context.state, job.emit ? job.emit : m_context.emit, m_context.arguments};
        DispatchResult result = dispatch(job.name, job.args, context);
        if (job.done) {
            try {
                job.done(std::move(result));
            } catch (const std::exception&) {
                // An answer that cannot be delivered must not end the worker.
            }
        }
    }
}

CommandWorker::BeforeRun parse_command_delays(std::string_view setting)
{
    std::map<std::string, unsigned, std::less<>> delays;
    while (!setting.empty()) {
        size_t comma = setting.find(',');
        std::string_view entry = setting.substr(0, comma);
        // Without a comma the entry was the whole remaining text, and emptying the setting ends
        // the loop.
        setting = comma == std::string_view::npos ? std::string_view() : setting.substr(comma + 1);
        size_t equals = entry.find('=');
        if (equals == std::string_view::npos || equals == 0)
            continue;
        std::string_view digits = entry.substr(equals + 1);
        unsigned milliseconds = 0;
        auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), milliseconds);
        // The number must use up the whole text: "5ms" stops at 'm' and is skipped, as is a value
        // too large for unsigned.
        if (error != std::errc() || end != digits.data() + digits.size() || digits.empty())
            continue;
        // A repeated name keeps its last valid delay: "a=1,a=2" leaves 2.
        delays[std::string(entry.substr(0, equals))] = milliseconds;
    }
    if (delays.empty())
        return nullptr;
    return [delays = std::move(delays)](std::string_view name) {
        if (auto found = delays.find(name); found != delays.end())
            std::this_thread::sleep_for(std::chrono::milliseconds(found->second));
    };
}

CommandWorker::BeforeRun test_command_delays(const std::vector<std::string>& arguments, const char* setting)
{
    if (!setting || std::find(arguments.begin(), arguments.end(), "--automation") == arguments.end())
        return nullptr;
    return parse_command_delays(setting);
}

}  // namespace tessary::core
