#include "bundle.h"

#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page build the executable was made from, key -> path.
std::map<std::string, fs::path> page_build_files() {
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(TESSARY_PAGE_DIST))
        if (entry.is_regular_file())
            files["/" + fs::relative(entry.path(), TESSARY_PAGE_DIST).generic_string()] = entry.path();
    return files;
}

TEST(Bundle, EveryFileOfThePageBuildIsServedByteForByte) {
    auto files = page_build_files();
    ASSERT_FALSE(files.empty());
    ASSERT_TRUE(files.contains("/index.html"));
    for (const auto& [key, path] : files) {
        auto asset = tessary::bundle::lookup(key);
        ASSERT_TRUE(asset.has_value()) << key;
        EXPECT_EQ(asset->body, read_file(path)) << key;
    }
}

TEST(Bundle, StoresNothingButThePageBuildAndTheExtras) {
    auto files = page_build_files();
    for (const auto& entry : tessary::bundle::entries())
        EXPECT_TRUE(files.contains(std::string(entry.key)) || entry.key == "/app-icon.png") << entry.key;
}

TEST(Bundle, ServesScriptsAndPagesWithTypesModulesAccept) {
    for (const auto& entry : tessary::bundle::entries()) {
        std::string key(entry.key);
        if (key.ends_with(".js")) {
            EXPECT_EQ(entry.mime_type, "text/javascript; charset=utf-8") << key;
        }
        if (key.ends_with(".css")) {
            EXPECT_EQ(entry.mime_type, "text/css; charset=utf-8") << key;
        }
        if (key.ends_with(".html")) {
            EXPECT_EQ(entry.mime_type, "text/html; charset=utf-8") << key;
        }
    }
}

struct MissingKeyRow {
    const char* key;
    const char* reason;
};

TEST(Bundle, LookupIsByExactKeyOnly) {
    const MissingKeyRow rows[] = {
        {"", "empty key"},
        {"index.html", "no leading slash"},
        {"/INDEX.HTML", "letter case counts"},
        {"/index.html/", "trailing slash"},
        {"/./index.html", "no path normalisation"},
        {"/assets/../index.html", "no dot-dot resolution"},
        {"/missing.js", "not in the build"},
    };
    for (const auto& row : rows) EXPECT_FALSE(tessary::bundle::lookup(row.key).has_value()) << row.reason;
}

TEST(Bundle, IdenticalBodiesAreStoredOnce) {
    std::map<std::string, std::set<const unsigned char*>> bodies_by_content;
    std::map<const unsigned char*, std::string> content_by_body;
    for (const auto& entry : tessary::bundle::entries()) {
        auto content = tessary::bundle::lookup(entry.key)->body;
        bodies_by_content[content].insert(entry.body);
        auto [it, inserted] = content_by_body.emplace(entry.body, content);
        EXPECT_TRUE(inserted || it->second == content) << "one body serves two contents: " << entry.key;
    }
    for (const auto& [content, bodies] : bodies_by_content) EXPECT_EQ(bodies.size(), 1u);
}

TEST(Bundle, KeysAreSortedForTheBinarySearch) {
    auto all = tessary::bundle::entries();
    for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1].key, all[i].key);
}

}  // namespace
