#include "document_file.h"

#include <sched.h>
#include <sys/file.h>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/un.h>

#include <set>

#include "test_support.h"
#include "unique_fd.h"

// GCC names AddressSanitizer by a macro, clang by a feature test.
#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define TESSARY_CLANG_ASAN 1
#endif
#endif
#ifndef TESSARY_CLANG_ASAN
// Set to 0 or 1 in either case, because a later #if tests the value and not whether the name is
// defined.
#define TESSARY_CLANG_ASAN 0
#endif

namespace tessary::core {
namespace {

using testing::drop_root_privileges;
using testing::nobody_id;
using testing::read_bytes;
using testing::run_in_child;
using testing::TempFolder;
using testing::write_bytes;

// Lists one level only. Names with a leading dot are included, which is what lets the tests see
// temporaries and sidecars, and the set makes comparisons independent of directory order.
std::set<std::string> names_in(const std::filesystem::path& folder)
{
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.insert(entry.path().filename().string());
    return names;
}

// Flattens a result to a string, the form in which a child process can report it. "OK" cannot be
// mistaken for one of the expected failures, which begin with "Failed to write".
std::string describe(const Result<Done>& result) { return result.ok() ? "OK" : result.error(); }

// Answers an empty string on success. Binding is enough to make the socket file appear at the
// path; nobody has to listen on it. The path must fit sun_path, which on Linux holds 108 bytes
// with the terminator.
std::string bind_socket(const std::string& path)
{
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
    if (::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
        return "cannot bind a socket";
    return "";
}

// ---- read ------------------------------------------------------------------

TEST(ReadDocument, PassesBytesThroughOrFailsWithTheReason)
{
    TempFolder folder;
    struct Row {
        const char* name;
        std::string bytes;  // written to the file `name`
        // No value means the read must fail with expected_reason. An empty string is a successful
        // read of an empty file, so the two cases need an optional to stay apart.
        std::optional<std::string> expected_text;
        std::string expected_reason;
    };
    // The rejected rows break UTF-8 in different ways: FF never occurs in it, a lone E9 announces
    // two more bytes that do not come, ED A0 80 would encode the surrogate U+D800, and E2 82 is a
    // three-byte character cut after two. The UTF-16 row passes its length of 8 because the
    // literal contains zero bytes, at which the plain constructor would stop.
    const Row rows[] = {
        {"plain.md", "# Title\n\ntext", "# Title\n\ntext", ""},
        {"empty.md", "", "", ""},
        {"bom.md", "\xEF\xBB\xBF# T", "\xEF\xBB\xBF# T", ""},
        {"crlf.md", "a\r\nb\rc\n", "a\r\nb\rc\n", ""},
        {"cjk.md", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x98\x80", ""},
        {"utf16.md", std::string("\xFF\xFE#\0 \0T\0", 8), std::nullopt, "stream did not contain valid UTF-8"},
        {"latin1.md", "caf\xE9", std::nullopt, "stream did not contain valid UTF-8"},
        {"surrogate.md", "\xED\xA0\x80", std::nullopt, "stream did not contain valid UTF-8"},
        {"cut.md", "ok \xE2\x82", std::nullopt, "stream did not contain valid UTF-8"},
    };
    for (const Row& row : rows) {
        std::string path = folder / row.name;
        write_bytes(path, row.bytes);
        auto result = read_document(path);
        if (row.expected_text) {
            ASSERT_TRUE(result.ok()) << row.name << ": " << result.error();
            EXPECT_EQ(result.value(), *row.expected_text) << row.name;
        } else {
            ASSERT_FALSE(result.ok()) << row.name;
            // The whole message is compared, so its prefix, the path as the caller gave it and the
            // reason are all part of the contract.
            EXPECT_EQ(result.error(), "Failed to read " + path + ": " + row.expected_reason) << row.name;
        }
    }
}

TEST(ReadDocument, RefusesWhatIsNotARegularFile)
{
    TempFolder folder;
    std::string fifo = folder / "pipe.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::filesystem::create_directory(folder / "dir.md");
    ASSERT_EQ(bind_socket(folder / "sock.md"), "");
    struct Row {
        std::string path;
        std::string reason;
    };
    const Row rows[] = {
        {folder / "missing.md", "No such file or directory (os error 2)"},
        {folder / "dir.md", "Is a directory (os error 21)"},
        {fifo, "not a regular file"},  // without a writer: would block forever
        {"/dev/zero", "not a regular file"},  // would read without end
        {folder / "sock.md", "not a regular file"},
        {folder / "missing/x.md", "No such file or directory (os error 2)"},
    };
    for (const Row& row : rows) {
        // In a child, so a regression that blocks fails instead of hanging.
        std::string answer = run_in_child(
            [&] {
                auto result = read_document(row.path);
                return result.ok() ? std::string("read succeeded") : result.error();
            },
            10);
        EXPECT_EQ(answer, "Failed to read " + row.path + ": " + row.reason);
    }
}

// The regular-file rule has to be applied to the link's target. Judged by the link itself, this
// path would be refused.
TEST(ReadDocument, FollowsASymbolicLink)
{
    TempFolder folder;
    write_bytes(folder / "target.md", "linked");
    std::filesystem::create_symlink(folder / "target.md", folder / "link.md");
    auto result = read_document(folder / "link.md");
    ASSERT_TRUE(result.ok()) << result.error();
    EXPECT_EQ(result.value(), "linked");
}

TEST(ReadDocument, FileWithoutReadPermissionFails)
{
    TempFolder folder;
    std::string path = folder / "secret.md";
    write_bytes(path, "secret");
    ::chmod(path.c_str(), 0000);
    // Root passes permission checks whatever the mode says, so privileges are dropped first, and
    // in a child because the parent still needs them for other tests. A problem with dropping them
    // is returned as the answer and fails the comparison below.
    std::string answer = run_in_child([&] {
        if (auto problem = drop_root_privileges(); !problem.empty())
            return problem;
        auto result = read_document(path);
        return result.ok() ? std::string("read succeeded") : result.error();
    });
    EXPECT_EQ(answer, "Failed to read " + path + ": Permission denied (os error 13)");
}

// ---- write: successes --------------------------------------------------------

TEST(WriteDocument, SavesAndKeepsWhatTheFileIs)
{
    TempFolder folder;
    struct Row {
        const char* name;
        std::function<std::string()> setup;  // answers the path to save to
        std::string content;
        std::function<void(const std::string& path)> check;
    };
    auto inode_of = [](const std::string& path) {
        struct stat info {};
        ::stat(path.c_str(), &info);
        return info.st_ino;
    };
    ino_t linked_inode = 0;
    const Row rows[] = {
        {"empty content leaves an empty file",
         [&] {
             write_bytes(folder / "e.md", "old");
             return folder / "e.md";
         },
         "", [&](const std::string& path) { EXPECT_EQ(read_bytes(path), ""); }},
        {"a new file is created", [&] { return folder / "new.md"; }, "fresh",
         [&](const std::string& path) { EXPECT_EQ(read_bytes(path), "fresh"); }},
        {"bytes pass through: BOM, CRLF, no conversion", [&] { return folder / "raw.md"; },
         "\xEF\xBB\xBF"
         "a\r\nb",
         [&](const std::string& path) {
             EXPECT_EQ(read_bytes(path), "\xEF\xBB\xBF"
                                         "a\r\nb");
         }},
        {"a symbolic link is written through and stays a link",
         [&] {
             write_bytes(folder / "real.md", "old");
             std::filesystem::create_symlink("real.md", folder / "alias.md");
             return folder / "alias.md";
         },
         "through",
         [&](const std::string& path) {
             EXPECT_TRUE(std::filesystem::is_symlink(path));
             EXPECT_EQ(read_bytes(folder / "real.md"), "through");
         }},
        {"a dangling link creates its target",
         [&] {
             std::filesystem::create_symlink("later.md", folder / "pending.md");
             return folder / "pending.md";
         },
         "created",
         [&](const std::string& path) {
             EXPECT_TRUE(std::filesystem::is_symlink(path));
             EXPECT_EQ(read_bytes(folder / "later.md"), "created");
         }},
        {"a second hard link is not split off",
         [&] {
             write_bytes(folder / "one.md", "old");
             std::filesystem::create_hard_link(folder / "one.md", folder / "two.md");
             linked_inode = inode_of(folder / "one.md");
             return folder / "one.md";
         },
         "shared",
         [&](const std::string& path) {
             EXPECT_EQ(read_bytes(folder / "two.md"), "shared");
             EXPECT_EQ(inode_of(path), linked_inode);
             EXPECT_EQ(std::filesystem::hard_link_count(path), 2u);
         }},
        {"a shorter content after a longer one leaves no tail",
         [&] {
             write_bytes(folder / "long.md", std::string(10000, 'x'));
             std::filesystem::create_hard_link(folder / "long.md", folder / "long2.md");
             return folder / "long.md";
         },
         "short", [&](const std::string& path) { EXPECT_EQ(read_bytes(path), "short"); }},
        {"mode and owner are kept",
         [&] {
             write_bytes(folder / "mode.md", "old");
             ::chmod((folder / "mode.md").c_str(), 0640);
             if (::geteuid() == 0) {
                 EXPECT_EQ(::chown((folder / "mode.md").c_str(), 4321, 4321), 0);
             }
             return folder / "mode.md";
         },
         "kept",
         [&](const std::string& path) {
             struct stat info {};
             ASSERT_EQ(::stat(path.c_str(), &info), 0);
             EXPECT_EQ(info.st_mode & 07777, 0640u);
             if (::geteuid() == 0) {
                 EXPECT_EQ(info.st_uid, 4321u);
             }
             EXPECT_EQ(read_bytes(path), "kept");
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        std::string path = row.setup();
        auto result = write_document(path, row.content);
        ASSERT_TRUE(result.ok()) << result.error();
        row.check(path);
    }
    for (const std::string& name : names_in(folder.path()))
        EXPECT_FALSE(name.starts_with('.')) << "temporary file left behind: " << name;
}

TEST(WriteDocument, NewFileGetsTheUsualCreationMode)
{
    TempFolder folder;
    // The mask can only be read by replacing it, so it is set to 0 and put back at once, before
    // any file is created.
    mode_t mask = ::umask(0);
    ::umask(mask);
    ASSERT_TRUE(write_document(folder / "new.md", "x").ok());
    struct stat info {};
    ASSERT_EQ(::stat((folder / "new.md").c_str(), &info), 0);
    // With a mask of 022, for example, 0666 & ~022 gives 0644. A save that went through a private
    // temporary and kept its tighter mode would fail here.
    EXPECT_EQ(info.st_mode & 0777, 0666u & ~mask);
}

TEST(WriteDocument, FolderThatRefusesNewFilesStillGetsTheSave)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "locked");
    // The file has to exist before its folder is set to 0555. After that no entry can be added
    // without root, so a temporary to rename is out of the question and the bytes must go into
    // doc.md itself.
    std::string path = folder / "locked/doc.md";
    write_bytes(path, "old");
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(path.c_str(), nobody_id, nobody_id), 0);  // writable by the child
    }
    ::chmod((folder / "locked").c_str(), 0555);
    // The old bytes' sidecar cannot go beside the file: the state folder takes it.
    std::filesystem::create_directory(folder / "state");
    ::chmod((folder / "state").c_str(), 0777);
    // The variable is set inside the child, so neither this process nor later tests see the
    // changed state folder.
    std::string answer = run_in_child([&] {
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        if (auto problem = drop_root_privileges(); !problem.empty())
            return problem;
        return describe(write_document(path, "new bytes"));
    });
    EXPECT_EQ(answer, "OK");
    EXPECT_EQ(read_bytes(path), "new bytes");
    EXPECT_EQ(names_in(folder / "locked"), std::set<std::string>{"doc.md"});
    // Folders created below the state folder may stay; only regular files count as leftovers.
    for (const auto& entry : std::filesystem::recursive_directory_iterator(folder / "state"))
        EXPECT_FALSE(entry.is_regular_file()) << "sidecar left after a save that completed: " << entry.path();
}

// ---- write: failures keep the old bytes ---------------------------------------

TEST(WriteDocument, FailuresLeaveTheOldBytes)
{
    TempFolder folder;
    write_bytes(folder / "readonly.md", "old read-only");
    ::chmod((folder / "readonly.md").c_str(), 0444);
    std::filesystem::create_directory(folder / "dir.md");
    struct Row {
        std::string path;
        bool unprivileged;  // run as "nobody" so permission bits count for root too
        std::string reason;
        // No value where there was no file content before the save, so nothing is compared
        // afterwards.
        std::optional<std::string> old_bytes;
    };
    // Renaming needs write permission on the folder and not on the file, so a save by rename could
    // replace a read-only file without any error. The first row demands that the file's own mode
    // is respected.
    const Row rows[] = {
        {folder / "readonly.md", true, "Permission denied (os error 13)", "old read-only"},
        {folder / "dir.md", false, "Is a directory (os error 21)", std::nullopt},
        {folder / "nowhere/new.md", false, "No such file or directory (os error 2)", std::nullopt},
    };
    for (const Row& row : rows) {
        std::string answer = run_in_child([&] {
            if (row.unprivileged)
                if (auto problem = drop_root_privileges(); !problem.empty())
                    return problem;
            return describe(write_document(row.path, "new content"));
        });
        EXPECT_EQ(answer, "Failed to write " + row.path + ": " + row.reason);
        if (row.old_bytes) {
            EXPECT_EQ(read_bytes(row.path), *row.old_bytes);
        }
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "nowhere")) << "missing folders are not created";
    // The listing must be just what the setup made, which also rules out temporaries from the
    // failed saves.
    EXPECT_EQ(names_in(folder.path()), (std::set<std::string>{"dir.md", "readonly.md"}));
}

TEST(WriteDocument, FileSizeLimitFailsTheSaveAndKeepsTheOldBytes)
{
    // Both ways of saving: rename over (one link) and in place (two links).
    for (bool hard_linked : {false, true}) {
        SCOPED_TRACE(hard_linked ? "in place" : "rename over");
        TempFolder folder;
        std::string path = folder / "doc.md";
        std::string old_bytes(100, 'o');
        write_bytes(path, old_bytes);
        if (hard_linked)
            std::filesystem::create_hard_link(path, folder / "other.md");
        // Ignoring SIGXFSZ turns the overrun into an EFBIG error; by default the signal would kill
        // the child before it could answer. Limit and signal setting end with the child.
        std::string answer = run_in_child([&] {
            ::signal(SIGXFSZ, SIG_IGN);
            // The new 20000 bytes run into this limit partway, while the 100 old bytes fit under
            // it, so a copy of them can still be written.
            rlimit limit{4096, 4096};
            ::setrlimit(RLIMIT_FSIZE, &limit);
            return describe(write_document(path, std::string(20000, 'n')));
        });
        EXPECT_EQ(answer, "Failed to write " + path + ": File too large (os error 27)");
        EXPECT_EQ(read_bytes(path), old_bytes);
        // The second name is there only because the test linked it; beyond that, both ways of
        // saving must leave the same clean folder.
        auto expected = hard_linked ? std::set<std::string>{"doc.md", "other.md"} : std::set<std::string>{"doc.md"};
        EXPECT_EQ(names_in(folder.path()), expected);
    }
}

TEST(WriteDocument, FullFileSystemFailsTheSaveAndKeepsTheOldBytes)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "small");
    std::string mount_point = folder / "small";
    std::filesystem::create_directory(folder / "state");
    std::string answer = run_in_child([&]() -> std::string {
        // The in-place save's sidecar may go to the state folder when the
        // small file system is full: a test one, not the user's.
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        if (std::string failed = testing::mount_small_file_system(mount_point, "size=256k"); !failed.empty())
            return "SKIP: " + failed;
        std::string failures;
        for (bool hard_linked : {false, true}) {
            std::string path = mount_point + (hard_linked ? "/linked.md" : "/doc.md");
            std::string old_bytes(8192, hard_linked ? 'l' : 'd');
            write_bytes(path, old_bytes);
            if (hard_linked)
                std::filesystem::create_hard_link(path, mount_point + "/linked2.md");
        }
        testing::fill_file_system(mount_point + "/filler");
        for (bool hard_linked : {false, true}) {
            std::string path = mount_point + (hard_linked ? "/linked.md" : "/doc.md");
            std::string old_bytes(8192, hard_linked ? 'l' : 'd');
            std::string result = describe(write_document(path, std::string(65536, 'n')));
            std::string expected = "Failed to write " + path + ": No space left on device (os error 28)";
            if (result != expected)
                failures += "got \"" + result + "\" expected \"" + expected + "\"; ";
            if (read_bytes(path) != old_bytes)
                failures += path + " lost its old bytes; ";
        }
        auto names = names_in(mount_point);
        if (names != std::set<std::string>{"doc.md", "filler", "linked.md", "linked2.md"})
            failures += "unexpected files left in the folder; ";
        return failures;
    });
    if (answer.starts_with("SKIP: "))
        GTEST_SKIP() << answer.substr(6);
    EXPECT_EQ(answer, "");
}

}  // namespace
}  // namespace tessary::core

namespace tessary::core {
namespace {

using testing::read_bytes;
using testing::run_in_child;
using testing::TempFolder;
using testing::write_bytes;

// ---- special files, size limit ------------------------------------------------

TEST(WriteDocument, SpecialFilesAreRefusedAtOnce)
{
    TempFolder folder;
    std::string fifo = folder / "pipe.md";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0644), 0);
    std::string socket_path = folder / "sock.md";
    ASSERT_EQ(bind_socket(socket_path), "");
    std::filesystem::create_symlink(fifo, folder / "to-pipe.md");
    const std::string rows[] = {fifo, socket_path, "/dev/null", folder / "to-pipe.md"};
    for (const std::string& path : rows) {
        // Both a small save (that a pipe's buffer would swallow) and one
        // larger than the buffer (that would block the window).
        for (size_t size : {size_t{10}, size_t{1} << 20}) {
            std::string answer = run_in_child([&] { return describe(write_document(path, std::string(size, 'x'))); },
                                              10);
            EXPECT_EQ(answer, "Failed to write " + path + ": not a regular file") << size;
        }
    }
    struct stat info {};
    ASSERT_EQ(::stat(fifo.c_str(), &info), 0);
    EXPECT_TRUE(S_ISFIFO(info.st_mode)) << "the FIFO is left as it was";
}

TEST(ReadDocument, RefusesFilesOverTheLimitBeforeReadingThem)
{
    TempFolder folder;
    struct Row {
        const char* name;
        uint64_t size;
        std::string reason;  // empty: read
    };
    const Row rows[] = {
        {"one-over.md", document_size_limit + 1, "file too large to open (65 MB; the limit is 64 MB)"},
        {"huge.md", 2ull << 30, "file too large to open (2048 MB; the limit is 64 MB)"},
        {"the-limit.md", document_size_limit, ""},
        {"small.md", 3, ""},
    };
    for (const Row& row : rows) {
        std::string path = folder / row.name;
        UniqueFd fd(::open(path.c_str(), O_WRONLY | O_CREAT, 0644));
        ASSERT_EQ(::ftruncate(fd.get(), static_cast<off_t>(row.size)), 0);  // sparse: no disk used
        std::string answer = run_in_child(
            [&] {
#if !defined(__SANITIZE_ADDRESS__) && !TESSARY_CLANG_ASAN
                // A read of 2 GB would die here instead of eating the machine's
                // memory (AddressSanitizer needs far more address space itself).
                rlimit memory{512u << 20, 512u << 20};
                ::setrlimit(RLIMIT_AS, &memory);
#endif
                auto result = read_document(path);
                return result.ok() ? "read " + std::to_string(result.value().size()) : result.error();
            },
            10);
        if (row.reason.empty())
            EXPECT_EQ(answer, "read " + std::to_string(row.size)) << row.name;
        else
            EXPECT_EQ(answer, "Failed to read " + path + ": " + row.reason) << row.name;
    }
}

// ---- recovery sidecar and leftovers ---------------------------------------------

TEST(Recovery, OffersOnlyASidecarThatDiffersAndClearsLeftovers)
{
    struct Row {
        const char* name;
        // No value means that no sidecar is written at all, which differs from writing an empty
        // one.
        std::optional<std::string> sidecar;  // bytes of a sidecar beside the file
        bool offered;
    };
    const Row rows[] = {
        {"no sidecar: nothing offered", std::nullopt, false},
        {"a sidecar equal to the file is stale and goes", "same", false},
        {"a sidecar holding other bytes is offered", "older text", true},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TempFolder folder;
        std::string doc = folder / "doc.md";
        write_bytes(doc, "same");
        // The first place is the one beside the document; the test of the state folder below uses
        // the second.
        std::string sidecar = recovery_sidecar_paths(doc).front();
        EXPECT_EQ(sidecar, folder / ".doc.md.tessary-recovery");
        if (row.sidecar)
            write_bytes(sidecar, *row.sidecar);
        // Three near misses that pin down what may be deleted: only a name with this document's
        // own prefix and a proper tag goes. The other two must survive in every row.
        write_bytes(folder / ".doc.md.tessary-0123abcd", "a killed save's temporary");
        write_bytes(folder / ".doc.md.tessary-notatag", "not ours: kept");
        write_bytes(folder / ".other.md.tessary-0123abcd", "another file's: kept");

        // This call does two jobs: it answers the sidecar worth offering and clears stale files on
        // the way, so the folder is examined only afterwards.
        auto offered = find_recovery(doc);
        EXPECT_EQ(offered.has_value(), row.offered);
        if (row.offered) {
            EXPECT_EQ(*offered, sidecar);
        }
        // An offered sidecar must still exist after the call, since it holds the bytes to recover,
        // while one equal to the document is deleted.
        EXPECT_EQ(std::filesystem::exists(sidecar), row.offered);
        auto expected = std::set<std::string>{".doc.md.tessary-notatag", ".other.md.tessary-0123abcd", "doc.md"};
        if (row.offered)
            expected.insert(".doc.md.tessary-recovery");
        EXPECT_EQ(names_in(folder.path()), expected);
    }
}

TEST(Recovery, ATemporaryStillBeingWrittenIsKept)
{
    TempFolder folder;
    std::string doc = folder / "doc.md";
    write_bytes(doc, "text");
    std::string busy = folder / ".doc.md.tessary-0000beef";
    write_bytes(busy, "a save in another window, under way");
    UniqueFd held(::open(busy.c_str(), O_RDONLY));
    // The lock is what marks the temporary as in use. Its name alone fits the pattern of a
    // leftover and would get it deleted.
    ASSERT_EQ(::flock(held.get(), LOCK_EX), 0);
    // In a child: a lock of this process's own would not count against it.
    std::string answer = run_in_child([&] {
        (void)find_recovery(doc);
        // Looking for a recovery and saving both clear leftovers, so both are tried while the lock
        // is held.
        return describe(write_document(doc, "saved"));
    });
    EXPECT_EQ(answer, "OK");
    EXPECT_TRUE(std::filesystem::exists(busy));
    // A flock lasts until every copy of its descriptor is closed, so a child that inherited one
    // must have ended by now too.
    held.reset();
    ASSERT_TRUE(write_document(doc, "again").ok());
    EXPECT_FALSE(std::filesystem::exists(busy)) << "once nobody holds it, the next save removes it";
}

TEST(Recovery, InPlaceSaveUsesTheStateFolderWhenTheFileFolderRefuses)
{
    TempFolder folder;
    std::filesystem::create_directory(folder / "locked");
    std::string doc = folder / "locked/doc.md";
    write_bytes(doc, "old");
    // The second link forces an in-place save, and it sits outside the locked folder, giving
    // another view of the same inode.
    std::filesystem::create_hard_link(doc, folder / "link.md");
    std::filesystem::create_directory(folder / "state");
    ::chmod((folder / "state").c_str(), 0777);
    if (::geteuid() == 0) {
        ASSERT_EQ(::chown(doc.c_str(), testing::nobody_id, testing::nobody_id), 0);
    }
    ::chmod((folder / "locked").c_str(), 0555);
    std::string answer = run_in_child([&] {
        ::setenv("XDG_STATE_HOME", (folder / "state").c_str(), 1);
        if (auto problem = testing::drop_root_privileges(); !problem.empty())
            return problem;
        // Asked for after the environment is set, because the second place lies under
        // XDG_STATE_HOME.
        auto places = recovery_sidecar_paths(doc);
        if (places.size() != 2 || !places[1].starts_with(folder / "state/"))
            return std::string("no state-folder sidecar place");
        // A sidecar that a killed save left there is found and offered.
        std::filesystem::create_directories(std::filesystem::path(places[1]).parent_path());
        write_bytes(places[1], "older");
        auto offered = find_recovery(doc);
        // An optional without a value compares unequal to the path, so this catches both no offer
        // and a wrong one.
        if (offered != places[1])
            return std::string("the state-folder sidecar was not offered");
        // The planted sidecar is removed first, so that one found after the save can only come
        // from the save.
        std::filesystem::remove(places[1]);
        std::string result = describe(write_document(doc, "new"));
        if (std::filesystem::exists(places[1]))
            result += "; sidecar left after the save";
        return result;
    });
    EXPECT_EQ(answer, "OK");
    // This name shows the new bytes only if the save wrote into the shared inode.
    EXPECT_EQ(read_bytes(folder / "link.md"), "new");
}

}  // namespace
}  // namespace tessary::core
