#include "engine/PathCollection.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <string>
#include <string_view>
#include <vector>

namespace {

// A path of `size` bytes, beginning with its number where there is room.
std::string PathOf(std::size_t index, std::size_t size) {
    std::string path = "/" + std::to_string(index) + "/";
    path.resize(size, static_cast<char>('a' + index % 26));
    return path;
}

TEST(PathCollection, ViewsStayValidAndUnchangedAcrossAddsPastABlock) {
    // Mostly short paths, enough to fill blocks of every size up to the largest, with paths
    // longer than the first block and than the largest between them, and an empty one.
    std::vector<std::size_t> sizes;
    for (std::size_t i = 0; i < 60000; ++i) {
        sizes.push_back(1 + i * 37 % 200);
        if (i % 10000 == 5000) {
            sizes.push_back(5000);
        }
        if (i == 20000 || i == 40000) {
            sizes.push_back(3 << 20);
        }
    }
    sizes.push_back(0);
    sizes.push_back(30);

    PathCollection collection;
    std::vector<std::string> paths;
    std::vector<std::string_view> views; // each taken right after its Add
    for (const std::size_t size : sizes) {
        paths.push_back(PathOf(paths.size() + 1, size));
        collection.Add(paths.back());
        views.push_back(collection.Item(collection.Count()));
    }

    ASSERT_EQ(collection.Count(), paths.size());
    for (std::size_t i = 0; i < paths.size(); ++i) {
        // Read through the old view: a block that moved or grew has freed what it points at.
        ASSERT_EQ(views[i], paths[i]) << "item " << i + 1;
        ASSERT_EQ(views[i].data(), collection.Item(i + 1).data()) << "item " << i + 1 << " moved";
    }
}

} // namespace
