#include "launch_preread.h"

#include <thread>

#include "document_file.h"
#include "file_identity.h"

namespace tessary::core {

LaunchPreread::~LaunchPreread() { wait_for_read(); }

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
        auto before = platform::file_stamp(path);
        auto text = read_document(path);
        auto after = platform::file_stamp(path);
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
    std::optional<platform::FileStamp> stamp;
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
    auto now = platform::file_stamp(path);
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
