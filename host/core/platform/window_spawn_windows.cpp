#include "window_spawn.h"

#include <vector>

#include "system_error.h"
#include "windows_support.h"

namespace tessary::core {

namespace {

// One argument spelled so that the C runtime's (and CommandLineToArgvW's)
// splitting gives it back unchanged: quotes, backslashes before a quote and
// trailing backslashes inside quotes are escaped.
std::wstring quoted_argument(const std::wstring& argument)
{
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos)
        return argument;
    std::wstring quoted = L"\"";
    size_t backslashes = 0;
    for (wchar_t c : argument) {
        if (c == L'\\') {
            ++backslashes;
            continue;
        }
        quoted.append(c == L'"' ? backslashes * 2 + 1 : backslashes, L'\\');
        backslashes = 0;
        quoted += c;
    }
    quoted.append(backslashes * 2, L'\\');
    quoted += L'"';
    return quoted;
}

}  // namespace

Result<std::string> current_executable()
{
    std::vector<wchar_t> buffer(MAX_PATH);
    for (;;) {
        DWORD length = ::GetModuleFileNameW(nullptr, buffer.data(), static_cast<DWORD>(buffer.size()));
        if (length == 0)
            return Failure{system_error_text(platform::windows::last_errno())};
        if (length < buffer.size())
            return platform::windows::from_wide(std::wstring_view(buffer.data(), length));
        buffer.resize(buffer.size() * 2);
    }
}

Result<pid_t> spawn_detached(const std::string& executable, const std::string& argument)
{
    auto wide_executable = platform::windows::to_wide(executable);
    auto wide_argument = platform::windows::to_wide(argument);
    if (!wide_executable || !wide_argument)
        return Failure{system_error_text(EILSEQ)};
    std::wstring command_line = quoted_argument(*wide_executable) + L" " + quoted_argument(*wide_argument);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION started{};
    // No creation flags and no inherited handles: the new window is a
    // process of its own, which nobody waits for.
    if (!::CreateProcessW(wide_executable->c_str(), command_line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                          &startup, &started))
        return Failure{system_error_text(platform::windows::last_errno())};
    ::CloseHandle(started.hThread);
    ::CloseHandle(started.hProcess);
    return static_cast<pid_t>(started.dwProcessId);
}

}  // namespace tessary::core
