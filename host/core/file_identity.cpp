/*
 * Fingerprints document bytes and uses the fingerprint to decide whether a save may overwrite the
 * file. An identity joins the content's size, the file's modification time and a hash; comparing
 * two of them splits the text and looks only at the outer fields. The check before a save reads
 * the file afresh, builds its identity and compares that with the expected one, so a rewrite with
 * equal bytes passes.
 */
#include "file_identity.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "document_file.h"
#include "file_status.h"
#include "system_error.h"

namespace tessary::core {

namespace {

constexpr std::uint64_t multiplier = 0x9E3779B97F4A7C15ull;

std::uint64_t mix(std::uint64_t value)
{
    value ^= value >> 31;
    value *= 0xBF58476D1CE4E5B9ull;
    value ^= value >> 29;
    return value;
}

struct Parts {
    std::string_view size;
    std::string_view hash;
};

// Cuts at the first and the last colon: "12:345:00ff" gives size "12" and hash "00ff". Text with
// fewer than two colons gives none, and same_bytes() then answers false even for two equal texts.
std::optional<Parts> parts_of(std::string_view identity)
{
    size_t first = identity.find(':');
    size_t last = identity.rfind(':');
    if (first == std::string_view::npos || first == last)
        return std::nullopt;
    return Parts{identity.substr(0, first), identity.substr(last + 1)};
}

}  // namespace

std::uint64_t content_hash(std::string_view bytes)
{
    // Eight bytes a step; the length goes in first so that trailing zero
    // bytes still change the result.
    std::uint64_t hash = mix(bytes.size() ^ multiplier);
    size_t at = 0;
    for (; at + 8 <= bytes.size(); at += 8) {
        std::uint64_t word;
        std::memcpy(&word, bytes.data() + at, 8);
        hash = (hash ^ mix(word)) * multiplier;
    }
    // The last 0 to 7 bytes are padded with zeros to a full word: of 11 bytes, the loop takes
    // eight and three remain.
    std::uint64_t tail = 0;
    std::memcpy(&tail, bytes.data() + at, bytes.size() - at);
    hash = (hash ^ mix(tail)) * multiplier;
    return mix(hash);
}

std::string file_identity(const std::string& path, std::string_view content)
{
    long long modified = platform::modified_time_ns(path).value_or(0);
    char text[80];
    std::snprintf(text, sizeof text, "%zu:%lld:%016llx", content.size(), modified,
                  static_cast<unsigned long long>(content_hash(content)));
    return text;
}

bool same_bytes(std::string_view left, std::string_view right)
{
    auto a = parts_of(left);
    auto b = parts_of(right);
    return a && b && a->size == b->size && a->hash == b->hash;
}

Result<Done> check_unchanged(const std::string& path, std::string_view expected)
{
    if (platform::path_is_missing(path))
        return Done{};
    auto current = read_document(path);
    if (!current.ok()) {
        // A read error that opens with this prefix loses it, so "Failed to read" does not end up
        // nested inside "Failed to write".
        std::string prefix = "Failed to read " + path + ": ";
        std::string reason = current.error().substr(current.error().starts_with(prefix) ? prefix.size() : 0);
        // Bytes that are no longer text were changed by someone; bytes we
        // cannot read are bytes we cannot promise to keep. Either way no save.
        if (reason == invalid_utf8_text)
            reason = changed_on_disk_text;
        return Failure{"Failed to write " + path + ": " + reason};
    }
    if (same_bytes(file_identity(path, current.value()), expected))
        return Done{};
    return Failure{"Failed to write " + path + ": " + changed_on_disk_text};
}

}  // namespace tessary::core
