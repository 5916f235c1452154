// Path arguments and document answers under arbitrary input. The first byte
// picks the case; the rest is a file name or a file's content.
//
// Oracles:
//  - a path that holds a NUL byte is refused by every command that takes a
//    path (it would otherwise name the shorter path before the NUL);
//  - a name that is not UTF-8 survives write -> read under its own bytes,
//    and a save to a relative name is refused;
//  - no read_md answer, as the bridge sends it, is larger than a bounded
//    multiple of the file: six bytes per byte (JSON's \u00XX) plus the
//    envelope.
//
// The target's temporary folder goes when the run ends (libFuzzer ends a
// run through exit()), so runs leave no tessary-fuzz-* behind.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "bridge.h"
#include "commands.h"
#include "launch_directory.h"
#include "unicode_text.h"

namespace {

using namespace tessary;

const std::string& folder()
{
    static const std::string made = [] {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessary-fuzz-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        core::set_launch_directory(pattern);
        return pattern;
    }();
    static const bool cleanup_registered = [] {
        std::atexit([] {
            std::error_code ignored;
            std::filesystem::remove_all(folder(), ignored);
        });
        return true;
    }();
    (void)cleanup_registered;
    return made;
}

void require(bool holds)
{
    if (!holds)
        std::abort();
}

core::DispatchResult run(const char* name, core::Json args)
{
    core::AppState state;
    core::CommandContext context{state, nullptr, {"fuzz"}};
    return core::dispatch(name, args, context);
}

// A name kept inside the fuzz folder: no separator, so no way up or out.
void path_case(std::string_view bytes)
{
    std::string name(bytes.substr(0, 200));
    for (char& c : name)
        if (c == '/')
            c = '_';
    if (name.empty() || name == "." || name == "..")
        return;
    std::string text = core::path_bytes_to_text(name);
    require(core::is_valid_utf8(text));
    require(core::text_to_path_bytes(text) == name);

    if (name.find('\0') != std::string::npos) {
        for (const char* command : {"read_md", "list_dir", "find_recovery", "write_md"}) {
            core::Json args{{"path", text}};
            if (std::string_view(command) == "write_md")
                args["content"] = "x";
            auto result = run(command, args);
            require(result.status == core::DispatchStatus::command_failed);
            require(result.message.ends_with("Invalid argument (os error 22)"));
        }
        return;
    }
    // A save names its place in full; a read may be relative to the launch folder.
    const std::string full = core::path_bytes_to_text(folder()) + "/" + text;
    auto relative = run("write_md", {{"path", text}, {"content", "fuzz"}});
    require(relative.status == core::DispatchStatus::command_failed);
    auto written = run("write_md", {{"path", full}, {"content", "fuzz"}});
    if (written.status != core::DispatchStatus::ok)
        return;  // a name the file system refuses (too long, ...)
    std::string native = folder() + "/" + name;
    require(::access(native.c_str(), F_OK) == 0);  // under its own bytes
    auto read = run("read_md", {{"path", text}});
    require(read.status == core::DispatchStatus::ok && read.value == "fuzz");
    ::unlink(native.c_str());
}

void content_case(std::string_view bytes)
{
    std::string path = folder() + "/doc.md";
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    require(fd >= 0);
    require(::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size()));
    ::close(fd);
    auto read = run("read_md", {{"path", "doc.md"}});
    require((read.status == core::DispatchStatus::ok) == core::is_valid_utf8(bytes));
    if (read.status != core::DispatchStatus::ok)
        return;
    std::string body = shell::answer_body(shell::success(read.value));
    require(body.size() <= 6 * bytes.size() + 64);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    (void)folder();
    std::string_view rest(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] % 2 == 0)
        path_case(rest);
    else
        content_case(rest);
    return 0;
}
