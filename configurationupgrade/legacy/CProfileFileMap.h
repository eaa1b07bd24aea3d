// The file map of a profile: the files (or folders) that a multi-file
// connector synchronises, kept as two lists (A and B) in ascending key order.
//
// When the two-list flag is 0 the map works with one list: before
// GetFileMapKeys and AddFileMapEntry list A becomes list B, before
// AddNewFileMapEntry, RemoveFileMapEntries and ClearFileMap list B becomes
// list A; from then on both names denote the same entries. A flag set to
// non-zero again separates them (each keeps a copy).
//
// The lists are ordered by key; entries of one key keep their insertion order.
// Lookups by key and by name 2 cost O(log n).
#pragma once

#include "configurationupgrade/support/ByteOrder.h"

#include <cstdint>
#include <map>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace cu {

// One entry of a file map: name 2 is the name by which entries are looked up.
struct FileMapEntry {
    int32_t key = 0;
    std::string name1;
    std::string name2;
    std::string name3;
    uint32_t value = 0;
    uint64_t stamp = 0; // two 32-bit halves: low half first in the stored form
};

class CProfileFileMap {
public:
    CProfileFileMap() = default;

    // Both lists emptied and separate, next key 1, two-list flag 1.
    void Reset();

    uint32_t nextKey() const { return nextKey_; }
    void SetNextKey(uint32_t key) { nextKey_ = key; }
    uint32_t twoListFlag() const { return twoListFlag_; }
    void SetTwoListFlag(uint32_t flag) { twoListFlag_ = flag; }

    // Adds to list A; false when list A already holds an entry with the same
    // name 2, for a negative key, or when the allocation fails. An added entry
    // raises the next key to key + 1 when it is lower.
    bool AddFileMapEntry(int32_t key, const char* name1, const char* name2, const char* name3, uint32_t value,
                         uint64_t stamp);
    // The same with the entry's own key and names, which are moved in (each
    // name ends at its first NUL, as the text arguments above do).
    bool AddFileMapEntry(FileMapEntry&& entry);
    // Adds to list B when key is among the keys of list A and FindFileMapEntryByName
    // does not find name 2; true when added.
    bool AddNewFileMapEntry(int32_t key, const char* name1, const char* name2, const char* name3, uint32_t value,
                            uint64_t stamp);
    bool AddNewFileMapEntry(FileMapEntry&& entry);
    // The distinct keys of list A in ascending order; answers their count (-1 on failure).
    long GetFileMapKeys(std::vector<int32_t>& keys);
    // Copies of the entries of key: from list B when the flag is non-zero, list A
    // when it is 0. Answers their count (-1 on failure).
    long GetFileMapEntries(int32_t key, std::vector<FileMapEntry>& entries);
    // The same over the other list (list A when the flag is non-zero, list B when 0).
    long GetOtherFileMapEntries(int32_t key, std::vector<FileMapEntry>& entries);
    // The key of the first entry (list B when the flag is non-zero, list A when 0)
    // whose name 2 equals name2 exactly; false and -1 when there is none.
    bool FindFileMapEntryByName(const char* name2, int32_t* key);
    // Removes the entries of key from list B; answers the number removed.
    long RemoveFileMapEntries(int32_t key);
    // Removes from list B every entry whose key occurs in list A (one list: all).
    long ClearFileMap();
    // Removes the entries of every key of list A from list B and from list A.
    long ClearFileMaps();

    bool ListBEmpty() const { return B().empty(); }
    // Entries of list A and list B, in list order.
    std::vector<FileMapEntry> EntriesOfA() const;
    std::vector<FileMapEntry> EntriesOfB() const;

    // Loads the lists from the bytes of a "MapData" stream that follow its
    // total length. Entries carry a stamp when withStamps is set. A section
    // length beyond the data loads nothing (section A) or empties both lists
    // (section B); an entry that runs past its section ends the section.
    // Answers 0, or 7004 (lists emptied) when an allocation failed.
    long Parse(ByteView data, bool withStamps);
    // The whole "MapData" stream: total length, then sections A and B, every
    // entry with its stamp. Throws std::bad_alloc.
    std::vector<uint8_t> Serialize() const;

private:
    class EntryList {
    public:
        // Inserts after the entries of the same key. Throws std::bad_alloc.
        void Insert(FileMapEntry&& entry);
        bool HasKey(int32_t key) const { return entries_.find(key) != entries_.end(); }
        bool HasName(std::string_view name2) const { return keysByName_.find(name2) != keysByName_.end(); }
        // The smallest key of an entry named name2, or false.
        bool FirstKeyOfName(std::string_view name2, int32_t& key) const;
        long Remove(int32_t key);
        std::vector<int32_t> Keys() const;
        void AppendEntries(int32_t key, std::vector<FileMapEntry>& out) const;
        std::vector<FileMapEntry> All() const;
        // Appends the stored form of every entry in list order. Throws std::bad_alloc.
        void AppendTo(ByteBuffer& out) const;
        void Clear();
        bool empty() const { return entries_.empty(); }

    private:
        std::multimap<int32_t, FileMapEntry> entries_;
        // Keys of the entries of each name 2 (looked up without copying the name).
        std::map<std::string, std::multiset<int32_t>, std::less<>> keysByName_;
    };

    EntryList& A() { return lists_[aIndex_]; }
    EntryList& B() { return lists_[bIndex_]; }
    const EntryList& A() const { return lists_[aIndex_]; }
    const EntryList& B() const { return lists_[bIndex_]; }
    bool OneList() const { return twoListFlag_ == 0; }
    // The one-list rule before an operation; false when separating failed.
    bool PrepareAFromB();
    bool PrepareBFromA();
    bool MakeOneList(size_t& target, size_t source);
    bool Separate();
    long EntriesOf(const EntryList& list, int32_t key, std::vector<FileMapEntry>& entries);
    // Throws std::bad_alloc.
    static FileMapEntry MakeEntry(int32_t key, const char* name1, const char* name2, const char* name3,
                                  uint32_t value, uint64_t stamp);
    bool Insert(EntryList& list, FileMapEntry&& entry);

    EntryList lists_[2];
    size_t aIndex_ = 0;
    size_t bIndex_ = 1;
    uint32_t nextKey_ = 1;
    uint32_t twoListFlag_ = 0;
};

} // namespace cu
