// The launch document, read while the window and the page are still coming
// up: the host knows the path before the page can ask for it, and the page's
// first read is then answered without touching the disk.
#pragma once

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <optional>
#include <string>

#include "file_status.h"

namespace tessary::core {

struct PrereadDocument {
    std::string content;
    std::string identity;  // as file_identity() gives it
};

class LaunchPreread {
public:
    LaunchPreread() = default;
    // Waits for a read still under way: its thread writes here.
    ~LaunchPreread();
    LaunchPreread(const LaunchPreread&) = delete;
    LaunchPreread& operator=(const LaunchPreread&) = delete;

    // start()
    //
    // Begins reading the document at `path` (native, absolute) on a thread of
    // its own. Called at most once, before any command can run.
    void start(std::string path);

    // take()
    //
    // The first read of the process comes here. When it is for the launch
    // document, the text read at launch, provided the file is still the same
    // inode with the size and the modification and change times it had then;
    // otherwise none, and the caller reads the file itself (so a failure
    // gives its usual error text). Waits for a read still under way. Only the
    // first call can answer: the text is not kept past it.
    [[nodiscard]] std::optional<PrereadDocument> take(const std::string& path);

    // wait_for_read()
    //
    // Returns once the read begun by start() is over (at once without one).
    // For tests that change the file after it was read.
    void wait_for_read();

private:
    std::mutex m_mutex;
    std::condition_variable m_read_over;
    bool m_started = false;
    bool m_done = false;
    bool m_taken = false;
    std::string m_path;
    std::optional<PrereadDocument> m_document;
    std::optional<platform::FileStamp> m_stamp;
};

}  // namespace tessary::core
