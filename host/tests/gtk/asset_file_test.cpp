#include "asset_file.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <gtest/gtest.h>

namespace {

using tessary::shell::gtk::AssetFile;
using tessary::shell::gtk::AssetRefusal;
using tessary::shell::gtk::open_asset_file;

const std::string png("\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x02\0\0\0\x01\x08\x02\0\0\0", 24);
const std::string svg = "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"3\" height=\"2\"/>";

class Folder {
public:
    Folder()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "tessary-asset-XXXXXX").string();
        m_path = ::mkdtemp(pattern.data());
    }
    ~Folder() { std::filesystem::remove_all(m_path); }
    [[nodiscard]] std::string operator/(const std::string& name) const { return (m_path / name).string(); }
    void write(const std::string& name, const std::string& bytes) const
    {
        std::ofstream(m_path / name, std::ios::binary) << bytes;
    }

private:
    std::filesystem::path m_path;
};

// What the view gets for each file: the type it is served as, or why not.
std::string outcome(const std::string& path)
{
    auto opened = open_asset_file(path);
    if (auto* file = std::get_if<AssetFile>(&opened))
        return file->mime_type;
    return std::get<AssetRefusal>(opened) == AssetRefusal::forbidden ? "forbidden" : "not found";
}

TEST(AssetFile, IsServedByWhatItsBytesAreWhereverItsLinksLead)
{
    Folder folder;
    Folder outside;
    folder.write("pic.png", png);
    folder.write("png-named.txt", png);
    folder.write("drawing.png", svg);
    folder.write("text.png", "plain text with an image name\n");
    folder.write("page.svg", "<!doctype html><html><body>a page</body></html>\n");
    folder.write("empty.png", "");
    outside.write("secret.txt", "not an image\n");
    outside.write("real.png", png);
    std::filesystem::create_symlink(outside / "secret.txt", folder / "link-to-text.png");
    std::filesystem::create_symlink(outside / "real.png", folder / "link-to-image.png");
    std::filesystem::create_symlink(folder / "nowhere.png", folder / "dangling.png");
    std::filesystem::create_directory(folder / "folder.png");
    ASSERT_EQ(::mkfifo((folder / "pipe.png").c_str(), 0600), 0);
    struct Row {
        const char* name;
        const char* expected;
        const char* reason;
    };
    for (const Row& row : {
             Row{"pic.png", "image/png", "an image"},
             Row{"png-named.txt", "image/png", "the bytes decide, not the name"},
             Row{"drawing.png", "image/svg+xml", "a drawing under another image's name is served as a drawing"},
             Row{"link-to-image.png", "image/png", "a link to an image is its image"},
             Row{"text.png", "forbidden", "text under an image name"},
             Row{"page.svg", "forbidden", "a web page under a drawing name"},
             Row{"empty.png", "forbidden", "no bytes to be an image"},
             Row{"link-to-text.png", "forbidden", "a link named like an image, to a text outside the folder"},
             Row{"folder.png", "forbidden", "a folder"},
             Row{"pipe.png", "forbidden", "a FIFO, refused before anything reads it (a read would block)"},
             Row{"dangling.png", "not found", "a link to nothing"},
             Row{"missing.png", "not found", "nothing there"},
         })
        EXPECT_EQ(outcome(folder / row.name), row.expected) << row.name << ": " << row.reason;
}

TEST(AssetFile, TheServedStreamStartsAtTheFirstByte)
{
    Folder folder;
    folder.write("pic.png", png);
    auto opened = open_asset_file(folder / "pic.png");
    auto* file = std::get_if<AssetFile>(&opened);
    ASSERT_TRUE(file);
    EXPECT_EQ(file->size, static_cast<goffset>(png.size()));
    std::string served(png.size() + 8, '\0');
    gsize got = 0;
    ASSERT_TRUE(g_input_stream_read_all(file->stream.get(), served.data(), served.size(), &got, nullptr, nullptr));
    served.resize(got);
    EXPECT_EQ(served, png) << "the bytes read to tell the type are served too";
}

}  // namespace
