// The file map lists of a profile: ordering, the list operations on two lists
// and on one, and the stored form with damaged data.
#include "configurationupgrade/legacy/CProfileFileMap.h"
#include "tests/support/ProfileFileBuilder.h"

#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

using namespace cu;
using cutest::ProfileFileBuilder;

namespace {

std::vector<std::string> Names(const std::vector<FileMapEntry>& entries)
{
    std::vector<std::string> names;
    for (const FileMapEntry& e : entries)
        names.push_back(std::to_string(e.key) + ":" + e.name2);
    return names;
}

// A map read as from a file: two lists, flag 1.
CProfileFileMap TwoListMap()
{
    CProfileFileMap map;
    map.Reset();
    return map;
}

} // namespace

TEST(ProfileFileMap, ListsStayInKeyOrderWithEqualKeysInInsertionOrder)
{
    CProfileFileMap map = TwoListMap();
    EXPECT_TRUE(map.AddFileMapEntry(5, "n", "e", "3", 1, 2));
    EXPECT_TRUE(map.AddFileMapEntry(1, "n", "a", "3", 1, 2));
    EXPECT_TRUE(map.AddFileMapEntry(3, "n", "c", "3", 1, 2));
    EXPECT_TRUE(map.AddFileMapEntry(1, "n", "b", "3", 1, 2));
    EXPECT_EQ((std::vector<std::string>{"1:a", "1:b", "3:c", "5:e"}), Names(map.EntriesOfA()));
    EXPECT_EQ(6u, map.nextKey());

    // A name 2 already in list A, and a negative key, are refused; neither moves the next key.
    EXPECT_FALSE(map.AddFileMapEntry(9, "n", "a", "3", 1, 2));
    EXPECT_FALSE(map.AddFileMapEntry(-1, "n", "z", "3", 1, 2));
    EXPECT_EQ(6u, map.nextKey());
    // A lower key does not lower it.
    EXPECT_TRUE(map.AddFileMapEntry(2, "n", "d", nullptr, 1, 2));
    EXPECT_EQ(6u, map.nextKey());

    std::vector<int32_t> keys;
    EXPECT_EQ(4, map.GetFileMapKeys(keys));
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 5}), keys);
}

TEST(ProfileFileMap, TwoListsKeepTheOwnAndThePartnerSide)
{
    CProfileFileMap map = TwoListMap();
    map.AddFileMapEntry(1, "Inbox", "own-1", "1", 10, 100);
    map.AddFileMapEntry(2, "Contacts", "own-2", "2", 20, 200);
    map.AddFileMapEntry(2, "Contacts", "own-2b", "2", 21, 201);

    // List B takes only keys of list A and names not yet in list B.
    EXPECT_TRUE(map.AddNewFileMapEntry(2, "Kontakte", "partner-2", "x", 30, 300));
    EXPECT_FALSE(map.AddNewFileMapEntry(2, "again", "partner-2", "x", 30, 300));
    EXPECT_FALSE(map.AddNewFileMapEntry(7, "unknown key", "partner-7", "x", 30, 300));
    EXPECT_TRUE(map.AddNewFileMapEntry(1, "Posteingang", "own-1", "x", 31, 301)); // list B does not hold it yet

    std::vector<FileMapEntry> entries;
    EXPECT_EQ(1, map.GetFileMapEntries(2, entries)); // list B
    EXPECT_EQ("partner-2", entries[0].name2);
    EXPECT_EQ(300u, entries[0].stamp);
    EXPECT_EQ(2, map.GetOtherFileMapEntries(2, entries)); // list A, in order
    EXPECT_EQ("own-2", entries[0].name2);
    EXPECT_EQ("own-2b", entries[1].name2);
    EXPECT_EQ(0, map.GetFileMapEntries(9, entries));

    int32_t key = 0;
    EXPECT_TRUE(map.FindFileMapEntryByName("partner-2", &key));
    EXPECT_EQ(2, key);
    EXPECT_FALSE(map.FindFileMapEntryByName("own-2", &key)); // list A is not searched
    EXPECT_EQ(-1, key);
    EXPECT_FALSE(map.FindFileMapEntryByName("Partner-2", &key)); // exact match only

    EXPECT_EQ(1, map.RemoveFileMapEntries(2));
    EXPECT_EQ(0, map.RemoveFileMapEntries(2));
    EXPECT_EQ(3u, map.EntriesOfA().size());
    EXPECT_TRUE(map.AddNewFileMapEntry(2, "Kontakte", "partner-2", "x", 30, 300));
    EXPECT_EQ(2, map.ClearFileMap());
    EXPECT_TRUE(map.ListBEmpty());
    EXPECT_EQ(3u, map.EntriesOfA().size());

    map.AddNewFileMapEntry(1, "p", "p-1", "x", 0, 0);
    EXPECT_EQ(4, map.ClearFileMaps()); // one from list B, three from list A
    EXPECT_TRUE(map.EntriesOfA().empty());
    EXPECT_TRUE(map.ListBEmpty());
}

TEST(ProfileFileMap, WithFlagZeroBothNamesDenoteOneList)
{
    CProfileFileMap map; // as constructed: flag 0
    EXPECT_EQ(0u, map.twoListFlag());
    EXPECT_TRUE(map.AddFileMapEntry(1, "Inbox", "own-1", "1", 10, 100));
    // List B is list A: the key is there, and the name is found in the one list.
    EXPECT_FALSE(map.AddNewFileMapEntry(1, "Inbox", "own-1", "1", 10, 100));
    EXPECT_TRUE(map.AddNewFileMapEntry(1, "Other", "own-1b", "1", 11, 101));

    std::vector<FileMapEntry> own, other;
    EXPECT_EQ(2, map.GetFileMapEntries(1, own));
    EXPECT_EQ(2, map.GetOtherFileMapEntries(1, other));
    EXPECT_EQ(Names(own), Names(other));
    int32_t key = -5;
    EXPECT_TRUE(map.FindFileMapEntryByName("own-1", &key));
    EXPECT_EQ(1, key);

    // Setting two lists again separates them: each keeps what the one list held.
    map.SetTwoListFlag(1);
    EXPECT_EQ(2, map.RemoveFileMapEntries(1));
    EXPECT_TRUE(map.ListBEmpty());
    EXPECT_EQ(2u, map.EntriesOfA().size());

    // Back to one list: ClearFileMap makes list B list A and empties it.
    map.SetTwoListFlag(0);
    EXPECT_EQ(2, map.ClearFileMap());
    EXPECT_TRUE(map.EntriesOfA().empty());
}

TEST(ProfileFileMap, OneListTakesListBForTheOwnSideOperations)
{
    // Two lists read from a file, then the flag 0 of its header: GetFileMapKeys
    // and AddFileMapEntry work on what was list B.
    CProfileFileMap map = TwoListMap();
    map.AddFileMapEntry(1, "a", "a", "", 0, 0);
    map.AddNewFileMapEntry(1, "b", "b", "", 0, 0);
    map.SetTwoListFlag(0);
    std::vector<int32_t> keys;
    EXPECT_EQ(1, map.GetFileMapKeys(keys));
    EXPECT_EQ((std::vector<std::string>{"1:b"}), Names(map.EntriesOfA()));
    EXPECT_EQ(Names(map.EntriesOfA()), Names(map.EntriesOfB()));
}

TEST(ProfileFileMap, AWalkByKeyAnswersWhatTheKeysAndTheirEntriesAnswer)
{
    // Each map, each side: the walk visits what GetFileMapKeys and then the
    // entries of each key answer, in that order, and leaves the map as they do.
    auto entriesOf = [](const std::vector<FileMapEntry>& entries) {
        std::vector<std::string> named;
        for (const FileMapEntry& e : entries)
            named.push_back(std::to_string(e.key) + ":" + e.name1 + ":" + e.name2);
        return named;
    };
    struct Case {
        const char* what;
        CProfileFileMap (*make)();
    };
    const Case cases[] = {
        {"two lists, out of order, keys of list B that list A lacks",
         [] {
             CProfileFileMap map = TwoListMap();
             map.AddFileMapEntry(5, "a5", "a-5", "", 0, 0);
             map.AddFileMapEntry(1, "a1", "a-1", "", 0, 0);
             map.AddFileMapEntry(3, "a3", "a-3", "", 0, 0);
             map.AddFileMapEntry(1, "a1b", "a-1b", "", 0, 0);
             map.AddNewFileMapEntry(3, "b3", "b-3", "", 0, 0);
             map.AddNewFileMapEntry(1, "b1", "b-1", "", 0, 0);
             map.AddNewFileMapEntry(3, "b3b", "b-3b", "", 0, 0);
             const std::vector<FileMapEntry> listB = {{2, "b2", "b-2", "", 0, 0}, {9, "b9", "b-9", "", 0, 0}};
             for (FileMapEntry entry : listB) {
                 // Keys that list A lacks reach list B only from a stored map.
                 EXPECT_FALSE(map.AddNewFileMapEntry(std::move(entry)));
             }
             return map;
         }},
        {"a stored map whose list B holds keys that list A lacks",
         [] {
             const std::vector<FileMapEntry> listA = {{4, "a4", "a-4", "", 0, 0}, {2, "a2", "a-2", "", 0, 0}};
             const std::vector<FileMapEntry> listB = {{1, "b1", "b-1", "", 0, 0},
                                                      {4, "b4", "b-4", "", 0, 0},
                                                      {2, "b2", "b-2", "", 0, 0},
                                                      {7, "b7", "b-7", "", 0, 0}};
             const std::vector<uint8_t> stored = ProfileFileBuilder::MapDataBytes(listA, listB, kProfileFileVersion);
             CProfileFileMap map = TwoListMap();
             EXPECT_EQ(0, map.Parse(ByteView(stored.data() + 4, stored.size() - 4), true));
             return map;
         }},
        {"one list",
         [] {
             CProfileFileMap map;
             map.AddFileMapEntry(2, "o2", "o-2", "", 0, 0);
             map.AddNewFileMapEntry(2, "o2b", "o-2b", "", 0, 0);
             map.AddFileMapEntry(1, "o1", "o-1", "", 0, 0);
             return map;
         }},
        {"two lists read, then the flag 0",
         [] {
             CProfileFileMap map = TwoListMap();
             map.AddFileMapEntry(1, "a", "a", "", 0, 0);
             map.AddNewFileMapEntry(1, "b", "b", "", 0, 0);
             map.SetTwoListFlag(0);
             return map;
         }},
        {"empty", [] { return TwoListMap(); }},
    };
    for (const Case& c : cases) {
        for (bool other : {false, true}) {
            SCOPED_TRACE(std::string(c.what) + (other ? ", other side" : ", own side"));
            CProfileFileMap byKeys = c.make();
            std::vector<int32_t> keys;
            ASSERT_GE(byKeys.GetFileMapKeys(keys), 0);
            std::vector<FileMapEntry> expected, ofKey;
            for (int32_t key : keys) {
                ASSERT_GE(other ? byKeys.GetOtherFileMapEntries(key, ofKey) : byKeys.GetFileMapEntries(key, ofKey), 0);
                expected.insert(expected.end(), ofKey.begin(), ofKey.end());
            }

            CProfileFileMap walked = c.make();
            std::vector<FileMapEntry> visited;
            EXPECT_EQ(static_cast<long>(expected.size()), walked.VisitEntriesByKey(other, [&](const FileMapEntry& e) {
                visited.push_back(e);
                return true;
            }));
            EXPECT_EQ(entriesOf(expected), entriesOf(visited));
            EXPECT_EQ(byKeys.twoListFlag(), walked.twoListFlag());
            EXPECT_EQ(byKeys.Serialize(), walked.Serialize());
            // A visit that answers false ends the walk.
            if (expected.size() > 1) {
                EXPECT_EQ(1, walked.VisitEntriesByKey(other, [](const FileMapEntry&) { return false; }));
            }
        }
    }
}

TEST(ProfileFileMap, EntriesAddedAfterAClearKeepTheirOwnTextsAndStoreAsAFreshMapWould)
{
    // A cleared map hands its entries' room to the entries added next, and to
    // the entry each addition moves from, which its caller fills again.
    CProfileFileMap map = TwoListMap();
    auto text = [](const char* what, int i) {
        return std::string(what) + " of the folder numbered " + std::to_string(i);
    };
    for (int i = 0; i < 40; ++i) {
        ASSERT_TRUE(map.AddFileMapEntry(i, text("name", i).c_str(), text("key", i).c_str(), "", 0, 0));
        ASSERT_TRUE(map.AddNewFileMapEntry(i, text("partner", i).c_str(), text("partner key", i).c_str(), "", 0, 0));
    }
    std::vector<uint8_t> bytes = map.Serialize();
    map.Reset();
    FileMapEntry entry;
    for (int i = 0; i < 50; ++i) {
        entry.key = i / 2;
        entry.name1 = i % 3 == 0 ? std::string("short") : text("renamed", i);
        entry.name2 = text("new key", i);
        entry.name3 = std::to_string(i);
        entry.value = static_cast<uint32_t>(i);
        entry.stamp = 0;
        ASSERT_TRUE(map.AddFileMapEntry(std::move(entry)));
    }
    const std::vector<FileMapEntry> listA = map.EntriesOfA();
    ASSERT_EQ(50u, listA.size());
    CProfileFileMap fresh = TwoListMap();
    for (int i = 0; i < 50; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(i % 3 == 0 ? std::string("short") : text("renamed", i), listA[i].name1);
        EXPECT_EQ(text("new key", i), listA[i].name2);
        EXPECT_EQ(std::to_string(i), listA[i].name3);
        ASSERT_TRUE(fresh.AddFileMapEntry(listA[i].key, listA[i].name1.c_str(), listA[i].name2.c_str(),
                                          listA[i].name3.c_str(), listA[i].value, 0));
    }
    EXPECT_TRUE(map.ListBEmpty());
    // Stored over the room of the larger map stored before.
    map.Serialize(bytes);
    EXPECT_EQ(fresh.Serialize(), bytes);
}

TEST(ProfileFileMap, NameLookupsFollowSortsAndRemovals)
{
    // A stored list B may hold one name 2 under several keys, out of order: the
    // smallest key is found, and once it is removed the next one.
    const std::vector<FileMapEntry> listA = {
        {1, "a", "a-1", "", 0, 0}, {2, "a", "a-2", "", 0, 0}, {5, "a", "a-5", "", 0, 0}};
    const std::vector<FileMapEntry> listB = {
        {5, "p", "same", "", 0, 0}, {2, "p", "same", "", 0, 0}, {1, "p", "other", "", 0, 0}};
    const std::vector<uint8_t> stored = ProfileFileBuilder::MapDataBytes(listA, listB, kProfileFileVersion);
    CProfileFileMap map = TwoListMap();
    ASSERT_EQ(0, map.Parse(ByteView(stored.data() + 4, stored.size() - 4), true));
    int32_t key = -1;
    EXPECT_TRUE(map.FindFileMapEntryByName("same", &key));
    EXPECT_EQ(2, key);
    EXPECT_EQ((std::vector<std::string>{"1:other", "2:same", "5:same"}), Names(map.EntriesOfB()));

    EXPECT_EQ(1, map.RemoveFileMapEntries(2));
    EXPECT_TRUE(map.FindFileMapEntryByName("same", &key));
    EXPECT_EQ(5, key);
    EXPECT_TRUE(map.FindFileMapEntryByName("other", &key));
    EXPECT_EQ(1, key);
    EXPECT_EQ(1, map.RemoveFileMapEntries(5));
    EXPECT_FALSE(map.FindFileMapEntryByName("same", &key));
    // The name is free again in list B, and list A still answers by key after its own out-of-order additions.
    EXPECT_TRUE(map.AddFileMapEntry(0, "a", "a-0", "", 0, 0));
    EXPECT_TRUE(map.AddNewFileMapEntry(5, "p", "same", "", 0, 0));
    EXPECT_FALSE(map.AddNewFileMapEntry(3, "p", "new", "", 0, 0));
    EXPECT_EQ((std::vector<std::string>{"0:a-0", "1:a-1", "2:a-2", "5:a-5"}), Names(map.EntriesOfA()));
}

TEST(ProfileFileMap, StoredFormRoundTripsWithAndWithoutStamps)
{
    CProfileFileMap map = TwoListMap();
    map.AddFileMapEntry(2, "Name one", "key-1", "2;7", 0x11, 0x0000000500000006ull);
    map.AddFileMapEntry(1, "", "key-0", "", 0, 0xFFFFFFFFFFFFFFFFull);
    map.AddNewFileMapEntry(2, "Partner", "key-p", "7", 0x22, 0x0000000100000002ull);
    const std::vector<uint8_t> stored = map.Serialize();
    // Written with stamps: the builder's independent form of a current file.
    EXPECT_EQ(ProfileFileBuilder::MapDataBytes(map.EntriesOfA(), map.EntriesOfB(), kProfileFileVersion), stored);

    CProfileFileMap back = TwoListMap();
    ASSERT_EQ(0, back.Parse(ByteView(stored.data() + 4, stored.size() - 4), true));
    ASSERT_EQ(2u, back.EntriesOfA().size());
    EXPECT_EQ("key-0", back.EntriesOfA()[0].name2);
    EXPECT_EQ(0xFFFFFFFFFFFFFFFFull, back.EntriesOfA()[0].stamp);
    EXPECT_EQ("2;7", back.EntriesOfA()[1].name3);
    EXPECT_EQ(0x0000000500000006ull, back.EntriesOfA()[1].stamp);
    ASSERT_EQ(1u, back.EntriesOfB().size());
    EXPECT_EQ(0x22u, back.EntriesOfB()[0].value);
    EXPECT_EQ(stored, back.Serialize());
    // Stored over the room of a larger form, which does not show through.
    std::vector<uint8_t> reused(stored.size() + 100, 0xAB);
    back.Serialize(reused);
    EXPECT_EQ(stored, reused);

    // Entries of old files carry no stamp and read back with a zero one.
    const std::vector<uint8_t> old = ProfileFileBuilder::MapDataBytes(map.EntriesOfA(), map.EntriesOfB(), 0x10000006);
    CProfileFileMap fromOld = TwoListMap();
    ASSERT_EQ(0, fromOld.Parse(ByteView(old.data() + 4, old.size() - 4), false));
    ASSERT_EQ(2u, fromOld.EntriesOfA().size());
    EXPECT_EQ(0u, fromOld.EntriesOfA()[0].stamp);
    EXPECT_EQ("key-1", fromOld.EntriesOfA()[1].name2);
    EXPECT_EQ(1u, fromOld.EntriesOfB().size());
}

// Names handed over with a NUL inside end there, in the lists and in the
// stored form, as a fresh map of the cut names stores them.
TEST(ProfileFileMap, NamesEndAtTheirFirstNulWhenAddedAndStored)
{
    CProfileFileMap map = TwoListMap();
    FileMapEntry own;
    own.key = 1;
    own.name1 = std::string("Name\0tail", 9);
    own.name2 = std::string("key-1\0x", 7);
    own.name3 = std::string("\0", 1);
    ASSERT_TRUE(map.AddFileMapEntry(std::move(own)));
    FileMapEntry partner;
    partner.key = 1;
    partner.name1 = "Partner";
    partner.name2 = std::string("key-p\0\0", 7);
    ASSERT_TRUE(map.AddNewFileMapEntry(std::move(partner)));

    CProfileFileMap cut = TwoListMap();
    ASSERT_TRUE(cut.AddFileMapEntry(1, "Name", "key-1", "", 0, 0));
    ASSERT_TRUE(cut.AddNewFileMapEntry(1, "Partner", "key-p", "", 0, 0));
    EXPECT_EQ("key-1", map.EntriesOfA()[0].name2);
    EXPECT_EQ(cut.Serialize(), map.Serialize());
}

TEST(ProfileFileMap, DamagedDataLoadsWhatLiesWithinItsSections)
{
    std::vector<FileMapEntry> a = {{1, "n1", "k1", "x", 1, 1}, {2, "n2", "k2", "x", 2, 2}};
    std::vector<FileMapEntry> b = {{1, "p1", "q1", "y", 3, 3}};
    const std::vector<uint8_t> valid = ProfileFileBuilder::MapDataBytes(a, b, kProfileFileVersion);
    const std::vector<uint8_t> data(valid.begin() + 4, valid.end()); // what follows the total length
    const uint32_t lengthA = LoadU32(data.data());

    struct Case {
        const char* what;
        std::vector<uint8_t> bytes;
        size_t entriesA, entriesB;
    };
    auto patched = [&data](size_t offset, uint32_t value) {
        std::vector<uint8_t> copy = data;
        StoreU32(copy.data() + offset, value);
        return copy;
    };
    auto cut = [&data](size_t size) { return std::vector<uint8_t>(data.begin(), data.begin() + size); };
    std::vector<uint8_t> unterminated = data;
    for (size_t i = lengthA - 14; i < lengthA; ++i) {
        if (unterminated[i] == 0)
            unterminated[i] = 'z'; // the last entry of A loses its terminators
    }
    std::vector<uint8_t> negativeKey = patched(4, 0x80000001u);
    const Case cases[] = {
        {"valid", data, 2, 1},
        {"empty", {}, 0, 0},
        {"section A longer than the data", patched(0, static_cast<uint32_t>(data.size() + 1)), 0, 0},
        {"section A of 0xFFFFFFFF", patched(0, 0xFFFFFFFFu), 0, 0},
        {"section A shorter than its length field", patched(0, 3), 0, 0},
        {"sections A and B longer than the data", patched(lengthA, static_cast<uint32_t>(data.size() - lengthA + 1)), 0,
         0},
        {"section B of 0xFFFFFFFF", patched(lengthA, 0xFFFFFFFFu), 0, 0},
        {"no section B", cut(lengthA), 2, 0},
        // Section B then starts inside the stamp of A's last entry and claims far more than there is.
        {"section A cut inside an entry", patched(0, lengthA - 3), 0, 0},
        {"names without terminator", unterminated, 1, 1},
        {"a negative key", negativeKey, 1, 1},
    };
    for (const Case& c : cases) {
        CProfileFileMap map = TwoListMap();
        EXPECT_EQ(0, map.Parse(ByteView(c.bytes), true)) << c.what;
        EXPECT_EQ(c.entriesA, map.EntriesOfA().size()) << c.what;
        EXPECT_EQ(c.entriesB, map.EntriesOfB().size()) << c.what;
    }
}

TEST(ProfileFileMap, ListOperationsStayFastOnLargeMaps)
{
    const int32_t count = 100000;
    const auto start = std::chrono::steady_clock::now();
    CProfileFileMap map = TwoListMap();
    for (int32_t i = 0; i < count; ++i) {
        const std::string name = "file-" + std::to_string(i);
        ASSERT_TRUE(map.AddFileMapEntry(i % 1000, "folder", name.c_str(), "", 0, 0));
        ASSERT_TRUE(map.AddNewFileMapEntry(i % 1000, "partner", name.c_str(), "", 0, 0));
    }
    int32_t key = -1;
    for (int32_t i = 0; i < count; i += 7) {
        ASSERT_TRUE(map.FindFileMapEntryByName(("file-" + std::to_string(i)).c_str(), &key));
        ASSERT_EQ(i % 1000, key);
    }
    std::vector<int32_t> keys;
    EXPECT_EQ(1000, map.GetFileMapKeys(keys));
    std::vector<FileMapEntry> entries;
    EXPECT_EQ(100, map.GetFileMapEntries(999, entries));
    const std::vector<uint8_t> stored = map.Serialize();
    CProfileFileMap back = TwoListMap();
    EXPECT_EQ(0, back.Parse(ByteView(stored.data() + 4, stored.size() - 4), true));
    EXPECT_EQ(static_cast<size_t>(count), back.EntriesOfB().size());
    EXPECT_EQ(count, map.ClearFileMap());
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 20.0);
}
