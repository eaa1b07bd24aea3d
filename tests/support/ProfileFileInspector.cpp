/*
 * Parses a whole compound file into a tree once, in the constructor, and answers lookups from that
 * tree. Stream and Children both go through Find, so after a failed parse they give empty results;
 * later changes to the file are not seen.
 */
#include "tests/support/ProfileFileInspector.h"

#include "tests/support/TestFiles.h"

namespace cutest {

ProfileFileInspector::ProfileFileInspector(const std::wstring& path)
{
    ok_ = ReadCompoundFile(ReadFileBytes(path), root_, error_);
}

// Names are compared exactly, including case. An empty path gives the root. The pointer refers
// into root_ and must not outlive the inspector.
const CompoundFileEntry* ProfileFileInspector::Find(const std::vector<std::wstring>& path) const
{
    if (!ok_) return nullptr;
    const CompoundFileEntry* entry = &root_;
    for (const std::wstring& name : path) {
        const CompoundFileEntry* next = nullptr;
        for (const CompoundFileEntry& child : entry->children) {
            if (child.name == name) {
                next = &child;
                break;
            }
        }
        if (next == nullptr) return nullptr;
        entry = next;
    }
    return entry;
}

std::vector<uint8_t> ProfileFileInspector::Stream(const std::vector<std::wstring>& path) const
{
    const CompoundFileEntry* entry = Find(path);
    // A storage also gives empty bytes; use Has to tell an empty stream from a missing one.
    return entry != nullptr && entry->type == CompoundFileEntry::Stream ? entry->data : std::vector<uint8_t>();
}

std::vector<std::wstring> ProfileFileInspector::Children(const std::vector<std::wstring>& path) const
{
    std::vector<std::wstring> names;
    const CompoundFileEntry* entry = Find(path);
    if (entry != nullptr) {
        for (const CompoundFileEntry& child : entry->children) names.push_back(child.name);
    }
    return names;
}

} // namespace cutest
