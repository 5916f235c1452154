#include "launch_preread.h"

#include <thread>

#include <sys/stat.h>

#include "document_file.h"
#include "file_identity.h"

namespace tessary::core {

namespace {

bool same_time(const timespec& left, const timespec& right)
{
    return left.tv_sec == right.tv_sec && left.tv_nsec == right.tv_nsec;
}

std::optional<LaunchPreread::Stamp> stamp_of(const std::string& path)
{
    struct stat info {};
    if (::stat(path.c_str(), &info) != 0)
        return std::nullopt;
    return LaunchPreread::Stamp{info.st_dev, info.st_ino, info.st_size, info.st_mtim, info.st_ctim};
}

}  // namespace

bool LaunchPreread::Stamp::operator==(const Stamp& other) const
{
    return device == other.device && inode == other.inode && size == other.size
           && same_time(modified, other.modified) && same_time(changed, other.changed);
}

LaunchPreread::~LaunchPreread()
{
    wait_for_read();
}

void LaunchPreread::start(std::string path)
{
    {
        std::lock_guard lock(m_mutex);
        if (m_started)
            return;
        m_started = true;
        m_path = path;
    }
    std::thread([this, path = std::move(path)] {
        // A file written while it was read could be torn: the stamps on both
        // sides of the read must agree, or the page reads it itself.
        auto before = stamp_of(path);
        auto text = read_document(path);
        auto after = stamp_of(path);
        std::optional<PrereadDocument> document;
        if (text.ok() && before && after && *before == *after) {
            std::string identity = file_identity(path, text.value());
            document = PrereadDocument{std::move(text).value(), std::move(identity)};
        }
        {
            std::lock_guard lock(m_mutex);
            m_document = std::move(document);
            m_stamp = after;
            m_done = true;
        }
        m_read_over.notify_all();
    }).detach();
}

std::optional<PrereadDocument> LaunchPreread::take(const std::string& path)
{
    std::optional<PrereadDocument> document;
    std::optional<Stamp> stamp;
    {
        std::unique_lock lock(m_mutex);
        if (!m_started || m_taken)
            return std::nullopt;
        m_taken = true;
        // Another path first: the launch document's text has lost its use.
        bool wanted = path == m_path;
        m_read_over.wait(lock, [this] { return m_done; });
        if (wanted) {
            document = std::move(m_document);
            stamp = m_stamp;
        }
        m_document.reset();
    }
    if (!document || !stamp)
        return std::nullopt;
    auto now = stamp_of(path);
    if (!now || !(*now == *stamp))
        return std::nullopt;
    return document;
}

void LaunchPreread::wait_for_read()
{
    std::unique_lock lock(m_mutex);
    if (m_started)
        m_read_over.wait(lock, [this] { return m_done; });
}

}  // namespace tessary::core
