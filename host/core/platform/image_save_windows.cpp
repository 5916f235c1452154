#include "image_save.h"

namespace tessary::core {

// Not built for Windows yet: the save beside the document needs the
// no-follow, create-only open the Linux version makes. Answered as an error,
// so the page says the image was not saved instead of linking a missing file.
Result<Json> save_image_command(const Json&, CommandContext&)
{
    return Failure{"saving images is not available on this system yet"};
}

}  // namespace tessary::core
