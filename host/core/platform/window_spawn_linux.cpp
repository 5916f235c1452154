#include "window_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <vector>

#include "system_error.h"
#include "unique_fd.h"

namespace tessary::core {

namespace {

// Only async-signal-safe calls between fork and exec: the host is
// multi-threaded (GTK, WebKit, watchers).
struct Report {
    pid_t pid;
    int error_number;
};

void write_report(int fd, Report report)
{
    const char* bytes = reinterpret_cast<const char*>(&report);
    size_t done = 0;
    while (done < sizeof report) {
        ssize_t written = ::write(fd, bytes + done, sizeof report - done);
        if (written < 0 && errno == EINTR)
            continue;
        if (written <= 0)
            return;
        done += static_cast<size_t>(written);
    }
}

bool read_report(int fd, Report& report)
{
    char* bytes = reinterpret_cast<char*>(&report);
    size_t done = 0;
    while (done < sizeof report) {
        ssize_t got = ::read(fd, bytes + done, sizeof report - done);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        done += static_cast<size_t>(got);
    }
    return true;
}

[[noreturn]] void exec_new_process(const char* executable, char* const argv[], int report_fd)
{
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    struct sigaction default_action {};
    default_action.sa_handler = SIG_DFL;
    for (int signal_number = 1; signal_number < NSIG; ++signal_number)
        ::sigaction(signal_number, &default_action, nullptr);
    // Descriptors the host holds (the display, the watchers) are not the new
    // window's business; the report pipe is already close-on-exec.
    ::syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);
    ::execv(executable, argv);
    write_report(report_fd, Report{0, errno});
    ::_exit(127);
}

}  // namespace

Result<std::string> current_executable()
{
    std::vector<char> buffer(4096);
    for (;;) {
        ssize_t length = ::readlink("/proc/self/exe", buffer.data(), buffer.size());
        if (length < 0)
            return Failure{system_error_text(errno)};
        if (static_cast<size_t>(length) < buffer.size())
            return std::string(buffer.data(), static_cast<size_t>(length));
        buffer.resize(buffer.size() * 2);
    }
}

Result<pid_t> spawn_detached(const std::string& executable, const std::string& argument)
{
    // Built before forking: no allocation happens in the children.
    std::string argv0 = executable;
    std::string argv1 = argument;
    char* argv[] = {argv0.data(), argv1.data(), nullptr};

    // Two pipes, so the intermediate's report (the new id) and the new
    // process's report (why exec failed) cannot interleave.
    int id_fds[2];
    int exec_fds[2];
    if (::pipe2(id_fds, O_CLOEXEC) != 0)
        return Failure{system_error_text(errno)};
    UniqueFd id_read(id_fds[0]);
    UniqueFd id_write(id_fds[1]);
    if (::pipe2(exec_fds, O_CLOEXEC) != 0)
        return Failure{system_error_text(errno)};
    UniqueFd exec_read(exec_fds[0]);
    UniqueFd exec_write(exec_fds[1]);

    pid_t intermediate = ::fork();
    if (intermediate < 0)
        return Failure{system_error_text(errno)};
    if (intermediate == 0) {
        pid_t grandchild = ::fork();
        if (grandchild == 0)
            exec_new_process(argv0.c_str(), argv, exec_write.get());
        write_report(id_write.get(), Report{grandchild, grandchild < 0 ? errno : 0});
        ::_exit(0);
    }
    id_write.reset();
    exec_write.reset();

    // The intermediate exits right after forking; reaping it is the only wait.
    int status = 0;
    while (::waitpid(intermediate, &status, 0) < 0 && errno == EINTR) {}

    Report started{};
    if (!read_report(id_read.get(), started))
        return Failure{system_error_text(ECHILD)};
    if (started.error_number != 0)
        return Failure{system_error_text(started.error_number)};
    // End of file without a report: the exec succeeded and closed the pipe.
    Report failed{};
    if (read_report(exec_read.get(), failed))
        return Failure{system_error_text(failed.error_number)};
    return started.pid;
}

}  // namespace tessary::core
