#include "image_embed.h"

#ifndef _WIN32
#include <sys/stat.h>
#endif

#include <string>

#include <gtest/gtest.h>

#include "commands.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using namespace std::literals;
using testing::TempFolder;
using testing::write_bytes;

const std::string png = "\x89PNG\r\n\x1a\n\0\0\0\rIHDR"s;

TEST(ImageEmbed, TellsTheTypeFromTheBytesAlone)
{
    struct Row {
        std::string bytes;
        std::optional<std::string_view> type;
    };
    const Row rows[] = {
        {png, "image/png"},
        {"\xff\xd8\xff\xe0\0\x10JFIF"s, "image/jpeg"},
        {"GIF87a..", "image/gif"},
        {"RIFF\x10\0\0\0WEBPVP8 "s, "image/webp"},
        {"\0\0\0\x1c"
         "ftypavif\0\0\0\0"s,
         "image/avif"},
        {"BM\x46\0\0\0\0\0\0\0\x36\0\0\0\x28\0\0\0\x01\0\0\0\x01\0\0\0"s, "image/bmp"},
        {"\0\0\1\0\1\0\x10\x10"s, "image/x-icon"},
        {"<svg xmlns=\"http://www.w3.org/2000/svg\"/>", "image/svg+xml"},
        {"\xef\xbb\xbf<?xml version=\"1.0\"?>\n<!-- drawn by hand -->\n"
         "<!DOCTYPE svg [<!ENTITY a \"<b>\">]>\n<svg>",
         "image/svg+xml"},
        {"RIFF\x10\0\0\0WAVEfmt "s, std::nullopt},
        {"<html><svg></svg></html>", std::nullopt},
        {"<svgfont/>", std::nullopt},
        {"<!-- never closed <svg>", std::nullopt},
        {"BM but a text", std::nullopt},
        {"\0\0\1\0\0\0"s, std::nullopt},
        {"# a Markdown file named image.png", std::nullopt},
        {"", std::nullopt},
    };
    for (const auto& row : rows)
        EXPECT_EQ(embeddable_image_type(row.bytes), row.type) << row.bytes;
}

TEST(ImageEmbed, EncodesBase64AsTheStandardDoes)
{
    const std::pair<std::string, std::string> rows[] = {
        {"", ""},
        {"f", "Zg=="},
        {"fo", "Zm8="},
        {"foo", "Zm9v"},
        {"foob", "Zm9vYg=="},
        {"fooba", "Zm9vYmE="},
        {"foobar", "Zm9vYmFy"},
        {"\xff\xfe\0"s, "//4A"},
    };
    for (const auto& [bytes, text] : rows)
        EXPECT_EQ(encode_base64(bytes), text) << bytes;
}

DispatchResult read_image(const std::string& path)
{
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
    return dispatch("read_image", Json{{"path", path}}, context);
}

TEST(ImageEmbed, TheCommandAnswersTheTypeAndTheBytes)
{
    TempFolder folder;
    write_bytes(folder / "dot.png", png);
    auto read = read_image(folder / "dot.png");
    ASSERT_EQ(read.status, DispatchStatus::ok) << read.message;
    EXPECT_EQ(read.value, (Json{{"type", "image/png"}, {"data", encode_base64(png)}}));
}

// Whatever cannot be carried fails with its reason; the page then leaves
// that image as it was.
TEST(ImageEmbed, TheCommandRefusesWhatIsNoImageToCarry)
{
    TempFolder folder;
    write_bytes(folder / "notes.png", "# not an image, whatever its name");
    write_bytes(folder / "huge.png", png + std::string(embedded_image_limit, '\0'));
    std::filesystem::create_directory(folder.path() / "folder.png");
    struct Row {
        std::string path;
        std::string message_start;
    };
    std::vector<Row> rows = {
        {folder / "notes.png", "Failed to read " + (folder / "notes.png") + ": not an image"},
        {folder / "huge.png", "Failed to read " + (folder / "huge.png") + ": larger than 10 MB"},
        {folder / "folder.png", "Failed to read " + (folder / "folder.png") + ": "},
        {folder / "missing.png", "Failed to read " + (folder / "missing.png") + ": "},
        {"dot.png", "Failed to read dot.png: not an absolute path"},
    };
#ifndef _WIN32
    // a FIFO would block a reader that waited for a writer
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    rows.push_back({folder / "pipe.png", "Failed to read " + (folder / "pipe.png") + ": not a regular file"});
#endif
    for (const auto& row : rows) {
        auto read = read_image(row.path);
        EXPECT_EQ(read.status, DispatchStatus::command_failed) << row.path;
        EXPECT_TRUE(read.message.starts_with(row.message_start)) << read.message;
    }
}

}  // namespace
}  // namespace tessary::core
