#include "cli_options.h"

#include <string_view>

#include "config.h"

namespace tessary {

namespace {

void write_usage(std::ostream& out)
{
    out << "Usage: tessary [--edit] [--zoom=FACTOR] [--new] [DOCUMENT.md]\n"
           "\n"
           "Opens a Markdown document in a new "
        << config::product_name
        << " window.\n"
           "\n"
           "  DOCUMENT.md     the document to open: an existing file whose name ends in .md\n"
           "  --edit          start in edit mode\n"
           "  --zoom=FACTOR   start with the page zoomed by FACTOR, e.g. --zoom=1.25\n"
           "  --new           start with a new untitled document when no DOCUMENT.md is given\n"
           "  --help          show this help and exit\n"
           "  --version       show the version and exit\n";
}

void write_version(std::ostream& out) { out << config::product_name << ' ' << config::version << '\n'; }

}  // namespace

std::optional<int> handle_cli_options(int argc, char** argv, std::ostream& out)
{
    for (int index = 1; index < argc; ++index) {
        if (argv[index] == nullptr)
            continue;
        const std::string_view argument = argv[index];
        if (argument == "--help") {
            write_usage(out);
        } else if (argument == "--version") {
            write_version(out);
        } else {
            continue;
        }
        // A closed or full standard output must not pass for a printed answer.
        out.flush();
        return out ? 0 : 1;
    }
    return std::nullopt;
}

}  // namespace tessary
