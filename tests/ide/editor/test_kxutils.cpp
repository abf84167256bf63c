// The hashed word list: hash and bucket, lookups, text in bucket order, freeing.

#include "kxUtils.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

// Checks a list that spreads named objects over numbered buckets by a 16-bit hash of the name. The
// bucket fixes where an item stands in GetText and FindPrefix, and names in one bucket keep their
// order of addition. The tests therefore compute expected orders through SpeedBucket instead of
// writing them down. Items point back to their list, so deleting one also takes it out of its
// bucket.
TEST(SpeedHash, KermitCrcExamples)
{
    struct Case {
        std::string name;
        uint16_t hash;
        int bucket;
    };
    // 0x58E9 is 22761, and 22761 % 127 is 28, so "abc" goes to bucket 29; the empty name hashes to
    // 0 and goes to bucket 1.
    const std::vector<Case> cases = {
        {"", 0x0000, 1},
        {"abc", 0x58E9, 29},
        {"123456789", 0x2189, 0x2189 % 127 + 1},
        // Bytes above 127 hash as unsigned bytes.
        {"\xFF", SpeedHash("\xFF"), SpeedHash("\xFF") % 127 + 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(SpeedHash(c.name), c.hash) << c.name;
        EXPECT_EQ(SpeedBucket(c.name), c.bucket) << c.name;
    }
    // Dropping the top bit would turn 0xFF into 0x7F and make these two hashes equal.
    EXPECT_NE(SpeedHash("\xFF"), SpeedHash("\x7F"));
}

TEST(SpeedStringList, FindIsExactAndCaseSensitive)
{
    TSpeedStringList list;
    TSpeedListObject* first = list.AddObj("Dup");
    TSpeedListObject* second = list.AddObj("Dup");
    list.AddObj("other");
    EXPECT_EQ(list.Find("Dup"), first);
    EXPECT_EQ(list.Find("dup"), nullptr);
    EXPECT_EQ(list.Find("Du"), nullptr);
    EXPECT_EQ(second->List, &list);
    // The duplicates share a bucket and so stand side by side, but "other" may come before or
    // after them; hence a search instead of a full comparison.
    EXPECT_EQ(list.GetText().find("Dup\r\nDup\r\n") != std::string::npos, true);
    EXPECT_EQ(list.Count(), 3);
}

TEST(SpeedStringList, TextRoundTripsInBucketOrder)
{
    // "abc" lies in bucket 29, "" in bucket 1: bucket order puts the empty name first.
    TSpeedStringList list;
    // CR LF, LF and a lone CR each end a line, and "last" counts without a line end, which makes
    // four names, one of them empty.
    list.SetText("abc\r\n\nxyz\rlast");
    ASSERT_EQ(list.Count(), 4);
    std::vector<std::pair<int, std::string>> expected = {
        {SpeedBucket("abc"), "abc"}, {SpeedBucket(""), ""}, {SpeedBucket("xyz"), "xyz"}, {SpeedBucket("last"), "last"}};
    // The sort must be stable: names that share a bucket keep their order of addition.
    std::stable_sort(expected.begin(), expected.end(),
                     [](const auto& a, const auto& b) { return a.first < b.first; });
    std::string text;
    for (const auto& [bucket, name] : expected)
        text += name + "\r\n";
    EXPECT_EQ(list.GetText(), text);
    EXPECT_EQ(list.CountOf(1), 1); // the empty name

    TSpeedStringList copy;
    copy.SetText(list.GetText());
    EXPECT_EQ(copy.GetText(), text);

    TSpeedStringList empty;
    empty.SetText("");
    EXPECT_EQ(empty.Count(), 0);
    EXPECT_EQ(empty.GetText(), "");
}

TEST(SpeedStringList, FindPrefixWalksBucketOrder)
{
    TSpeedStringList list;
    EXPECT_EQ(list.FindPrefix(""), nullptr);
    EXPECT_EQ(list.FindPrefix("a"), nullptr);
    const std::vector<std::string> names = {"alpha", "alphabet", "alpine", "beta", "Alps"};
    for (const std::string& name : names)
        list.AddObj(name);
    // The first match in bucket order, whatever the order of addition.
    const TSpeedListObject* expected = nullptr;
    for (int b = 0; b < TSpeedStringList::BucketCount && !expected; ++b)
        for (int i = 0; i < list.CountOf(b) && !expected; ++i)
            if (list.ItemOf(b, i)->Name.rfind("alp", 0) == 0)
                expected = list.ItemOf(b, i);
    EXPECT_EQ(list.FindPrefix("alp"), expected);
    EXPECT_EQ(list.FindPrefix("beta")->Name, "beta");
    EXPECT_EQ(list.FindPrefix("betamax"), nullptr);
    EXPECT_EQ(list.FindPrefix("ALP"), nullptr);
    const std::string text = list.GetText();
    // An empty prefix matches the first item in bucket order, which is also the first line of the
    // text.
    EXPECT_EQ(list.FindPrefix("")->Name, text.substr(0, text.find('\r')));
}

TEST(SpeedStringList, FreeingAnItemRemovesItAndKeepsTheBucketOrder)
{
    // Names of one bucket: found by hashing until three share one.
    std::vector<std::string> same;
    const int bucket = SpeedBucket("w0");
    // "w0" itself is the first hit, so same[0] is "w0" and the loop runs on until two more names
    // join it.
    for (int i = 0; same.size() < 3; ++i)
        if (SpeedBucket("w" + std::to_string(i)) == bucket)
            same.push_back("w" + std::to_string(i));
    TSpeedStringList list;
    for (const std::string& name : same)
        list.AddObj(name);
    TSpeedListObject* later = list.AddObj("zz-other");
    const int laterStart = list.StartOf(SpeedBucket("zz-other"));

    delete list.Find(same[1]);
    EXPECT_EQ(list.Find(same[1]), nullptr);
    ASSERT_EQ(list.CountOf(bucket), 2);
    EXPECT_EQ(list.ItemOf(bucket, 0)->Name, same[0]);
    EXPECT_EQ(list.ItemOf(bucket, 1)->Name, same[2]);
    EXPECT_EQ(list.CapacityOf(bucket), 3); // 1, then 3: storage never shrinks on removal
    // A bucket's start moves down by one only if it lies behind the bucket that lost an item.
    if (SpeedBucket("zz-other") > bucket) {
        EXPECT_EQ(list.StartOf(SpeedBucket("zz-other")), laterStart - 1);
    }
    EXPECT_EQ(later->List, &list);

    // An item that left its list does not touch it when freed.
    TSpeedListObject loose("w0");
    EXPECT_EQ(loose.List, nullptr);
}

TEST(SpeedStringList, ClearFreesEveryItemAndResets)
{
    // A counting item proves that Clear frees what the list holds.
    struct Counted : TSpeedListObject {
        Counted(std::string name, int& alive) : TSpeedListObject(std::move(name)), alive_(alive) { ++alive_; }
        // The list deletes through a TSpeedListObject pointer, so this count falls only because
        // the base destructor is virtual.
        ~Counted() override { --alive_; }
        int& alive_;
    };
    int alive = 0;
    TSpeedStringList list;
    for (int i = 0; i < 500; ++i)
        list.Add(new Counted("name" + std::to_string(i % 50), alive)); // duplicates too
    EXPECT_EQ(alive, 500);
    EXPECT_EQ(list.Count(), 500);
    list.Clear();
    EXPECT_EQ(alive, 0);
    EXPECT_EQ(list.Count(), 0);
    for (int b = 0; b < TSpeedStringList::BucketCount; ++b) {
        EXPECT_EQ(list.StartOf(b), 0);
        EXPECT_EQ(list.CountOf(b), 0);
        EXPECT_EQ(list.CapacityOf(b), 0);
    }
    EXPECT_EQ(list.Find("name1"), nullptr);
    list.AddObj("again");
    EXPECT_NE(list.Find("again"), nullptr);
}
