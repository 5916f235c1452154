// The page bundle: every file of the page build, compiled into the executable
// Brotli-compressed and decompressed when served. Nothing of the page is read
// from disk at run time.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>

namespace tessary::bundle {

struct Asset {
    std::string_view mime_type;
    // The decompressed bytes; shared with the cache that keeps them, never
    // changed, so they can be handed out without a copy.
    std::shared_ptr<const std::string> body;
};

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

// The most decompressed bytes lookup() keeps. A reload of the page asks for
// the start-up set again (document, stylesheet, main script: about 1.6 MB
// today), and that set must stay; the diagram and language modules, each
// asked for once per page at most, may come and go. 4 MiB holds the start-up
// set with room for the diagram library and a few of its modules, while a
// session that has used every module still keeps well under the whole bundle
// (6.4 MB served) in memory.
inline constexpr std::size_t kept_bytes_limit = std::size_t{4} << 20;

// BodyCache
//
// Decompressed bodies kept once served, at most `capacity` bytes in all: the
// least recently served go first, and a body larger than the capacity is
// served but not kept. Keys that share a stored body share one kept copy.
// Safe to use from several threads.
class BodyCache {
public:
    explicit BodyCache(std::size_t capacity) : m_capacity(capacity) {}

    // The file stored under `key`, by exact match ("/index.html",
    // "/assets/index-….js"); nullopt when there is none or the stored body
    // is damaged (a damaged body is never kept).
    [[nodiscard]] std::optional<Asset> lookup(std::string_view key);

    [[nodiscard]] std::size_t kept_bytes() const;
    // How many bodies have been decompressed so far (served without a kept copy).
    [[nodiscard]] std::size_t decompressions() const;

private:
    struct Kept {
        std::shared_ptr<const std::string> body;
        std::uint64_t last_served;
    };
    mutable std::mutex m_mutex;
    std::size_t m_capacity;
    std::unordered_map<const unsigned char*, Kept> m_kept;
    std::size_t m_kept_bytes = 0;
    std::uint64_t m_clock = 0;
    std::size_t m_decompressions = 0;
};

// lookup()
//
// BodyCache::lookup on the process's one cache of kept_bytes_limit.
[[nodiscard]] std::optional<Asset> lookup(std::string_view key);

}  // namespace tessary::bundle
