#include "image_save.h"

namespace tessary::core {

// Not built for Windows yet: the save beside the document needs the
// no-follow, create-only open the Linux version makes. Answered as an error,
// so the page says the image was not saved instead of linking a missing file.
Result<std::string> save_pasted_image(const std::string&, std::string_view, std::time_t)
{
    return Failure{"saving images is not available on this system yet"};
}

Result<std::string> save_dropped_image(const std::string&, const std::string&, std::time_t)
{
    return Failure{"saving images is not available on this system yet"};
}

}  // namespace tessary::core
