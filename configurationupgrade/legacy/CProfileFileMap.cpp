/*
 * Keeps keyed entries with three names in two lists, and reads and writes their stored byte form.
 * lists_ holds the lists and aIndex_ and bIndex_ say which of them the names A and B denote, so
 * that both may denote one; operations that need the one-list rule call PrepareAFromB or
 * PrepareBFromA before they touch a list. Inside a list an addition only appends and enters a
 * position in a hash table over name 2; key order is restored when a read needs it. The table
 * holds positions, so whatever moves entries must rebuild it before the next lookup by name.
 */
#include "configurationupgrade/legacy/CProfileFileMap.h"

#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/support/Log.h"

#include <algorithm>
#include <cstring>
#include <functional>
#include <new>
#include <utility>

namespace cu {

namespace {

const char* const kUnit = "ccvxprofile";

std::string TextOrEmpty(const char* text) { return text != nullptr ? std::string(text) : std::string(); }
// A null text counts as the empty text, here as in TextOrEmpty, so a lookup with a null name finds
// an entry that was added with a null name.
std::string_view ViewOf(const char* text) { return text != nullptr ? std::string_view(text) : std::string_view(); }

// An entry's names as a text argument gives them: each ends at its first NUL.
void EndNamesAtNul(FileMapEntry& entry)
{
    for (std::string* name : {&entry.name1, &entry.name2, &entry.name3}) {
        name->resize(std::char_traits<char>::length(name->c_str()));
    }
}

// A NUL-terminated text that starts at pos and ends before end.
bool ReadName(ByteView data, size_t& pos, size_t end, std::string& out)
{
    // pos moves past the NUL only on success; an empty name takes one byte. A text with no NUL
    // before end is refused rather than cut at end.
    const char* p = reinterpret_cast<const char*>(data.data());
    for (size_t i = pos; i < end; ++i) {
        if (p[i] == '\0') {
            out.assign(p + pos, i - pos);
            pos = i + 1;
            return true;
        }
    }
    return false;
}

// One stored entry between pos and end (end lies within data).
bool ReadEntry(ByteView data, size_t& pos, size_t end, bool withStamps, FileMapEntry& entry)
{
    // The view stops at end, not at the end of the data, so that no number of the entry can be
    // taken from the section that follows.
    const ByteView section(data.data(), end);
    size_t at = pos;
    uint32_t key = 0;
    if (!section.U32(at, key))
        return false;
    at += 4;
    if (!ReadName(section, at, end, entry.name1) || !ReadName(section, at, end, entry.name2) ||
        !ReadName(section, at, end, entry.name3)) {
        return false;
    }
    if (!section.U32(at, entry.value))
        return false;
    at += 4;
    // The entry may be one that is filled again, so its stamp is set to 0 even when the stored
    // form has none.
    entry.stamp = 0;
    if (withStamps) {
        uint32_t low = 0, high = 0;
        if (!section.U32(at, low) || !section.U32(at + 4, high))
            return false;
        entry.stamp = (static_cast<uint64_t>(high) << 32) | low;
        at += FileMapLayout::kStampSize;
    }
    entry.key = static_cast<int32_t>(key);
    // The caller's position moves only once the whole entry was read. On failure the entry may
    // already hold some new names and must not be used.
    pos = at;
    return true;
}

// A name's stored length. A name ends at its first NUL, as it is read back, and
// the lists hold no name with one: every addition ends its names there
// (EndNamesAtNul, MakeEntry's texts) and a parsed name ends before one. So
// the stored length is the name's size, without a search for a NUL in every
// name of every map saved.
size_t StoredNameLength(const std::string& name) { return name.size(); }

// The stored size of one entry: key, three NUL-terminated names, value, stamp.
size_t StoredSize(const FileMapEntry& entry)
{
    // Must agree byte for byte with what StoreEntry writes, as Serialize sizes its buffer by it.
    // Names "a", "bc" and "" take 2 + 3 + 1 = 6 bytes; with key 4, value 4 and stamp 8 the entry
    // takes 22.
    return 4 + StoredNameLength(entry.name1) + 1 + StoredNameLength(entry.name2) + 1 + StoredNameLength(entry.name3) +
           1 + 4 + FileMapLayout::kStampSize;
}

// Stores the entry at out (StoredSize bytes); answers the end.
uint8_t* StoreEntry(uint8_t* out, const FileMapEntry& entry)
{
    StoreU32(out, static_cast<uint32_t>(entry.key));
    out += 4;
    for (const std::string* name : {&entry.name1, &entry.name2, &entry.name3}) {
        const size_t length = StoredNameLength(*name);
        // One byte more than the name: c_str() ends in a NUL, which is the terminator that
        // ReadName looks for.
        std::memcpy(out, name->c_str(), length + 1);
        out += length + 1;
    }
    StoreU32(out, entry.value);
    StoreU32(out + 4, static_cast<uint32_t>(entry.stamp));
    StoreU32(out + 8, static_cast<uint32_t>(entry.stamp >> 32));
    return out + 12;
}

// Logs the failed allocation and answers the log call's result, which Parse passes on; the other
// callers drop it and answer false or -1.
long NoMemory() { return TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory); }

} // namespace

// ---- EntryList ----

namespace {

// Must be a power of two: the searches take a slot number as hash & (size - 1). GrowIndexFor only
// doubles it, which keeps that true.
constexpr size_t kFirstSlotCount = 16;

size_t NameHash(std::string_view name2) { return std::hash<std::string_view>()(name2); }

// Orders entries and keys by key, for the searches of a list in key order.
struct ByKey {
    bool operator()(const FileMapEntry& entry, int32_t key) const { return entry.key < key; }
    bool operator()(int32_t key, const FileMapEntry& entry) const { return key < entry.key; }
};

} // namespace

// Walks the run of used slots from the name's hash up to the first free one. Entries of other
// names can share that run, hence the comparison of names. The loop ends only because a free slot
// always remains, and the visits follow slot order, which need not be key order.
template <typename Visit>
void CProfileFileMap::EntryList::ForEachNamed(std::string_view name2, Visit visit) const
{
    if (slots_.empty())
        return;
    const size_t mask = slots_.size() - 1;
    for (size_t i = NameHash(name2) & mask; slots_[i] != 0; i = (i + 1) & mask) {
        const size_t position = slots_[i] - 1;
        if (entries_[position].name2 == name2 && !visit(position))
            return;
    }
}

// Takes the first free slot at or after the hash, wrapping at the end. Entries of the same name
// each get a slot of their own. The table must already have room: with no free slot the search
// would not end.
void CProfileFileMap::EntryList::IndexPosition(size_t position)
{
    const size_t mask = slots_.size() - 1;
    size_t i = NameHash(entries_[position].name2) & mask;
    while (slots_[i] != 0)
        i = (i + 1) & mask;
    slots_[i] = static_cast<uint32_t>(position + 1);
}

// Enters every position anew. With the capacity unchanged the slots are zeroed in place and
// nothing is allocated, which Sort and RemoveKeys rely on, as they call it when the entries have
// already moved. A new capacity is allocated before the old table is given up.
void CProfileFileMap::EntryList::RebuildIndex(size_t capacity)
{
    if (capacity == slots_.size()) {
        std::fill(slots_.begin(), slots_.end(), 0u);
    } else {
        std::vector<uint32_t>(capacity, 0u).swap(slots_);
    }
    if (slots_.empty())
        return;
    for (size_t position = 0; position < entries_.size(); ++position)
        IndexPosition(position);
}

void CProfileFileMap::EntryList::GrowIndexFor(size_t count)
{
    // Doubles until twice the count fits: 8 entries still fit 16 slots, the 9th needs 18 and takes
    // the table to 32.
    if (slots_.size() < 2 * count) {
        size_t capacity = slots_.empty() ? kFirstSlotCount : slots_.size();
        while (capacity < 2 * count)
            capacity *= 2;
        // A failed allocation leaves the list as it was.
        RebuildIndex(capacity);
    }
}

void CProfileFileMap::EntryList::Append(FileMapEntry&& entry)
{
    const int32_t key = entry.key;
    // Compared before the push, while back() is still the previous entry. Equal keys count as in
    // order, since a later entry of a key belongs after the earlier ones.
    const bool inOrder = entries_.empty() || entries_.back().key <= key;
    entries_.push_back(std::move(entry));
    if (!spare_.empty()) {
        // The caller's entry now holds the old texts of a spare one, not empty ones; it must be
        // filled in full before it is added again.
        entry = std::move(spare_.back());
        spare_.pop_back();
    }
    sorted_ = sorted_ && inOrder;
    if (keysKept_) {
        try {
            keys_.insert(key);
        } catch (const std::bad_alloc&) {
            // The keys are only kept to answer faster: without them a lookup scans.
            keysKept_ = false;
            keys_.clear();
        }
    }
}

// The table grows before the entry is appended: growing enters all the entries present, so the new
// one would otherwise get two slots. After the append nothing can throw, so an entry never stays
// without its slot.
void CProfileFileMap::EntryList::Insert(FileMapEntry&& entry)
{
    const size_t position = entries_.size();
    GrowIndexFor(position + 1);
    Append(std::move(entry));
    IndexPosition(position);
}

// A refused entry is not moved from, though the table may have grown for it. Growth comes before
// the search because it reassigns the slots.
bool CProfileFileMap::EntryList::InsertUnlessNamed(FileMapEntry&& entry)
{
    const size_t position = entries_.size();
    GrowIndexFor(position + 1);
    // The name's slots are looked through once: where the search for it
    // ends is where the new entry goes.
    const size_t mask = slots_.size() - 1;
    size_t i = NameHash(entry.name2) & mask;
    for (; slots_[i] != 0; i = (i + 1) & mask) {
        if (entries_[slots_[i] - 1].name2 == entry.name2)
            return false;
    }
    // Append leaves slots_ alone, so the free slot found above is still the right one.
    Append(std::move(entry));
    slots_[i] = static_cast<uint32_t>(position + 1);
    return true;
}

// Stable, so that entries of one key keep the order in which they were added. Runs of additions
// cost one sort at the next ordered read, not one each.
void CProfileFileMap::EntryList::Sort()
{
    if (sorted_)
        return;
    std::stable_sort(entries_.begin(), entries_.end(),
                     [](const FileMapEntry& a, const FileMapEntry& b) { return a.key < b.key; });
    sorted_ = true;
    RebuildIndex(slots_.size());
}

// Serves the const reads, which may not sort the entries: the positions are sorted instead, and
// stably, so the order is the one Sort would give.
std::vector<size_t> CProfileFileMap::EntryList::Order() const
{
    std::vector<size_t> order(entries_.size());
    for (size_t i = 0; i < order.size(); ++i)
        order[i] = i;
    if (!sorted_) {
        std::stable_sort(order.begin(), order.end(),
                         [this](size_t a, size_t b) { return entries_[a].key < entries_[b].key; });
    }
    return order;
}

// In a sorted list up to four entries from the hint are tried, then a binary search. With keys 1,
// 2, 3, 5 and the hint at 2, a question for 3 is answered at the second try. A stale hint does no
// harm: it is checked against the size, and a key before it falls to the search. An unsorted list
// is asked through a set of its keys, as sorting between additions would cost a sort for each.
bool CProfileFileMap::EntryList::HasKey(int32_t key)
{
    if (sorted_) {
        // A side's entries ask in key order: a key lies at or just after the
        // one found last (the hint is only a place to look first).
        for (size_t i = keyHint_; i < entries_.size() && i < keyHint_ + 4; ++i) {
            if (entries_[i].key == key) {
                keyHint_ = i;
                return true;
            }
            if (entries_[i].key > key)
                break;
        }
        const auto found = std::lower_bound(entries_.begin(), entries_.end(), key, ByKey());
        if (found == entries_.end() || found->key != key)
            return false;
        keyHint_ = static_cast<size_t>(found - entries_.begin());
        return true;
    }
    if (!keysKept_) {
        try {
            // Built aside and swapped in when complete, so that a failed allocation leaves no
            // partial set that would deny keys the list holds.
            std::unordered_set<int32_t> keys;
            for (const FileMapEntry& entry : entries_)
                keys.insert(entry.key);
            keys_.swap(keys);
            keysKept_ = true;
        } catch (const std::bad_alloc&) {
            return std::any_of(entries_.begin(), entries_.end(),
                               [key](const FileMapEntry& entry) { return entry.key == key; });
        }
    }
    return keys_.count(key) != 0;
}

bool CProfileFileMap::EntryList::HasName(std::string_view name2) const
{
    bool found = false;
    ForEachNamed(name2, [&found](size_t) {
        found = true;
        return false;
    });
    return found;
}

// Loaded entries can share a name, as Parse does not compare names, so every match is looked at:
// of entries added with keys 9 and 4 the answer is 4. key is left untouched when there is no
// match.
bool CProfileFileMap::EntryList::FirstKeyOfName(std::string_view name2, int32_t& key) const
{
    bool found = false;
    ForEachNamed(name2, [&](size_t position) {
        const int32_t candidate = entries_[position].key;
        if (!found || candidate < key)
            key = candidate;
        found = true;
        return true;
    });
    return found;
}

// keys must be ascending for the binary search. The entries that stay keep their relative order,
// so sorted_ remains true if it was.
long CProfileFileMap::EntryList::RemoveKeys(const std::vector<int32_t>& keys)
{
    const auto removed = std::remove_if(entries_.begin(), entries_.end(), [&keys](const FileMapEntry& entry) {
        return std::binary_search(keys.begin(), keys.end(), entry.key);
    });
    const long count = static_cast<long>(entries_.end() - removed);
    if (count == 0)
        return 0;
    entries_.erase(removed, entries_.end());
    if (keysKept_) {
        for (int32_t key : keys)
            keys_.erase(key);
    }
    // The entries after a removed one moved forward, so their slots are out of date. The table
    // keeps its size and this allocates nothing.
    RebuildIndex(slots_.size());
    return count;
}

// After the sort equal keys are neighbours, so a comparison with the last key taken is enough: 1,
// 1, 3 gives 1, 3.
std::vector<int32_t> CProfileFileMap::EntryList::Keys()
{
    Sort();
    std::vector<int32_t> keys;
    for (const FileMapEntry& entry : entries_) {
        if (keys.empty() || keys.back() != entry.key)
            keys.push_back(entry.key);
    }
    return keys;
}

void CProfileFileMap::EntryList::AppendEntries(int32_t key, std::vector<FileMapEntry>& out)
{
    Sort();
    const auto first = std::lower_bound(entries_.begin(), entries_.end(), key, ByKey());
    const auto last = std::upper_bound(first, entries_.end(), key, ByKey());
    out.insert(out.end(), first, last);
}

size_t CProfileFileMap::EntryList::StoredBytes() const
{
    size_t bytes = 0;
    for (const FileMapEntry& entry : entries_)
        bytes += StoredSize(entry);
    return bytes;
}

// A list in order is written straight from the entries; otherwise Order is used, and its
// allocation is what can throw here.
uint8_t* CProfileFileMap::EntryList::StoreTo(uint8_t* out) const
{
    if (sorted_) {
        for (const FileMapEntry& entry : entries_)
            out = StoreEntry(out, entry);
        return out;
    }
    for (size_t position : Order())
        out = StoreEntry(out, entries_[position]);
    return out;
}

std::vector<FileMapEntry> CProfileFileMap::EntryList::All() const
{
    if (sorted_)
        return entries_;
    std::vector<FileMapEntry> all;
    all.reserve(entries_.size());
    for (size_t position : Order())
        all.push_back(entries_[position]);
    return all;
}

void CProfileFileMap::EntryList::Clear()
{
    // The entries' texts keep their room for the entries added next, up to a
    // bound, so that a map loaded or built again does not allocate it anew.
    constexpr size_t kMostSpare = 1u << 17;
    if (spare_.size() < kMostSpare) {
        try {
            // With 131000 spare entries and 500 in the list, 72 are kept and the other 428 are
            // freed. The room is reserved before the first move, so the loop itself allocates
            // nothing.
            const size_t kept = std::min(entries_.size(), kMostSpare - spare_.size());
            spare_.reserve(spare_.size() + kept);
            for (size_t i = 0; i < kept; ++i)
                spare_.push_back(std::move(entries_[i]));
        } catch (const std::bad_alloc&) {
            // Only room that would have been reused: the texts go.
        }
    }
    entries_.clear();
    sorted_ = true;
    // The table keeps its size as well, so a list filled again to the same count need not grow it.
    std::fill(slots_.begin(), slots_.end(), 0u);
    keysKept_ = false;
    keys_.clear();
}

// ---- the map ----

void CProfileFileMap::Reset()
{
    lists_[0].Clear();
    lists_[1].Clear();
    aIndex_ = 0;
    bIndex_ = 1;
    nextKey_ = 1;
    twoListFlag_ = 1;
}

// Gives A and B a list each when both denote one; otherwise it does nothing. On failure they go on
// sharing the list, and the caller must give up its operation.
bool CProfileFileMap::Separate()
{
    if (aIndex_ != bIndex_)
        return true;
    const size_t other = 1 - aIndex_;
    try {
        // Copied first, so that a failed copy leaves the other list as it was.
        EntryList copy = lists_[aIndex_];
        lists_[other] = std::move(copy);
    } catch (const std::bad_alloc&) {
        NoMemory();
        return false;
    }
    // Both lists hold the same entries at this point, so it does not matter which of them becomes
    // A.
    aIndex_ = 0;
    bIndex_ = 1;
    return true;
}

// target refers to aIndex_ or bIndex_ itself, so setting it changes which list the name denotes;
// no entry is copied. With A at 0 and B at 1, PrepareAFromB empties list 0 and sets aIndex_ to 1.
// With the flag non-zero the call makes sure of two lists instead.
bool CProfileFileMap::MakeOneList(size_t& target, size_t source)
{
    if (!OneList())
        return Separate();
    if (target != source) {
        // The list that takes the other's head loses its own entries.
        lists_[target].Clear();
        target = source;
    }
    return true;
}

bool CProfileFileMap::PrepareAFromB() { return MakeOneList(aIndex_, bIndex_); }
bool CProfileFileMap::PrepareBFromA() { return MakeOneList(bIndex_, aIndex_); }

// Answers false alike for a negative key, a name already present and a failed allocation; only the
// last is logged.
bool CProfileFileMap::InsertUnlessNamed(EntryList& list, FileMapEntry&& entry)
{
    if (entry.key < 0)
        return false;
    try {
        return list.InsertUnlessNamed(std::move(entry));
    } catch (const std::bad_alloc&) {
        NoMemory();
        return false;
    }
}

bool CProfileFileMap::Insert(EntryList& list, FileMapEntry&& entry)
{
    if (entry.key < 0)
        return false;
    try {
        list.Insert(std::move(entry));
    } catch (const std::bad_alloc&) {
        NoMemory();
        return false;
    }
    return true;
}

FileMapEntry CProfileFileMap::MakeEntry(int32_t key, const char* name1, const char* name2, const char* name3,
                                        uint32_t value, uint64_t stamp)
{
    FileMapEntry entry;
    entry.key = key;
    entry.name1 = TextOrEmpty(name1);
    entry.name2 = TextOrEmpty(name2);
    entry.name3 = TextOrEmpty(name3);
    entry.value = value;
    entry.stamp = stamp;
    return entry;
}

bool CProfileFileMap::AddFileMapEntry(int32_t key, const char* name1, const char* name2, const char* name3,
                                      uint32_t value, uint64_t stamp)
{
    try {
        return AddFileMapEntry(MakeEntry(key, name1, name2, name3, value, stamp));
    } catch (const std::bad_alloc&) {
        NoMemory();
        return false;
    }
}

// Names are cut at their NUL before the insertion, so that the comparison of names sees them as
// they will be stored. The key is noted first because the insertion moves the entry away.
bool CProfileFileMap::AddFileMapEntry(FileMapEntry&& entry)
{
    if (!PrepareAFromB())
        return false;
    EndNamesAtNul(entry);
    const int32_t key = entry.key;
    if (!InsertUnlessNamed(A(), std::move(entry)))
        return false;
    // Unsigned, so that the largest key, 2147483647, gives 2147483648 without overflow. Adding key
    // 7 to a new map makes the next key 8; adding key 3 afterwards leaves it at 8.
    if (nextKey_ < static_cast<uint32_t>(key) + 1)
        nextKey_ = static_cast<uint32_t>(key) + 1;
    return true;
}

bool CProfileFileMap::AddNewFileMapEntry(int32_t key, const char* name1, const char* name2, const char* name3,
                                         uint32_t value, uint64_t stamp)
{
    try {
        return AddNewFileMapEntry(MakeEntry(key, name1, name2, name3, value, stamp));
    } catch (const std::bad_alloc&) {
        NoMemory();
        return false;
    }
}

// With one list the key must already be in that same list, so this adds further entries to known
// keys only. Unlike AddFileMapEntry it leaves the next key as it is.
bool CProfileFileMap::AddNewFileMapEntry(FileMapEntry&& entry)
{
    if (!PrepareBFromA())
        return false;
    EndNamesAtNul(entry);
    // List B is the list that FindFileMapEntryByName looks in (one list: both).
    if (!A().HasKey(entry.key))
        return false;
    return InsertUnlessNamed(B(), std::move(entry));
}

long CProfileFileMap::GetFileMapKeys(std::vector<int32_t>& keys)
{
    keys.clear();
    if (!PrepareAFromB())
        return -1;
    try {
        keys = A().Keys();
    } catch (const std::bad_alloc&) {
        keys.clear();
        NoMemory();
        return -1;
    }
    return static_cast<long>(keys.size());
}

// The pointers lead to the lists' own vectors and hold only until the map changes. With two lists
// the keys come from A and the entries from B, or from A as well when other is set; with one list
// both are the same vector.
bool CProfileFileMap::PrepareKeyedWalk(bool other, const std::vector<FileMapEntry>*& entries,
                                       const std::vector<FileMapEntry>*& keys)
{
    // As GetFileMapKeys, then GetFileMapEntries or GetOtherFileMapEntries.
    if (!PrepareAFromB())
        return false;
    if (!OneList() && !Separate())
        return false;
    keys = &A().Sorted();
    EntryList& list = other ? (OneList() ? B() : A()) : (OneList() ? A() : B());
    entries = &list.Sorted();
    return true;
}

// entries is emptied first and again on failure, so it never holds entries of an earlier call.
long CProfileFileMap::EntriesOf(EntryList& list, int32_t key, std::vector<FileMapEntry>& entries)
{
    entries.clear();
    try {
        list.AppendEntries(key, entries);
    } catch (const std::bad_alloc&) {
        entries.clear();
        NoMemory();
        return -1;
    }
    return static_cast<long>(entries.size());
}

// With the flag at 0 list A is read as it stands: this call does not join the lists, as
// GetFileMapKeys does before it.
long CProfileFileMap::GetFileMapEntries(int32_t key, std::vector<FileMapEntry>& entries)
{
    if (!OneList() && !Separate())
        return -1;
    return EntriesOf(OneList() ? A() : B(), key, entries);
}

long CProfileFileMap::GetOtherFileMapEntries(int32_t key, std::vector<FileMapEntry>& entries)
{
    if (!OneList() && !Separate())
        return -1;
    return EntriesOf(OneList() ? B() : A(), key, entries);
}

// key may be null when only the answer matters. A failed separation is answered like a name that
// is not there: false and -1.
bool CProfileFileMap::FindFileMapEntryByName(const char* name2, int32_t* key)
{
    int32_t found = -1;
    bool ok = false;
    if (OneList() || Separate()) {
        ok = (OneList() ? A() : B()).FirstKeyOfName(ViewOf(name2), found);
    }
    if (key != nullptr)
        *key = ok ? found : -1;
    return ok;
}

long CProfileFileMap::RemoveFileMapEntries(int32_t key)
{
    if (!PrepareBFromA())
        return -1;
    return B().RemoveKeys({key});
}

// Keys() answers a copy in ascending order, as RemoveKeys needs it, and the copy stays whole when
// A and B are the same list and it is being emptied.
long CProfileFileMap::ClearFileMap()
{
    if (!PrepareBFromA())
        return -1;
    try {
        return B().RemoveKeys(A().Keys());
    } catch (const std::bad_alloc&) {
        NoMemory();
        return -1;
    }
}

// With keys 1 and 2 in A and 2 and 3 in B, one entry each, B loses 2 and A loses both: the answer
// is 3, and B keeps key 3. The next key is not set back.
long CProfileFileMap::ClearFileMaps()
{
    if (!OneList() && !Separate())
        return -1;
    try {
        // Taken once before either removal, since the removal from B also empties A when they are
        // one list.
        const std::vector<int32_t> keys = A().Keys();
        long removed = B().RemoveKeys(keys);
        if (aIndex_ != bIndex_)
            removed += A().RemoveKeys(keys);
        return removed;
    } catch (const std::bad_alloc&) {
        NoMemory();
        return -1;
    }
}

std::vector<FileMapEntry> CProfileFileMap::EntriesOfA() const { return A().All(); }
std::vector<FileMapEntry> CProfileFileMap::EntriesOfB() const { return B().All(); }

// Adds to what the lists hold and does not raise the next key, so a caller that wants just the
// stored map empties it first and sets the next key itself. Malformed data answers 0 too; only a
// failed allocation gives another answer.
long CProfileFileMap::Parse(ByteView data, bool withStamps)
{
    const size_t lengthField = FileMapLayout::kLengthField;
    uint32_t lengthA = 0;
    // A section's length counts its own length field, so a smaller value cannot be right.
    if (!data.U32(0, lengthA) || lengthA < lengthField || lengthA > data.size()) {
        return 0;
    }
    try {
        EntryList* targets[2] = {&A(), &B()};
        size_t start = 0;
        uint32_t length = lengthA;
        for (int section = 0; section < 2; ++section) {
            if (section == 1) {
                start = lengthA;
                if (!data.U32(start, length)) {
                    return 0; // no section B: list B stays empty
                }
                // The sum is taken in 64 bits so that it cannot wrap. With 100 bytes of data and a
                // section A of 60, a section B of 50 would end at 110: the entries already loaded
                // from A are dropped too.
                if (length < lengthField || static_cast<uint64_t>(lengthA) + length > data.size()) {
                    A().Clear();
                    B().Clear();
                    return 0;
                }
            }
            const size_t end = start + length;
            size_t pos = start + lengthField;
            FileMapEntry entry;
            // The one entry is used for the whole section: each insertion hands back the room of a
            // spare one for the next read. An entry with a negative key is read past and left out,
            // and does not end the section.
            while (pos < end && ReadEntry(data, pos, end, withStamps, entry)) {
                if (entry.key >= 0)
                    targets[section]->Insert(std::move(entry));
            }
        }
    } catch (const std::bad_alloc&) {
        A().Clear();
        B().Clear();
        return NoMemory();
    }
    return 0;
}

// Writes the total length, then for each section its length and its entries. Every length counts
// its own field, so two empty lists give three length fields and a total of their combined size.
// With one list both sections hold the same entries.
void CProfileFileMap::Serialize(std::vector<uint8_t>& out) const
{
    // Sized first and written in place: the map of a large profile holds
    // hundreds of thousands of entries.
    const size_t lengthField = FileMapLayout::kLengthField;
    const size_t sectionA = lengthField + A().StoredBytes();
    const size_t sectionB = lengthField + B().StoredBytes();
    // Emptied before it is sized, so that a buffer that must grow does not carry its old bytes
    // along.
    out.clear();
    out.resize(lengthField + sectionA + sectionB);
    uint8_t* at = out.data();
    StoreU32(at, static_cast<uint32_t>(out.size()));
    StoreU32(at + lengthField, static_cast<uint32_t>(sectionA));
    at = A().StoreTo(at + 2 * lengthField);
    // StoreTo answered the end of the entries of A, which is where section B starts; this holds
    // only while StoredBytes and StoreTo agree.
    StoreU32(at, static_cast<uint32_t>(sectionB));
    B().StoreTo(at + lengthField);
}

} // namespace cu
