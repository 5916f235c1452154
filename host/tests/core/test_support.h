// Shared helpers for the core tests: real temporary folders and, on POSIX,
// running a case in a forked child (for process-wide limits and dropped
// privileges). The folder and file helpers also build for Windows, where the
// cross-check runs the portable tests under wine.
#pragma once

#ifndef _WIN32
#include <fcntl.h>
#include <grp.h>
#include <sched.h>
#include <signal.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#endif

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <sstream>
#include <string>

#include <gtest/gtest.h>

namespace tessary::core::testing {

// A fresh folder under the system's temporary directory, removed afterwards.
class TempFolder {
public:
#ifndef _WIN32
    TempFolder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessary-core-XXXXXX").string();
        char* made = ::mkdtemp(pattern.data());
        if (!made)
            throw std::runtime_error("mkdtemp failed");
        m_path = made;
        // Traversable by a child that has dropped to "nobody".
        ::chmod(m_path.c_str(), 0755);
    }
    ~TempFolder()
    {
        std::error_code ignored;
        // Give back permissions a case took away, so everything can go.
        for (auto it = std::filesystem::recursive_directory_iterator(
                 m_path, std::filesystem::directory_options::skip_permission_denied, ignored);
             it != std::filesystem::recursive_directory_iterator(); it.increment(ignored))
            if (!it->is_symlink(ignored) && it->is_directory(ignored))
                ::chmod(it->path().c_str(), 0755);
        std::filesystem::remove_all(m_path, ignored);
    }
#else
    // The core splits paths at "/" alone, which Windows also accepts: the
    // folder is spelled with forward slashes.
    TempFolder()
    {
        static std::atomic<unsigned> counter{0};
        auto base = std::filesystem::temp_directory_path();
        auto stamp = std::chrono::steady_clock::now().time_since_epoch().count();
        for (int attempt = 0; attempt < 100; ++attempt) {
            auto candidate = base / ("tessary-core-" + std::to_string(stamp) + "-" + std::to_string(counter++));
            if (std::filesystem::create_directory(candidate)) {
                m_path = std::filesystem::path(candidate.generic_string());
                return;
            }
        }
        throw std::runtime_error("cannot make a temporary folder");
    }
    ~TempFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
#endif
    TempFolder(const TempFolder&) = delete;
    TempFolder& operator=(const TempFolder&) = delete;

    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }
    // `name` is a native path's bytes (UTF-8 text on Windows), joined as such.
    [[nodiscard]] std::string operator/(const std::string& name) const
    {
#ifdef _WIN32
        auto base = m_path.generic_u8string();
        return std::string(base.begin(), base.end()) + "/" + name;
#else
        return (m_path / name).string();
#endif
    }

private:
    std::filesystem::path m_path;
};

// A native path as the file streams take it: the bytes themselves on POSIX;
// on Windows UTF-8 text (as the core's paths are), not the ANSI code page a
// narrow string would be read in.
inline std::filesystem::path fixture_path(const std::string& path)
{
#ifdef _WIN32
    return std::filesystem::path(std::u8string(path.begin(), path.end()));
#else
    return std::filesystem::path(path);
#endif
}

inline void write_bytes(const std::string& path, const std::string& bytes)
{
    std::ofstream out(fixture_path(path), std::ios::binary | std::ios::trunc);
    out << bytes;
    if (!out)
        throw std::runtime_error("cannot write fixture " + path);
}

inline std::string read_bytes(const std::string& path)
{
    std::ifstream in(fixture_path(path), std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

#ifndef _WIN32
inline constexpr uid_t nobody_id = 65534;

// Runs `body` in a forked child and answers what it returned: "" for
// success, else a description of what went wrong. A child that dies or
// hangs past `seconds` is reported as such.
inline std::string run_in_child(const std::function<std::string()>& body, unsigned seconds = 20)
{
    int fds[2];
    if (::pipe(fds) != 0)
        return "pipe failed";
    pid_t child = ::fork();
    if (child == 0) {
        ::close(fds[0]);
        ::alarm(seconds);
        std::string answer;
        try {
            answer = body();
        } catch (const std::exception& error) {
            answer = std::string("exception: ") + error.what();
        }
        [[maybe_unused]] ssize_t ignored = ::write(fds[1], answer.data(), answer.size());
        ::_exit(0);
    }
    ::close(fds[1]);
    std::string answer;
    char buffer[512];
    ssize_t got;
    while ((got = ::read(fds[0], buffer, sizeof buffer)) > 0)
        answer.append(buffer, static_cast<size_t>(got));
    ::close(fds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    if (WIFSIGNALED(status))
        return "child ended by signal " + std::to_string(WTERMSIG(status)) + " " + answer;
    return answer;
}

// In a child: mounts a tmpfs of `options` (e.g. "size=64k") on the folder
// `mount_point`, in a mount namespace of the child's own so nothing else sees
// it; without root a user namespace may still allow it. Answers "" when
// mounted, else why not (the caller skips the test).
inline std::string mount_small_file_system(const std::string& mount_point, const char* options)
{
    if (::unshare(CLONE_NEWNS) != 0) {
        uid_t uid = ::geteuid();
        gid_t gid = ::getegid();
        if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            return "cannot create a mount namespace";
        // Be root inside the namespace, so the new file system is ours.
        write_bytes("/proc/self/setgroups", "deny");
        write_bytes("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1");
        write_bytes("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1");
    }
    ::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr);
    if (::mount("tessary-test", mount_point.c_str(), "tmpfs", 0, options) != 0)
        return "cannot mount a small tmpfs";
    return "";
}

// Writes blocks to `path` until the file system has no room left.
inline void fill_file_system(const std::string& path)
{
    std::ofstream filler(path, std::ios::binary);
    std::string block(4096, 'f');
    while (filler.write(block.data(), static_cast<std::streamsize>(block.size())))
        filler.flush();
}

// In a child: become "nobody" when running as root, so permission bits count.
inline std::string drop_root_privileges()
{
    if (::geteuid() != 0)
        return "";
    if (::setgroups(0, nullptr) != 0 || ::setgid(nobody_id) != 0 || ::setuid(nobody_id) != 0)
        return "cannot drop root privileges";
    return "";
}
#endif

}  // namespace tessary::core::testing
