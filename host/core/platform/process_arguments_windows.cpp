#include "process_arguments.h"

#include "windows_support.h"

#include <shellapi.h>

namespace tessary::core::platform {

std::vector<std::string> process_arguments()
{
    int count = 0;
    LPWSTR* split = ::CommandLineToArgvW(::GetCommandLineW(), &count);
    if (!split)
        return {};
    std::vector<std::string> arguments;
    for (int i = 0; i < count; ++i)
        arguments.push_back(windows::from_wide(split[i]));
    ::LocalFree(split);
    return arguments;
}

}  // namespace tessary::core::platform
