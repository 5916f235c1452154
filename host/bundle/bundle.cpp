#include "bundle.h"

#include <algorithm>

#include <brotli/decode.h>

namespace tessary::bundle {

// Written by the bundle tool at build time (bundle_data.cpp).
namespace generated {
extern const StoredEntry entries[];
extern const std::size_t entry_count;
}  // namespace generated

std::span<const StoredEntry> entries() { return {generated::entries, generated::entry_count}; }

namespace {

const StoredEntry* find_entry(std::string_view key)
{
    auto all = entries();
    auto it = std::lower_bound(all.begin(), all.end(), key,
                               [](const StoredEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == all.end() || it->key != key)
        return nullptr;
    return &*it;
}

std::shared_ptr<const std::string> decompress(const StoredEntry& entry)
{
    auto body = std::make_shared<std::string>(entry.served_size, '\0');
    size_t decoded_size = body->size();
    auto result = BrotliDecoderDecompress(entry.stored_size, entry.body, &decoded_size,
                                          reinterpret_cast<uint8_t*>(body->data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != entry.served_size)
        return nullptr;
    return body;
}

}  // namespace

std::optional<Asset> BodyCache::lookup(std::string_view key)
{
    const StoredEntry* entry = find_entry(key);
    if (!entry)
        return std::nullopt;
    {
        std::lock_guard lock(m_mutex);
        if (auto kept = m_kept.find(entry->body); kept != m_kept.end()) {
            kept->second.last_served = ++m_clock;
            return Asset{entry->mime_type, kept->second.body};
        }
        ++m_decompressions;
    }
    // Outside the lock: another thread may be served meanwhile.
    auto body = decompress(*entry);
    if (!body)
        return std::nullopt;

    std::lock_guard lock(m_mutex);
    if (body->size() <= m_capacity && !m_kept.contains(entry->body)) {
        while (m_kept_bytes + body->size() > m_capacity) {
            auto oldest = std::min_element(m_kept.begin(), m_kept.end(), [](const auto& a, const auto& b) {
                return a.second.last_served < b.second.last_served;
            });
            m_kept_bytes -= oldest->second.body->size();
            m_kept.erase(oldest);
        }
        m_kept.emplace(entry->body, Kept{body, ++m_clock});
        m_kept_bytes += body->size();
    }
    return Asset{entry->mime_type, std::move(body)};
}

std::size_t BodyCache::kept_bytes() const
{
    std::lock_guard lock(m_mutex);
    return m_kept_bytes;
}

std::size_t BodyCache::decompressions() const
{
    std::lock_guard lock(m_mutex);
    return m_decompressions;
}

std::optional<Asset> lookup(std::string_view key)
{
    static BodyCache cache(kept_bytes_limit);
    return cache.lookup(key);
}

}  // namespace tessary::bundle
