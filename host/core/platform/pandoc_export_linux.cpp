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
#include "unicode_text.h"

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
    // "--" nowhere needed: every argument is an option with its value attached
    std::vector<std::string> arguments = {pandoc,
                                          "--from=markdown",
                                          "--to=" + std::string(format),
                                          "--output=" + output,
                                          "--resource-path=" + resource_folder,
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

namespace {

std::optional<std::string> absolute_argument(const Json& args, const char* key)
{
    auto found = args.find(key);
    if (found == args.end() || !found->is_string())
        return std::nullopt;
    std::string bytes = text_to_path_bytes(found->get_ref<const std::string&>());
    if (bytes.empty() || bytes.front() != '/' || bytes.find('\0') != std::string::npos)
        return std::nullopt;
    return bytes;
}

}  // namespace

Result<Json> pandoc_available_command(const Json&, CommandContext&) { return Json(find_pandoc().has_value()); }

Result<Json> export_pandoc_command(const Json& args, CommandContext&)
{
    auto document = absolute_argument(args, "path");
    auto output = absolute_argument(args, "output");
    auto format = args.find("format");
    auto content = args.find("content");
    if (!document || !output)
        return Failure{"export_pandoc needs absolute document and output paths"};
    if (format == args.end() || !format->is_string())
        return Failure{"export_pandoc needs a format"};
    const std::string& kind = format->get_ref<const std::string&>();
    if (kind != "docx" && kind != "odt" && kind != "epub")
        return Failure{"export_pandoc formats are docx, odt and epub"};
    if (!output->ends_with("." + kind))
        return Failure{"export_pandoc output must end in ." + kind};
    if (*output == *document)
        return Failure{"export_pandoc would write over the document"};
    if (content == args.end() || !content->is_string())
        return Failure{"export_pandoc needs the content"};
    if (content->get_ref<const std::string&>().size() > document_size_limit)
        return Failure{"The document is larger than 64 MB"};
    auto pandoc = find_pandoc();
    if (!pandoc)
        return Failure{"pandoc is not installed"};
    const auto slash = document->find_last_of('/');
    const std::string folder = slash == 0 ? "/" : document->substr(0, slash);
    auto ran = run_pandoc(*pandoc, kind, *output, content->get_ref<const std::string&>(), folder);
    if (!ran.ok())
        return Failure{ran.error()};
    return Json(nullptr);
}

}  // namespace tessary::core
