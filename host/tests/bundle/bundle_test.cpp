#include "bundle.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <set>
#include <vector>

#include <gtest/gtest.h>

namespace fs = std::filesystem;

namespace {

std::string read_file(const fs::path& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The page build the executable was made from, key -> path.
std::map<std::string, fs::path> page_build_files()
{
    std::map<std::string, fs::path> files;
    for (const auto& entry : fs::recursive_directory_iterator(TESSARY_PAGE_DIST))
        if (entry.is_regular_file())
            files["/" + fs::relative(entry.path(), TESSARY_PAGE_DIST).generic_string()] = entry.path();
    return files;
}

TEST(Bundle, EveryFileOfThePageBuildIsServedByteForByte)
{
    auto files = page_build_files();
    ASSERT_FALSE(files.empty());
    ASSERT_TRUE(files.contains("/index.html"));
    for (const auto& [key, path] : files) {
        auto asset = tessary::bundle::lookup(key);
        ASSERT_TRUE(asset.has_value()) << key;
        EXPECT_EQ(*asset->body, read_file(path)) << key;
    }
}

TEST(Bundle, StoresNothingButThePageBuildAndTheExtras)
{
    auto files = page_build_files();
    for (const auto& entry : tessary::bundle::entries())
        EXPECT_TRUE(files.contains(std::string(entry.key)) || entry.key == "/app-icon.png") << entry.key;
}

TEST(Bundle, ServesScriptsAndPagesWithTypesModulesAccept)
{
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

TEST(Bundle, LookupIsByExactKeyOnly)
{
    const MissingKeyRow rows[] = {
        {"", "empty key"},
        {"index.html", "no leading slash"},
        {"/INDEX.HTML", "letter case counts"},
        {"/index.html/", "trailing slash"},
        {"/./index.html", "no path normalisation"},
        {"/assets/../index.html", "no dot-dot resolution"},
        {"/missing.js", "not in the build"},
    };
    for (const auto& row : rows)
        EXPECT_FALSE(tessary::bundle::lookup(row.key).has_value()) << row.reason;
}

TEST(Bundle, IdenticalBodiesAreStoredOnce)
{
    std::map<std::string, std::set<const unsigned char*>> bodies_by_content;
    std::map<const unsigned char*, std::string> content_by_body;
    for (const auto& entry : tessary::bundle::entries()) {
        auto content = *tessary::bundle::lookup(entry.key)->body;
        bodies_by_content[content].insert(entry.body);
        auto [it, inserted] = content_by_body.emplace(entry.body, content);
        EXPECT_TRUE(inserted || it->second == content) << "one body serves two contents: " << entry.key;
    }
    for (const auto& [content, bodies] : bodies_by_content)
        EXPECT_EQ(bodies.size(), 1u);
}

// Distinct stored bodies by served size, smallest first, one key each.
std::vector<const tessary::bundle::StoredEntry*> distinct_bodies_by_size()
{
    std::map<const unsigned char*, const tessary::bundle::StoredEntry*> by_body;
    for (const auto& entry : tessary::bundle::entries())
        if (entry.served_size > 0)
            by_body.emplace(entry.body, &entry);
    std::vector<const tessary::bundle::StoredEntry*> all;
    for (const auto& [body, entry] : by_body)
        all.push_back(entry);
    std::sort(all.begin(), all.end(), [](auto* a, auto* b) { return a->served_size < b->served_size; });
    return all;
}

TEST(BodyCache, ABodyServedOnceIsKeptAndServedAgainWithoutDecompressing)
{
    tessary::bundle::BodyCache cache(tessary::bundle::kept_bytes_limit);
    auto first = cache.lookup("/index.html");
    auto again = cache.lookup("/index.html");
    ASSERT_TRUE(first && again);
    EXPECT_EQ(cache.decompressions(), 1u);
    EXPECT_EQ(again->body, first->body) << "the kept copy itself, not another";
    EXPECT_EQ(*again->body, read_file(fs::path(TESSARY_PAGE_DIST) / "index.html"));
    EXPECT_EQ(cache.kept_bytes(), first->body->size());
    EXPECT_FALSE(cache.lookup("/missing.js"));
    EXPECT_EQ(cache.decompressions(), 1u);
}

TEST(BodyCache, TheLeastRecentlyServedGoFirstAndTheBoundHolds)
{
    auto bodies = distinct_bodies_by_size();
    ASSERT_GE(bodies.size(), 3u);
    const auto &small = *bodies[0], &middle = *bodies[1], &large = *bodies[2];
    tessary::bundle::BodyCache cache(small.served_size + large.served_size);
    for (const auto* entry : {&small, &large, &small, &middle})
        ASSERT_TRUE(cache.lookup(entry->key)) << entry->key;
    // large was served longest ago: it made room for middle
    EXPECT_EQ(cache.decompressions(), 3u);
    EXPECT_EQ(cache.kept_bytes(), small.served_size + middle.served_size);
    ASSERT_TRUE(cache.lookup(small.key) && cache.lookup(middle.key));
    EXPECT_EQ(cache.decompressions(), 3u) << "both still kept";
    auto large_again = cache.lookup(large.key);
    ASSERT_TRUE(large_again);
    EXPECT_EQ(cache.decompressions(), 4u) << "large had gone and comes back decompressed";
    EXPECT_EQ(large_again->body->size(), large.served_size);

    // Every file served, each in turn: never more than the bound is kept.
    tessary::bundle::BodyCache bounded(tessary::bundle::kept_bytes_limit);
    for (const auto& entry : tessary::bundle::entries()) {
        auto asset = bounded.lookup(entry.key);
        ASSERT_TRUE(asset) << entry.key;
        EXPECT_EQ(asset->body->size(), entry.served_size) << entry.key;
        EXPECT_LE(bounded.kept_bytes(), tessary::bundle::kept_bytes_limit) << entry.key;
    }
}

TEST(BodyCache, ABodyLargerThanTheBoundIsServedButNotKept)
{
    const auto& large = *distinct_bodies_by_size().back();
    tessary::bundle::BodyCache cache(large.served_size - 1);
    for (int round = 0; round < 2; ++round) {
        auto asset = cache.lookup(large.key);
        ASSERT_TRUE(asset);
        EXPECT_EQ(asset->body->size(), large.served_size);
    }
    EXPECT_EQ(cache.decompressions(), 2u);
    EXPECT_EQ(cache.kept_bytes(), 0u);
}

TEST(Bundle, KeysAreSortedForTheBinarySearch)
{
    auto all = tessary::bundle::entries();
    for (size_t i = 1; i < all.size(); ++i)
        EXPECT_LT(all[i - 1].key, all[i].key);
}

}  // namespace
