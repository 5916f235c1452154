#include "pandoc_export.h"

namespace tessary::core {

// Not built for Windows yet (it runs pandoc with POSIX spawn and pipes): the
// page hides the export entries while pandoc is not available.
std::optional<std::string> find_pandoc() { return std::nullopt; }

Result<Done> run_pandoc(const std::string&, std::string_view, const std::string&, std::string_view, const std::string&)
{
    return Failure{"pandoc is not installed"};
}

Result<Done> export_with_pandoc(const std::string&, const std::string&, std::string_view, std::string_view)
{
    return Failure{"pandoc is not installed"};
}

}  // namespace tessary::core
