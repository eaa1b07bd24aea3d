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
// An addition and a lookup by name 2 cost O(1) on average, a lookup by key
// O(log n).
#pragma once

#include "configurationupgrade/support/ByteOrder.h"

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_set>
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
    // Calls visit(entry) for each entry that GetFileMapKeys and then, for
    // each key in turn, GetFileMapEntries (other: GetOtherFileMapEntries)
    // answer, in that order and with the lists prepared as those calls
    // prepare them, without copying the entries, until visit answers false.
    // visit must not change this map. Answers the entries visited, -1 on
    // failure (as those calls).
    template <typename Visit>
    long VisitEntriesByKey(bool other, Visit visit);
    // The key of the first entry (list B when the flag is non-zero, list A when 0)
    // whose name 2 equals name2 exactly; false and -1 when there is none.
    bool FindFileMapEntryByName(const char* name2, int32_t* key);
    // Removes the entries of key from list B; answers the number removed.
    long RemoveFileMapEntries(int32_t key);
    // Removes from list B every entry whose key occurs in list A (one list: all).
    long ClearFileMap();
    // Removes the entries of every key of list A from list B and from list A.
    long ClearFileMaps();

    bool ListAEmpty() const { return A().empty(); }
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
    std::vector<uint8_t> Serialize() const
    {
        std::vector<uint8_t> out;
        Serialize(out);
        return out;
    }
    // The same into out, whose room is reused.
    void Serialize(std::vector<uint8_t>& out) const;

private:
    // The lists as GetFileMapKeys and then GetFileMapEntries (other:
    // GetOtherFileMapEntries) prepare them: the entries those answer and the
    // list whose keys they take, both in key order; false on failure.
    bool PrepareKeyedWalk(bool other, const std::vector<FileMapEntry>*& entries,
                          const std::vector<FileMapEntry>*& keys);

    // One list: its entries in a vector, in key order with the entries of a
    // key in insertion order, and an open-addressing table of their positions
    // by the hash of name 2. Entries added in key order (the order of a stored
    // map, and of the stages that copy one) are appended; one added out of
    // order is appended too and the vector is put in order (a stable sort)
    // before the next read that needs the order, so that no run of additions
    // costs more than O(n log n). The positions' table holds no copy of the
    // names; it is rebuilt when positions change (a sort, a removal).
    class EntryList {
    public:
        // Appends the entry. Its texts move into the list, and the entry takes
        // the room of an entry the list let go (Clear), so that a caller that
        // fills it again for the next addition allocates nothing. Throws
        // std::bad_alloc.
        void Insert(FileMapEntry&& entry);
        // Insert, unless the list holds an entry of the same name 2: true
        // when inserted (the name looked up once for both). Throws std::bad_alloc.
        bool InsertUnlessNamed(FileMapEntry&& entry);
        bool HasKey(int32_t key);
        bool HasName(std::string_view name2) const;
        // The smallest key of an entry named name2, or false.
        bool FirstKeyOfName(std::string_view name2, int32_t& key) const;
        // Removes the entries of the given keys (ascending): answers their number.
        long RemoveKeys(const std::vector<int32_t>& keys);
        // The distinct keys in ascending order. Throws std::bad_alloc.
        std::vector<int32_t> Keys();
        // Appends copies of the entries of key. Throws std::bad_alloc.
        void AppendEntries(int32_t key, std::vector<FileMapEntry>& out);
        // The entries in key order.
        const std::vector<FileMapEntry>& Sorted()
        {
            Sort();
            return entries_;
        }
        std::vector<FileMapEntry> All() const;
        // The size of the stored form of every entry, and that form stored at
        // out in list order (answers its end). StoreTo throws std::bad_alloc.
        size_t StoredBytes() const;
        uint8_t* StoreTo(uint8_t* out) const;
        void Clear();
        bool empty() const { return entries_.empty(); }

    private:
        // Puts the entries in key order (stable) when an addition left them out of it.
        void Sort();
        // The entries' positions in list order (without sorting the list itself).
        std::vector<size_t> Order() const;
        // Calls visit(position) for every entry named name2 until it answers false.
        template <typename Visit>
        void ForEachNamed(std::string_view name2, Visit visit) const;
        void IndexPosition(size_t position);
        // Makes room in the positions' table for count entries. Throws std::bad_alloc.
        void GrowIndexFor(size_t count);
        // Appends the entry (its room handed on as Insert says), unindexed.
        void Append(FileMapEntry&& entry);
        void RebuildIndex(size_t capacity);

        std::vector<FileMapEntry> entries_;
        // Entries let go by Clear, whose texts' room Insert hands on.
        std::vector<FileMapEntry> spare_;
        bool sorted_ = true;
        // Where HasKey found the last key it found.
        size_t keyHint_ = 0;
        // Position + 1 of an entry in each used slot, 0 in a free one; at most
        // half the slots are used.
        std::vector<uint32_t> slots_;
        // The keys present, kept from the first lookup by key while the
        // entries are out of order (until the list is emptied).
        bool keysKept_ = false;
        std::unordered_set<int32_t> keys_;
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
    long EntriesOf(EntryList& list, int32_t key, std::vector<FileMapEntry>& entries);
    // Throws std::bad_alloc.
    static FileMapEntry MakeEntry(int32_t key, const char* name1, const char* name2, const char* name3, uint32_t value,
                                  uint64_t stamp);
    bool Insert(EntryList& list, FileMapEntry&& entry);
    bool InsertUnlessNamed(EntryList& list, FileMapEntry&& entry);

    EntryList lists_[2];
    size_t aIndex_ = 0;
    size_t bIndex_ = 1;
    uint32_t nextKey_ = 1;
    uint32_t twoListFlag_ = 0;
};

template <typename Visit>
long CProfileFileMap::VisitEntriesByKey(bool other, Visit visit)
{
    const std::vector<FileMapEntry>* entries = nullptr;
    const std::vector<FileMapEntry>* keys = nullptr;
    if (!PrepareKeyedWalk(other, entries, keys))
        return -1;
    // Both in key order: the entries of each key that the keys' list holds.
    long visited = 0;
    auto key = keys->begin();
    for (const FileMapEntry& entry : *entries) {
        while (key != keys->end() && key->key < entry.key)
            ++key;
        if (key == keys->end())
            break;
        if (key->key != entry.key)
            continue;
        ++visited;
        if (!visit(entry))
            break;
    }
    return visited;
}

} // namespace cu
