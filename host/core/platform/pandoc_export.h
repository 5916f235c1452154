// Export to DOCX, ODT and EPUB through pandoc, when the system has it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "commands.h"
#include "result.h"

namespace tessary::core {

// The pandoc executable found on PATH, or none.
[[nodiscard]] std::optional<std::string> find_pandoc();

// Runs `pandoc` on `markdown` (given on its standard input) to write
// `output` in `format` ("docx", "odt" or "epub"), taking images relative to
// `resource_folder`. Arguments go to the program as they are, no shell. A
// failure answers pandoc's own message.
[[nodiscard]] Result<Done> run_pandoc(const std::string& pandoc, std::string_view format, const std::string& output,
                                      std::string_view markdown, const std::string& resource_folder);

// `pandoc_available`: whether the export can be offered.
[[nodiscard]] Result<Json> pandoc_available_command(const Json& args, CommandContext& context);
// `export_pandoc`: {path: the document, output, format, content}.
[[nodiscard]] Result<Json> export_pandoc_command(const Json& args, CommandContext& context);

}  // namespace tessary::core
