#include "pandoc_export.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "commands.h"
#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;

// a 1×1 PNG
const unsigned char png[] = {0x89, 'P',  'N',  'G',  0x0d, 0x0a, 0x1a, 0x0a, 0,    0,    0,    0x0d, 'I',  'H',
                             'D',  'R',  0,    0,    0,    1,    0,    0,    0,    1,    8,    6,    0,    0,
                             0,    0x1f, 0x15, 0xc4, 0x89, 0,    0,    0,    0x0d, 'I',  'D',  'A',  'T',  0x78,
                             0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0,    0x04, 0x85, 0x01, 0x80, 0x84, 0xa9,
                             0x8c, 0x21, 0,    0,    0,    0,    'I',  'E',  'N',  'D',  0xae, 0x42, 0x60, 0x82};

DispatchResult export_with(const Json& args)
{
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
    return dispatch("export_pandoc", args, context);
}

std::string slurp(const std::filesystem::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// What pandoc is never asked to run: an output or a format that would read
// as one of its options, a path that is not the whole native path, a
// relative one (the launch folder is no place for an export).
TEST(PandocExport, RefusesHostileArgumentsBeforeRunningAnything)
{
    TempFolder folder;
    const std::string document = folder / "doc.md";
    const std::string output = folder / "doc.docx";
    auto args = [&](std::string path, std::string out, std::string format) {
        return Json{{"path", path}, {"output", out}, {"format", format}, {"content", "x"}};
    };
    struct Row {
        Json args;
        DispatchStatus status;
        const char* why;
    };
    const Row rows[] = {
        {args(document, "-o", "docx"), DispatchStatus::command_failed, "an option as the output"},
        {args(document, "--lua-filter=x.lua", "docx"), DispatchStatus::command_failed, "a filter as the output"},
        {args(document, "doc.docx", "docx"), DispatchStatus::command_failed, "a relative output"},
        {args("doc.md", output, "docx"), DispatchStatus::command_failed, "a relative document"},
        {args(document, output + std::string("\0.docx", 6), "docx"), DispatchStatus::command_failed,
         "a NUL in the output"},
        {args(document, output, "--lua-filter=x"), DispatchStatus::command_failed, "an option as the format"},
        {args(document, folder / "doc.pdf", "pdf"), DispatchStatus::command_failed, "a format not offered"},
        {args(document, folder / "doc.odt", "docx"), DispatchStatus::command_failed, "a name of another kind"},
        {args(folder / "doc.docx", output, "docx"), DispatchStatus::command_failed, "over the document"},
        {{{"path", document}, {"output", output}, {"format", "docx"}}, DispatchStatus::bad_arguments, "no content"},
        {{{"path", document}, {"output", 7}, {"format", "docx"}, {"content", "x"}},
         DispatchStatus::bad_arguments,
         "an output that is no text"},
    };
    for (const auto& row : rows) {
        auto result = export_with(row.args);
        EXPECT_EQ(result.status, row.status) << row.why << ": " << result.message;
    }
    EXPECT_TRUE(std::filesystem::is_empty(folder.path())) << "nothing was written";
}

// Each format takes the images the text names from beside the document, in
// a folder whose name holds what pandoc's own path lists split at.
TEST(PandocExport, WritesEachFormatWithItsLocalImages)
{
    if (!find_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    TempFolder root;
    const std::filesystem::path folder = root.path() / "a:b";
    std::filesystem::create_directories(folder / "images");
    std::ofstream(folder / "images" / "dot.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png), sizeof png);
    struct Row {
        const char* format;
        const char* media;  // where the format keeps an image
    };
    const Row rows[] = {{"docx", "word/media/"}, {"odt", "Pictures/"}, {"epub", "EPUB/media/"}};
    for (const auto& row : rows) {
        const std::string output = (folder / (std::string("doc.") + row.format)).string();
        auto result = export_with({{"path", (folder / "doc.md").string()},
                                   {"output", output},
                                   {"format", row.format},
                                   {"content", "# Title\n\nText ![](images/dot.png)\n"}});
        ASSERT_EQ(result.status, DispatchStatus::ok) << row.format << ": " << result.message;
        const std::string bytes = slurp(output);
        EXPECT_TRUE(bytes.starts_with("PK")) << row.format << " is a zip";
        EXPECT_NE(bytes.find(row.media), std::string::npos) << "the image went into the " << row.format;
    }
}

TEST(PandocExport, ANewlineInTheNameIsOnlyPartOfTheName)
{
    if (!find_pandoc())
        GTEST_SKIP() << "pandoc is not installed";
    TempFolder folder;
    const std::string output = folder / "two\nlines --lua-filter=x.docx";
    auto result = export_with(
        {{"path", folder / "doc.md"}, {"output", output}, {"format", "docx"}, {"content", "# Title\n"}});
    ASSERT_EQ(result.status, DispatchStatus::ok) << result.message;
    std::size_t names = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder.path())) {
        ++names;
        EXPECT_EQ(entry.path().string(), output);
    }
    EXPECT_EQ(names, 1u) << "the one file named, and nothing else";
}

TEST(PandocExport, PandocsOwnMessageComesBack)
{
    auto pandoc = find_pandoc();
    if (!pandoc)
        GTEST_SKIP() << "pandoc is not installed";
    TempFolder folder;
    auto failed = export_with({{"path", folder / "doc.md"},
                               {"output", folder / "missing/doc.docx"},
                               {"format", "docx"},
                               {"content", "text"}});
    ASSERT_EQ(failed.status, DispatchStatus::command_failed);
    EXPECT_NE(failed.message.find("missing"), std::string::npos) << failed.message;
}

}  // namespace
}  // namespace tessary::core
