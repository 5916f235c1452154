#include "image_save.h"

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "commands.h"
#include "image_embed.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;

const std::string png = std::string("\x89PNG\r\n\x1a\n", 8) + "rest of a png";
const std::time_t noon = 1767528000;  // a fixed moment, so names are known

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

TEST(ImageSave, MakesTheFolderAndNeverReplacesAFile)
{
    TempFolder folder;
    const std::string document = (folder.path() / "notes.md").string();
    auto first = save_image_beside(document, png, noon);
    auto second = save_image_beside(document, png + "2", noon);
    ASSERT_TRUE(first.ok()) << first.error();
    ASSERT_TRUE(second.ok()) << second.error();
    EXPECT_TRUE(first.value().starts_with("images/image-") && first.value().ends_with(".png")) << first.value();
    EXPECT_NE(first.value(), second.value());
    EXPECT_EQ(second.value(), first.value().substr(0, first.value().size() - 4) + "-2.png");
    EXPECT_EQ(slurp(folder.path() / first.value()), png);
    EXPECT_EQ(slurp(folder.path() / second.value()), png + "2");
}

TEST(ImageSave, RefusesWhatItMustNotWrite)
{
    TempFolder folder;
    const std::string document = (folder.path() / "notes.md").string();
    struct Row {
        std::string document;
        std::string bytes;
        const char* why;
    };
    const Row rows[] = {
        {"notes.md", png, "a relative document path"},
        {document, "<svg onload=alert(1)>", "bytes that are no image by their content"},
        {document, std::string(image_size_limit + 1, '\x89'), "bytes over the limit"},
    };
    for (const auto& row : rows) {
        auto saved = save_image_beside(row.document, row.bytes, noon);
        EXPECT_FALSE(saved.ok()) << row.why;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "images"));
}

TEST(ImageSave, NeverWritesThroughALink)
{
    TempFolder folder;
    TempFolder elsewhere;
    ASSERT_EQ(::symlink(elsewhere.path().c_str(), (folder.path() / "images").c_str()), 0);
    auto saved = save_image_beside((folder.path() / "notes.md").string(), png, noon);
    EXPECT_FALSE(saved.ok());
    EXPECT_TRUE(std::filesystem::is_empty(elsewhere.path()));
}

TEST(ImageSave, KnowsImagesByTheirBytes)
{
    EXPECT_EQ(image_kind(png), "png");
    EXPECT_EQ(image_kind("\xff\xd8\xff\xe0"), "jpg");
    EXPECT_EQ(image_kind("GIF89a..."), "gif");
    using namespace std::literals;
    EXPECT_EQ(image_kind("RIFF\x10\0\0\0WEBPVP8 "sv), "webp");
    EXPECT_EQ(image_kind("RIFF\x10\0\0\0WAVEfmt "sv), std::nullopt);
    EXPECT_EQ(image_kind(""), std::nullopt);
}

TEST(ImageSave, DecodesBase64AndRefusesOtherText)
{
    EXPECT_EQ(decode_base64("aGVsbG8="), "hello");
    EXPECT_EQ(decode_base64("aGVsbG8"), "hello");
    EXPECT_EQ(decode_base64(""), "");
    EXPECT_EQ(decode_base64("aGVs bG8="), std::nullopt);
    EXPECT_EQ(decode_base64("a"), std::nullopt);
}

DispatchResult save_with(const Json& args)
{
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
    return dispatch("save_image", args, context);
}

// The command takes its paths only as whole absolute native paths; a name
// that reads as an option, a relative one or one cut short by a NUL writes
// nothing anywhere.
TEST(ImageSave, TheCommandRefusesHostilePaths)
{
    TempFolder folder;
    const std::string document = folder / "notes.md";
    const std::string source = folder / "dot.png";
    testing::write_bytes(source, png);
    const std::string base64 = "iVBORw0KGgo=";  // the PNG signature
    struct Row {
        Json args;
        DispatchStatus status;
        const char* why;
    };
    const Row rows[] = {
        {{{"path", "notes.md"}, {"data", base64}}, DispatchStatus::command_failed, "a relative document"},
        {{{"path", "-o"}, {"data", base64}}, DispatchStatus::command_failed, "an option as the document"},
        {{{"path", document + std::string("\0/x", 3)}, {"data", base64}},
         DispatchStatus::command_failed,
         "a NUL in the document"},
        {{{"path", document}, {"source", "dot.png"}}, DispatchStatus::command_failed, "a relative source"},
        {{{"path", document}, {"source", "--lua-filter=x"}}, DispatchStatus::command_failed, "an option as the source"},
        {{{"path", document}, {"source", source + std::string("\0.txt", 5)}},
         DispatchStatus::command_failed,
         "a NUL in the source"},
        {{{"path", document}, {"source", folder.path().string()}}, DispatchStatus::command_failed, "a folder"},
        {{{"path", document}, {"data", base64}, {"source", source}}, DispatchStatus::command_failed, "both at once"},
        {{{"path", document}}, DispatchStatus::command_failed, "neither"},
        {{{"path", document}, {"source", 3}}, DispatchStatus::bad_arguments, "a source that is no text"},
    };
    for (const auto& row : rows) {
        auto result = save_with(row.args);
        EXPECT_EQ(result.status, row.status) << row.why << ": " << result.message;
    }
    EXPECT_FALSE(std::filesystem::exists(folder.path() / "images"));
}

// Newlines in the document's or the dropped file's name change nothing: the
// copy gets the host's own name, in the folder beside the document.
TEST(ImageSave, TheCommandCopiesAFileWhateverItsName)
{
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "odd\nfolder");
    const std::string document = folder / "odd\nfolder/notes\n.md";
    const std::string source = folder / "a\n--b.png";
    testing::write_bytes(source, png);
    auto result = save_with({{"path", document}, {"source", source}});
    ASSERT_EQ(result.status, DispatchStatus::ok) << result.message;
    const std::string saved = result.value.get<std::string>();
    EXPECT_TRUE(saved.starts_with("images/image-")) << saved;
    EXPECT_EQ(slurp(folder.path() / "odd\nfolder" / saved), png);

    auto pasted = save_with({{"path", document}, {"data", "iVBORw0KGgpyZXN0IG9mIGEgcG5n"}});
    ASSERT_EQ(pasted.status, DispatchStatus::ok) << pasted.message;
    EXPECT_EQ(slurp(folder.path() / "odd\nfolder" / pasted.value.get<std::string>()), png);
}

}  // namespace
}  // namespace tessary::core
