#include "window_spawn.h"

#include <sys/wait.h>

#include <chrono>
#include <thread>

#include "test_support.h"

namespace tessary::core {
namespace {

using namespace std::chrono_literals;
using testing::read_bytes;
using testing::TempFolder;

pid_t parent_of(pid_t pid)
{
    std::string status = read_bytes("/proc/" + std::to_string(pid) + "/status");
    auto at = status.find("PPid:");
    return at == std::string::npos ? -1 : std::stoi(status.substr(at + 5));
}

// True while `pid` runs; false once it has ended (gone, or a zombie of
// whichever process adopted it).
bool is_running(pid_t pid)
{
    std::string stat = read_bytes("/proc/" + std::to_string(pid) + "/stat");
    auto close_paren = stat.rfind(')');
    return close_paren != std::string::npos && close_paren + 2 < stat.size() && stat[close_paren + 2] != 'Z';
}

bool has_children()
{
    errno = 0;
    return ::waitpid(-1, nullptr, WNOHANG) >= 0 || errno != ECHILD;
}

TEST(SpawnDetached, StartsTheProgramWithExactlyOneUnchangedArgument)
{
    TempFolder folder;
    // cat blocks on the FIFO until we open it, so it lives long enough to be
    // inspected. The name would do harm if a shell ever saw it.
    std::string argument = folder / "my notes 'q' \"d\" $(touch pwned) ;x.md";
    ASSERT_EQ(::mkfifo(argument.c_str(), 0644), 0);

    auto started = spawn_detached("/bin/cat", argument);
    ASSERT_TRUE(started.ok()) << started.error();
    pid_t pid = started.value();

    // The spawn returns once the child exists, not once it has exec'd: until
    // then /proc shows our own command line, or "" while the exec swaps the
    // image. Read until the exec is complete; a wrong argument list never
    // matches and fails below.
    const std::string expected = "/bin/cat" + std::string(1, '\0') + argument + std::string(1, '\0');
    std::string command_line;
    for (int attempt = 0; attempt < 500; ++attempt) {
        command_line = read_bytes("/proc/" + std::to_string(pid) + "/cmdline");
        if (command_line == expected)
            break;
        std::this_thread::sleep_for(10ms);
    }
    EXPECT_EQ(command_line, expected);
    EXPECT_NE(parent_of(pid), ::getpid()) << "not our child, so never our zombie";
    EXPECT_FALSE(has_children()) << "the intermediate was reaped";

    // Let it finish, then it must not linger as a zombie of ours.
    ::close(::open(argument.c_str(), O_WRONLY));
    for (int attempt = 0; attempt < 250 && is_running(pid); ++attempt)
        std::this_thread::sleep_for(20ms);
    EXPECT_FALSE(is_running(pid));
    EXPECT_FALSE(has_children());
    EXPECT_FALSE(std::filesystem::exists(folder / "pwned")) << "no shell involved";
}

TEST(SpawnDetached, FailuresAreTheSystemText)
{
    TempFolder folder;
    std::string not_executable = folder / "plain.txt";
    testing::write_bytes(not_executable, "x");
    struct Row {
        std::string executable;
        std::string error;
    };
    const Row rows[] = {
        {folder / "moved-away", "No such file or directory (os error 2)"},
        {not_executable, "Permission denied (os error 13)"},
    };
    for (const Row& row : rows) {
        auto started = spawn_detached(row.executable, "doc.md");
        ASSERT_FALSE(started.ok()) << row.executable;
        EXPECT_EQ(started.error(), row.error);
    }
    EXPECT_FALSE(has_children());
}

TEST(CurrentExecutable, IsThisProcessImage)
{
    auto path = current_executable();
    ASSERT_TRUE(path.ok()) << path.error();
    EXPECT_TRUE(std::filesystem::path(path.value()).is_absolute());
    EXPECT_TRUE(std::filesystem::equivalent(path.value(), "/proc/self/exe"));
}

}  // namespace
}  // namespace tessary::core
