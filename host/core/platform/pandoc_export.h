// Export to DOCX, ODT and EPUB through pandoc, when the system has it.
#pragma once

#include <optional>
#include <string>
#include <string_view>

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

// The `export_pandoc` command's work: writes `output` (an absolute native
// path ending in "." + `format`, not the document itself) from `markdown`,
// with the images it names taken relative to the folder of `document`.
[[nodiscard]] Result<Done> export_with_pandoc(const std::string& document, const std::string& output,
                                              std::string_view format, std::string_view markdown);

}  // namespace tessary::core
