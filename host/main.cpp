#include <iostream>

#include "app.h"
#include "cli_options.h"

int main(int argc, char** argv)
{
    // --help and --version answer without a window, even with no display.
    if (auto code = tessary::handle_cli_options(argc, argv, std::cout))
        return *code;
    tessary::run();
    return 0;
}
