// The page bundle: every file of the page build, compiled into the executable
// Brotli-compressed and decompressed when served. Nothing of the page is read
// from disk at run time.
#pragma once

#include <cstddef>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace tessary::bundle {

struct Asset {
    std::string_view mime_type;
    std::string body;  // decompressed bytes
};

// lookup()
//
// The file stored under `key`, by exact match ("/index.html",
// "/assets/index-….js"); nullopt when there is none or the stored body is
// damaged.
[[nodiscard]] std::optional<Asset> lookup(std::string_view key);

// One stored entry as the build wrote it. Entries whose files were
// byte-identical point at the same `body`.
struct StoredEntry {
    std::string_view key;
    std::string_view mime_type;
    const unsigned char* body;
    std::size_t stored_size;
    std::size_t served_size;
};

// Every entry, ordered by key.
[[nodiscard]] std::span<const StoredEntry> entries();

}  // namespace tessary::bundle
