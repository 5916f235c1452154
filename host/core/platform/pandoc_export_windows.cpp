#include "pandoc_export.h"

namespace tessary::core {

// Not built for Windows yet (it runs pandoc with POSIX spawn and pipes): the
// page hides the export entries while pandoc is not available.
Result<Json> pandoc_available_command(const Json&, CommandContext&) { return Json(false); }

Result<Json> export_pandoc_command(const Json&, CommandContext&) { return Failure{"pandoc is not installed"}; }

}  // namespace tessary::core
