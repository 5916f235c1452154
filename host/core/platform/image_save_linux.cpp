#include "image_save.h"

#include <cerrno>
#include <cstdio>
#include <fstream>
#include <iterator>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "image_embed.h"
#include "system_error.h"

namespace tessary::core {

namespace {

Result<Done> write_new_file(const std::string& path, std::string_view bytes)
{
    // O_EXCL: a file of that name, or a link, is never written through.
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0)
        return Failure{system_error_text(errno)};
    std::size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote < 0 && errno == EINTR)
            continue;
        if (wrote <= 0) {
            int error = wrote < 0 ? errno : EIO;
            ::close(fd);
            ::unlink(path.c_str());
            return Failure{system_error_text(error)};
        }
        done += static_cast<std::size_t>(wrote);
    }
    if (::fsync(fd) != 0 || ::close(fd) != 0) {
        int error = errno;
        ::unlink(path.c_str());
        return Failure{system_error_text(error)};
    }
    return Done{};
}

}  // namespace

Result<std::string> save_image_beside(const std::string& document_path, std::string_view bytes, std::time_t now)
{
    if (document_path.empty() || document_path.front() != '/')
        return Failure{"The document's path is not absolute"};
    if (bytes.size() > image_size_limit)
        return Failure{"The image is larger than 32 MB"};
    auto kind = image_kind(bytes);
    if (!kind)
        return Failure{"Not a PNG, JPEG, GIF or WebP image"};
    const auto slash = document_path.find_last_of('/');
    const std::string folder = document_path.substr(0, slash == 0 ? 1 : slash);
    const std::string images = (folder == "/" ? "" : folder) + "/images";

    struct stat status {};
    if (::lstat(images.c_str(), &status) != 0) {
        if (errno != ENOENT)
            return Failure{system_error_text(errno)};
        if (::mkdir(images.c_str(), 0755) != 0 && errno != EEXIST)
            return Failure{system_error_text(errno)};
        if (::lstat(images.c_str(), &status) != 0)
            return Failure{system_error_text(errno)};
    }
    if (!S_ISDIR(status.st_mode))
        return Failure{"\"images\" beside the document is not a folder"};

    std::tm local{};
    ::localtime_r(&now, &local);
    char stamp[80];
    std::snprintf(stamp, sizeof stamp, "image-%04d%02d%02d-%02d%02d%02d", local.tm_year + 1900, local.tm_mon + 1,
                  local.tm_mday, local.tm_hour, local.tm_min, local.tm_sec);
    for (int attempt = 1; attempt <= 1000; ++attempt) {
        std::string name = std::string(stamp) + (attempt > 1 ? "-" + std::to_string(attempt) : "") + "."
                           + std::string(*kind);
        auto written = write_new_file(images + "/" + name, bytes);
        if (written.ok())
            return "images/" + name;
        if (written.error() != system_error_text(EEXIST))
            return Failure{"Failed to write " + images + "/" + name + ": " + written.error()};
    }
    return Failure{system_error_text(EEXIST)};
}

namespace {

Result<std::string> read_image_file(const std::string& path)
{
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0)
        return Failure{"Failed to read " + path + ": " + system_error_text(errno)};
    if (!S_ISREG(status.st_mode))
        return Failure{"Failed to read " + path + ": not a regular file"};
    if (static_cast<std::uintmax_t>(status.st_size) > image_size_limit)
        return Failure{"The image is larger than 32 MB"};
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return Failure{"Failed to read " + path + ": " + system_error_text(errno)};
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

Result<std::string> save_pasted_image(const std::string& document_path, std::string_view base64, std::time_t now)
{
    // a screenshot is far below the limit; its base64 is 4/3 of it
    if (base64.size() > image_size_limit / 3 * 4 + 4)
        return Failure{"The image is larger than 32 MB"};
    auto decoded = decode_base64(base64);
    if (!decoded)
        return Failure{"save_image data is not base64"};
    return save_image_beside(document_path, *decoded, now);
}

Result<std::string> save_dropped_image(const std::string& document_path, const std::string& source, std::time_t now)
{
    auto read = read_image_file(source);
    if (!read.ok())
        return Failure{read.error()};
    return save_image_beside(document_path, read.value(), now);
}

}  // namespace tessary::core
