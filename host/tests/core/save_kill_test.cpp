// A save killed at any moment leaves the document's old bytes or its new
// bytes, or, for a file rewritten in place, its old bytes whole in the
// recovery sidecar. Each run forks a child that saves 50 MB and kills it
// after a random delay within the save's own duration.
#include <sys/mman.h>
#include <sys/statfs.h>

#include <chrono>
#include <cstdio>
#include <random>
#include <thread>

#include "document_file.h"
#include "test_support.h"

namespace tessary::core {
namespace {

// Whole-file reads and writes at full speed: 50 MB, many times over.
std::string read_bytes(const std::string& path)
{
    std::string bytes;
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return bytes;
    struct stat info {};
    ::fstat(fd, &info);
    bytes.resize(static_cast<size_t>(info.st_size));
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t got = ::read(fd, bytes.data() + done, bytes.size() - done);
        if (got <= 0)
            break;
        done += static_cast<size_t>(got);
    }
    bytes.resize(done);
    ::close(fd);
    return bytes;
}

void write_bytes(const std::string& path, const std::string& bytes)
{
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    if (fd < 0)
        throw std::runtime_error("cannot write fixture " + path);
    size_t done = 0;
    while (done < bytes.size()) {
        ssize_t wrote = ::write(fd, bytes.data() + done, bytes.size() - done);
        if (wrote <= 0)
            break;
        done += static_cast<size_t>(wrote);
    }
    ::close(fd);
}

constexpr size_t document_size = 50u << 20;
constexpr int kills_per_kind = 20;

// A memory-backed folder when the machine has one: the kill points then fall
// on the writes themselves rather than on waiting for the disk.
std::filesystem::path scratch_base()
{
    struct statfs info {};
    if (::statfs("/dev/shm", &info) == 0 && info.f_type == 0x01021994 /* TMPFS_MAGIC */
        && ::access("/dev/shm", W_OK) == 0)
        return "/dev/shm";
    return std::filesystem::temp_directory_path();
}

class ScratchFolder {
public:
    ScratchFolder()
    {
        std::string pattern = (scratch_base() / "tessary-kill-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            throw std::runtime_error("mkdtemp failed");
        m_path = pattern;
    }
    ~ScratchFolder()
    {
        std::error_code ignored;
        std::filesystem::remove_all(m_path, ignored);
    }
    [[nodiscard]] std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    [[nodiscard]] const std::filesystem::path& path() const { return m_path; }

private:
    std::filesystem::path m_path;
};

// Starts a child that saves `content` to `path`; answers its pid once the
// child is about to call write_document.
pid_t start_save(const std::string& path, const std::string& content)
{
    int ready[2];
    if (::pipe(ready) != 0)
        return -1;
    pid_t child = ::fork();
    if (child == 0) {
        ::close(ready[0]);
        char go = 'g';
        [[maybe_unused]] ssize_t ignored = ::write(ready[1], &go, 1);
        ::close(ready[1]);
        auto result = write_document(path, content);
        ::_exit(result.ok() ? 0 : 1);
    }
    ::close(ready[1]);
    char go = 0;
    [[maybe_unused]] ssize_t ignored = ::read(ready[0], &go, 1);
    ::close(ready[0]);
    return child;
}

std::chrono::microseconds timed_save(const std::string& path, const std::string& content)
{
    auto start = std::chrono::steady_clock::now();
    pid_t child = start_save(path, content);
    int status = 0;
    ::waitpid(child, &status, 0);
    return std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start);
}

struct Outcome {
    int old_bytes = 0;
    int new_bytes = 0;
    int old_in_sidecar = 0;  // document partly written, sidecar whole
    int mixed = 0;  // neither: data lost
};

Outcome kill_saves(bool hard_linked, std::mt19937& random, std::string& detail)
{
    ScratchFolder folder;
    std::string doc = folder / "doc.md";
    std::string old_text(document_size, 'o');
    std::string new_text(document_size, 'n');
    // Different lengths too, so a cut shows whichever way it falls.
    new_text.resize(document_size - 4096);
    write_bytes(doc, old_text);
    if (hard_linked)
        std::filesystem::create_hard_link(doc, folder / "other.md");

    // One uncontested save gives the span the kills are spread over.
    auto span = timed_save(doc, new_text);
    if (read_bytes(doc) != new_text)
        detail += "the uncontested save failed; ";

    Outcome outcome;
    // Fork and exit take part of the span; most kills land inside the save.
    std::uniform_int_distribution<long> delay(span.count() / 5, span.count());
    bool holds_old = false;
    for (int kill = 0; kill < kills_per_kind; ++kill) {
        if (!holds_old)
            write_bytes(doc, old_text);  // in place: a hard link stays one
        pid_t child = start_save(doc, new_text);
        std::this_thread::sleep_for(std::chrono::microseconds(delay(random)));
        ::kill(child, SIGKILL);
        int status = 0;
        ::waitpid(child, &status, 0);

        std::string bytes = read_bytes(doc);
        holds_old = bytes == old_text;
        if (holds_old) {
            ++outcome.old_bytes;
        } else if (bytes == new_text) {
            ++outcome.new_bytes;
        } else {
            bool whole_elsewhere = false;
            for (const std::string& sidecar : recovery_sidecar_paths(doc))
                whole_elsewhere = whole_elsewhere || read_bytes(sidecar) == old_text;
            ++(whole_elsewhere ? outcome.old_in_sidecar : outcome.mixed);
            if (!whole_elsewhere)
                detail += "mixed file of " + std::to_string(bytes.size()) + " bytes; ";
        }
        // What a later open does: leftovers go, a sidecar equal to the file goes.
        auto offered = find_recovery(doc);
        for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
            std::string name = entry.path().filename().string();
            bool expected = name == "doc.md" || name == "other.md" || (offered && entry.path() == *offered);
            if (!expected)
                detail += "left behind: " + name + "; ";
        }
        if (offered)
            std::filesystem::remove(*offered);
        if (hard_linked && std::filesystem::hard_link_count(doc) != 2)
            detail += "the hard link was split; ";
    }
    return outcome;
}

TEST(SaveUnderKill, EveryKillLeavesOldOrNewBytes)
{
    // No sidecar in the user's real state folder.
    ScratchFolder state;
    ::setenv("XDG_STATE_HOME", state.path().c_str(), 1);
    std::random_device seed_source;
    unsigned seed = seed_source();
    std::mt19937 random(seed);
    for (bool hard_linked : {false, true}) {
        SCOPED_TRACE(hard_linked ? "hard-linked file, rewritten in place" : "single file, replaced by rename");
        std::string detail;
        auto started = std::chrono::steady_clock::now();
        Outcome outcome = kill_saves(hard_linked, random, detail);
        auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
        std::printf("%s: %d kills (seed %u, %.1f s): old %d, new %d, old kept in sidecar %d, mixed %d\n",
                    hard_linked ? "in place" : "rename", kills_per_kind, seed, seconds, outcome.old_bytes,
                    outcome.new_bytes, outcome.old_in_sidecar, outcome.mixed);
        EXPECT_EQ(outcome.mixed, 0) << detail;
        EXPECT_EQ(detail, "");
    }
    ::unsetenv("XDG_STATE_HOME");
}

}  // namespace
}  // namespace tessary::core
