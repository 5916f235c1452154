/*
 * Checks UTF-8 and converts between raw bytes and text. sequence_length() is the one judge of what
 * is well-formed, and validation, lossy text and path text all step through their input with it.
 * Lossy text cannot be turned back, whereas path_bytes_to_text() hides each byte that is not UTF-8
 * in a private-use code point, from which text_to_path_bytes() restores it. The two must change
 * together, or paths would no longer survive the round trip.
 */
#include "unicode_text.h"

#include <cstdint>
#include <cstring>
#include <type_traits>
#include <vector>

namespace tessary::core {

namespace {

constexpr std::string_view replacement_character = "\xEF\xBF\xBD";

// Length of the well-formed sequence at `at`, or 0 when the bytes there are
// ill-formed; `consumed` then counts the bytes of the maximal subpart to
// replace.
size_t sequence_length(std::string_view bytes, size_t at, size_t& consumed)
{
    auto byte = [&](size_t i) { return static_cast<uint8_t>(bytes[i]); };
    uint8_t lead = byte(at);
    if (lead < 0x80) {
        consumed = 1;
        return 1;
    }
    size_t length;
    // Only the second byte's range depends on the lead. The narrower ranges below shut out
    // overlong forms (E0, F0), surrogates (ED) and code points above U+10FFFF (F4).
    uint8_t second_low = 0x80;
    uint8_t second_high = 0xBF;
    if (lead >= 0xC2 && lead <= 0xDF) {
        length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
        length = 3;
        if (lead == 0xE0)
            second_low = 0xA0;
        if (lead == 0xED)
            second_high = 0x9F;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
        length = 4;
        if (lead == 0xF0)
            second_low = 0x90;
        if (lead == 0xF4)
            second_high = 0x8F;
    } else {
        // 80 to C1 and F5 to FF cannot start a sequence, so the byte is replaced alone.
        consumed = 1;
        return 0;
    }
    // Grows with each accepted byte. For E2 82 41 it reaches 2, then 41 is out of range: the
    // result is 0 with consumed 2, and the caller resumes at 41. It is at least 1, so callers
    // always advance.
    consumed = 1;
    for (size_t i = 1; i < length; ++i) {
        if (at + i >= bytes.size())
            return 0;
        uint8_t low = i == 1 ? second_low : 0x80;
        uint8_t high = i == 1 ? second_high : 0xBF;
        if (byte(at + i) < low || byte(at + i) > high)
            return 0;
        consumed = i + 1;
    }
    return length;
}

}  // namespace

bool is_valid_utf8(std::string_view bytes)
{
    size_t at = 0;
    while (at < bytes.size()) {
        // Documents are mostly ASCII: skip it eight bytes at a time.
        while (at + 8 <= bytes.size()) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + at, sizeof word);
            // The mask picks the top bit of each of the eight bytes; one set bit means a byte that
            // is not ASCII.
            if (word & 0x8080808080808080ull)
                break;
            at += 8;
        }
        if (at >= bytes.size())
            break;
        // ASCII ahead of the other byte in that word, or in a tail shorter than eight bytes, is
        // stepped over singly.
        if (static_cast<uint8_t>(bytes[at]) < 0x80) {
            ++at;
            continue;
        }
        size_t consumed = 0;
        if (sequence_length(bytes, at, consumed) == 0)
            return false;
        at += consumed;
    }
    return true;
}

std::string to_text_lossy(std::string_view bytes)
{
    if (is_valid_utf8(bytes))
        return std::string(bytes);
    std::string text;
    text.reserve(bytes.size() + 8);
    size_t at = 0;
    while (at < bytes.size()) {
        size_t consumed = 0;
        if (size_t length = sequence_length(bytes, at, consumed); length > 0)
            text.append(bytes.substr(at, length));
        else
            text.append(replacement_character);
        // One replacement character stands for the whole ill-formed part, not for each of its
        // bytes.
        at += consumed;
    }
    return text;
}

namespace {

// A template, so that only the branch of this platform's path type is compiled.
template <class Path>
std::string native_path_text(const Path& path)
{
    if constexpr (std::is_same_v<typename Path::value_type, char>) {
        return path_bytes_to_text(path.native());
    } else {
        // Wide native paths (Windows) are Unicode already; their UTF-8 form
        // is the text.
        std::u8string text = path.u8string();
        return std::string(text.begin(), text.end());
    }
}

}  // namespace

std::string path_to_text(const std::filesystem::path& path) { return native_path_text(path); }

namespace {

// Bytes that get escaped are 0x80 or above, so the code points used are U+F780 to U+F7FF.
constexpr unsigned escape_base = 0xF700;

// Writes the code point as three UTF-8 bytes: 0xFF becomes U+F7FF, which is EF 9F BF.
void append_escaped_byte(std::string& text, uint8_t byte)
{
    unsigned code_point = escape_base + byte;
    text += static_cast<char>(0xE0 | (code_point >> 12));
    text += static_cast<char>(0x80 | ((code_point >> 6) & 0x3F));
    text += static_cast<char>(0x80 | (code_point & 0x3F));
}

// True when the three bytes at `at` spell a code point of the escape range.
bool is_escape_sequence(std::string_view bytes, size_t at)
{
    return at + 2 < bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xEF
           && (static_cast<uint8_t>(bytes[at + 1]) == 0x9E || static_cast<uint8_t>(bytes[at + 1]) == 0x9F)
           && (static_cast<uint8_t>(bytes[at + 2]) & 0xC0) == 0x80;
}

}  // namespace

std::string path_bytes_to_text(std::string_view bytes)
{
    std::string text;
    text.reserve(bytes.size());
    size_t at = 0;
    while (at < bytes.size()) {
        size_t consumed = 0;
        size_t length = sequence_length(bytes, at, consumed);
        if (length == 0) {
            for (size_t i = 0; i < consumed; ++i)
                append_escaped_byte(text, static_cast<uint8_t>(bytes[at + i]));
            at += consumed;
        } else if (length == 3 && is_escape_sequence(bytes, at)) {
            // A path that already holds such a code point has its three bytes escaped one by one,
            // giving nine. Copied as it stands, it would come back as a single raw byte.
            for (size_t i = 0; i < 3; ++i)
                append_escaped_byte(text, static_cast<uint8_t>(bytes[at + i]));
            at += 3;
        } else {
            text.append(bytes.substr(at, length));
            at += length;
        }
    }
    return text;
}

std::string text_to_path_bytes(std::string_view text)
{
    std::string bytes;
    bytes.reserve(text.size());
    for (size_t at = 0; at < text.size();) {
        if (is_escape_sequence(text, at)) {
            auto byte = [&](size_t i) { return static_cast<unsigned>(static_cast<uint8_t>(text[at + i])); };
            // Undoes append_escaped_byte(): EF 9F BF gives 0xF7FF, and taking off escape_base
            // leaves 0xFF.
            unsigned code_point = ((byte(0) & 0x0Fu) << 12) | ((byte(1) & 0x3Fu) << 6) | (byte(2) & 0x3Fu);
            bytes += static_cast<char>(code_point - escape_base);
            at += 3;
        } else {
            // Everything else is copied bytewise; in valid UTF-8, EF occurs only as a lead byte,
            // so no escape is found in the middle of another character.
            bytes += text[at++];
        }
    }
    return bytes;
}

}  // namespace tessary::core
