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

std::optional<Asset> lookup(std::string_view key) {
    auto all = entries();
    auto it = std::lower_bound(all.begin(), all.end(), key,
                               [](const StoredEntry& entry, std::string_view k) { return entry.key < k; });
    if (it == all.end() || it->key != key) return std::nullopt;

    std::string body(it->served_size, '\0');
    size_t decoded_size = body.size();
    auto result = BrotliDecoderDecompress(it->stored_size, it->body, &decoded_size,
                                          reinterpret_cast<uint8_t*>(body.data()));
    if (result != BROTLI_DECODER_RESULT_SUCCESS || decoded_size != it->served_size) return std::nullopt;
    return Asset{it->mime_type, std::move(body)};
}

}  // namespace tessary::bundle
