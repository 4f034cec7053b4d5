#include "toolkit/StringPool.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using toolkit::StringPool;

TEST(StringPool, RepeatedTextsShareOneIdAndBytesAreKept) {
    StringPool pool;
    EXPECT_EQ(pool.Intern(""), 0u);
    EXPECT_EQ(pool.At(0), "");
    const std::string odd("a\0b\xff", 4); // embedded zero and a byte that is not UTF-8
    const std::uint32_t docs = pool.Intern("/docs/");
    const std::uint32_t other = pool.Intern(odd);
    EXPECT_NE(docs, other);
    EXPECT_EQ(pool.Intern("/docs/"), docs);
    EXPECT_EQ(pool.Intern(odd), other);
    EXPECT_EQ(pool.At(other), odd);
    EXPECT_EQ(pool.Intern("/Docs/"), 3u); // case matters
    EXPECT_EQ(pool.Size(), 4u);
}

TEST(StringPool, LongTextsAndManyTextsAcrossBlocks) {
    StringPool pool;
    std::vector<std::string> texts;
    for (int i = 0; i < 20000; ++i)
        texts.push_back("/data/folder" + std::to_string(i % 700) + "/");
    texts.push_back(std::string(70000, 'x')); // longer than a block
    texts.push_back(std::string(200, 'y'));
    texts.push_back(std::string(65536 - 3, 'z')); // just about a whole block
    std::vector<std::uint32_t> ids;
    for (const std::string& t : texts)
        ids.push_back(pool.Intern(t));
    for (std::size_t i = 0; i < texts.size(); ++i)
        ASSERT_EQ(pool.At(ids[i]), texts[i]) << i;
    // 700 folders, three more, and the empty text.
    EXPECT_EQ(pool.Size(), 704u);
    EXPECT_TRUE(pool.Interning());
    pool.Clear();
    EXPECT_EQ(pool.Size(), 1u);
    EXPECT_EQ(pool.Intern("again"), 1u);
}

TEST(StringPool, TextsThatNeverRepeatStopBeingLookedUpButStayIntact) {
    StringPool pool;
    std::vector<std::uint32_t> ids;
    for (int i = 0; i < 100000; ++i)
        ids.push_back(pool.Intern("name" + std::to_string(i) + ".txt"));
    EXPECT_FALSE(pool.Interning());
    for (int i = 0; i < 100000; i += 997)
        ASSERT_EQ(pool.At(ids[std::size_t(i)]), "name" + std::to_string(i) + ".txt");
    // A repeat now gets an id of its own, with the same text; the empty text stays id 0.
    const std::uint32_t again = pool.Intern("name5.txt");
    EXPECT_NE(again, ids[5]);
    EXPECT_EQ(pool.At(again), "name5.txt");
    EXPECT_EQ(pool.Intern(""), 0u);
    pool.Clear();
    EXPECT_TRUE(pool.Interning());
}
