// The one base for relative paths: the directory the process was started in.
// A relative path from the command line or the page means the same file
// wherever the process's working directory has gone since.
#pragma once

#include <string>
#include <string_view>

namespace tessary::core {

// remember_launch_directory()
//
// Takes the current working directory as the launch directory. Called once
// at start-up, before anything can change the working directory.
void remember_launch_directory();

// Sets the launch directory explicitly (an absolute path); "" forgets it.
void set_launch_directory(std::string directory);

// The launch directory; before one is remembered, the current working
// directory ("/" when even that is unavailable).
[[nodiscard]] std::string launch_directory();

// resolve_against_launch()
//
// `path` joined to the launch directory when it is relative; an absolute or
// empty path comes back unchanged. Nothing is normalised, so links and ".."
// keep their meaning.
// Example: with launch directory "/home/u": "notes.md" -> "/home/u/notes.md"
[[nodiscard]] std::string resolve_against_launch(std::string_view path);

// absolute_lexically()
//
// `path` made absolute against `base` (absolute) without touching the disk:
// repeated separators, "." components and a trailing separator go; ".."
// stays, because folding it would change what a path through a symbolic
// link names.
// Example: absolute_lexically("./docs//a.md", "/home/u") == "/home/u/docs/a.md"
//          absolute_lexically("../a.md", "/home/u") == "/home/u/../a.md"
[[nodiscard]] std::string absolute_lexically(std::string_view path, std::string_view base);

}  // namespace tessary::core
