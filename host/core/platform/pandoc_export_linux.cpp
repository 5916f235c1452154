#include "pandoc_export.h"

#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "document_file.h"
#include "system_error.h"

extern char** environ;

namespace tessary::core {

std::optional<std::string> find_pandoc()
{
    const char* path = std::getenv("PATH");
    std::string_view rest = path ? path : "/usr/bin:/bin";
    while (!rest.empty()) {
        auto colon = rest.find(':');
        std::string_view folder = rest.substr(0, colon);
        rest = colon == std::string_view::npos ? std::string_view{} : rest.substr(colon + 1);
        if (folder.empty() || folder.front() != '/')
            continue;  // a relative PATH entry would depend on the working folder
        std::string candidate = std::string(folder) + "/pandoc";
        struct stat status {};
        if (::stat(candidate.c_str(), &status) == 0 && S_ISREG(status.st_mode)
            && ::access(candidate.c_str(), X_OK) == 0)
            return candidate;
    }
    return std::nullopt;
}

Result<Done> run_pandoc(const std::string& pandoc, std::string_view format, const std::string& output,
                        std::string_view markdown, const std::string& resource_folder)
{
    int input[2];
    int errors[2];
    if (::pipe2(input, O_CLOEXEC) != 0)
        return Failure{system_error_text(errno)};
    if (::pipe2(errors, O_CLOEXEC) != 0) {
        int error = errno;
        ::close(input[0]);
        ::close(input[1]);
        return Failure{system_error_text(error)};
    }
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, input[0], 0);
    posix_spawn_file_actions_adddup2(&actions, errors[1], 2);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    // pandoc splits --resource-path at ":", which a folder's name may hold;
    // run in the folder instead, where its default "." finds the images.
    posix_spawn_file_actions_addchdir_np(&actions, resource_folder.c_str());
    // "--" nowhere needed: every argument is an option with its value attached
    std::vector<std::string> arguments = {
        pandoc,        "--from=markdown", "--to=" + std::string(format), "--output=" + output, "--resource-path=.",
        "--standalone"};
    std::vector<char*> argv;
    for (auto& argument : arguments)
        argv.push_back(argument.data());
    argv.push_back(nullptr);
    pid_t child = 0;
    int spawned = ::posix_spawn(&child, pandoc.c_str(), &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    ::close(input[0]);
    ::close(errors[1]);
    if (spawned != 0) {
        ::close(input[1]);
        ::close(errors[0]);
        return Failure{system_error_text(spawned)};
    }

    // Feed the text and gather the messages together, so neither side waits
    // on a full pipe.
    std::string messages;
    std::size_t sent = 0;
    int to_child = input[1];
    std::signal(SIGPIPE, SIG_IGN);
    for (;;) {
        pollfd fds[2] = {{errors[0], POLLIN, 0}, {to_child, POLLOUT, 0}};
        int count = ::poll(fds, to_child >= 0 ? 2 : 1, -1);
        if (count < 0 && errno == EINTR)
            continue;
        if (count < 0)
            break;
        if (to_child >= 0 && (fds[1].revents & (POLLOUT | POLLERR | POLLHUP))) {
            ssize_t wrote = (fds[1].revents & POLLOUT) ? ::write(to_child, markdown.data() + sent,
                                                                 std::min<std::size_t>(markdown.size() - sent, 65536))
                                                       : -1;
            if (wrote > 0)
                sent += static_cast<std::size_t>(wrote);
            if (wrote < 0 || sent == markdown.size()) {
                ::close(to_child);
                to_child = -1;
            }
        }
        if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
            char buffer[4096];
            ssize_t got = ::read(errors[0], buffer, sizeof buffer);
            if (got > 0) {
                if (messages.size() < 8192)
                    messages.append(buffer, static_cast<std::size_t>(got));
            } else if (got == 0 || errno != EINTR) {
                break;
            }
        }
    }
    if (to_child >= 0)
        ::close(to_child);
    ::close(errors[0]);
    int status = 0;
    while (::waitpid(child, &status, 0) < 0 && errno == EINTR) {}
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0)
        return Done{};
    while (!messages.empty() && (messages.back() == '\n' || messages.back() == '\r'))
        messages.pop_back();
    if (messages.empty())
        messages = "pandoc failed" + (WIFEXITED(status) ? " with status " + std::to_string(WEXITSTATUS(status)) : "");
    return Failure{messages};
}

Result<Done> export_with_pandoc(const std::string& document, const std::string& output, std::string_view format,
                                std::string_view markdown)
{
    if (format != "docx" && format != "odt" && format != "epub")
        return Failure{"export_pandoc formats are docx, odt and epub"};
    if (!output.ends_with("." + std::string(format)))
        return Failure{"export_pandoc output must end in ." + std::string(format)};
    if (output == document)
        return Failure{"export_pandoc would write over the document"};
    if (markdown.size() > document_size_limit)
        return Failure{"The document is larger than 64 MB"};
    auto pandoc = find_pandoc();
    if (!pandoc)
        return Failure{"pandoc is not installed"};
    const auto slash = document.find_last_of('/');
    const std::string folder = slash == 0 || slash == std::string::npos ? "/" : document.substr(0, slash);
    return run_pandoc(*pandoc, format, output, markdown, folder);
}

}  // namespace tessary::core
