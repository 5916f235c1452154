#include "pandoc_export.h"

#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

#include "test_support.h"

namespace tessary::core {
namespace {

using testing::TempFolder;

struct Fixture {
    AppState state;
    CommandContext context{state, nullptr, {"prog"}};
};

Result<Json> export_with(const Json& args)
{
    Fixture fixture;
    return export_pandoc_command(args, fixture.context);
}

TEST(PandocExport, RefusesWhatItMustNotRun)
{
    TempFolder folder;
    const std::string document = folder / "doc.md";
    struct Row {
        Json args;
        const char* why;
    };
    const Row rows[] = {
        {{{"path", document}, {"output", folder / "doc.pdf"}, {"format", "pdf"}, {"content", "x"}},
         "a format not offered"},
        {{{"path", document}, {"output", folder / "doc.odt"}, {"format", "docx"}, {"content", "x"}},
         "a name of another kind"},
        {{{"path", document}, {"output", "doc.docx"}, {"format", "docx"}, {"content", "x"}}, "a relative output"},
        {{{"path", document}, {"output", folder / "doc.docx"}, {"format", "--lua-filter=x"}, {"content", "x"}},
         "an option as the format"},
        {{{"path", document}, {"output", folder / "doc.docx"}, {"format", "docx"}}, "no content"},
    };
    for (const auto& row : rows) {
        auto result = export_with(row.args);
        EXPECT_FALSE(result.ok()) << row.why;
    }
    EXPECT_FALSE(std::filesystem::exists(folder / "doc.docx"));
}

TEST(PandocExport, WritesTheDocumentWithItsLocalImagesOrSaysWhyNot)
{
    auto pandoc = find_pandoc();
    if (!pandoc)
        GTEST_SKIP() << "pandoc is not installed";
    TempFolder folder;
    std::filesystem::create_directory(folder.path() / "images");
    // a 1×1 PNG, referred to relative to the document
    const unsigned char png[] = {0x89, 'P',  'N',  'G',  0x0d, 0x0a, 0x1a, 0x0a, 0,    0,    0,    0x0d, 'I',  'H',
                                 'D',  'R',  0,    0,    0,    1,    0,    0,    0,    1,    8,    6,    0,    0,
                                 0,    0x1f, 0x15, 0xc4, 0x89, 0,    0,    0,    0x0d, 'I',  'D',  'A',  'T',  0x78,
                                 0xda, 0x63, 0xfc, 0xcf, 0xc0, 0x50, 0x0f, 0,    0x04, 0x85, 0x01, 0x80, 0x84, 0xa9,
                                 0x8c, 0x21, 0,    0,    0,    0,    'I',  'E',  'N',  'D',  0xae, 0x42, 0x60, 0x82};
    std::ofstream(folder.path() / "images" / "dot.png", std::ios::binary)
        .write(reinterpret_cast<const char*>(png), sizeof png);
    const std::string output = folder / "doc.docx";
    auto result = export_with({{"path", folder / "doc.md"},
                               {"output", output},
                               {"format", "docx"},
                               {"content", "# Title\n\nText ![](images/dot.png)\n"}});
    ASSERT_TRUE(result.ok()) << result.error();
    std::ifstream in(output, std::ios::binary);
    std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    EXPECT_TRUE(bytes.starts_with("PK")) << "a DOCX is a zip";
    EXPECT_NE(bytes.find("word/media/"), std::string::npos) << "the image went in";

    // an output folder that does not exist: pandoc's own message comes back
    auto failed = run_pandoc(*pandoc, "docx", (folder.path() / "missing" / "doc.docx").string(), "text",
                             folder.path().string());
    ASSERT_FALSE(failed.ok());
    EXPECT_FALSE(failed.error().empty());
}

}  // namespace
}  // namespace tessary::core
