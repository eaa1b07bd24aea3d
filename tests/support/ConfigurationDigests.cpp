#include "tests/support/ConfigurationDigests.h"

#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "tests/support/StorageCompoundFileReader.h"
#include "tests/support/TestFiles.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cwctype>
#include <vector>

namespace cutest {

namespace {

uint64_t Fnv1a(const std::vector<uint8_t>& bytes)
{
    uint64_t hash = 0xcbf29ce484222325ull;
    for (uint8_t byte : bytes) {
        hash = (hash ^ byte) * 0x100000001b3ull;
    }
    return hash;
}

std::string Digest(const std::vector<uint8_t>& bytes)
{
    char text[40];
    std::snprintf(text, sizeof text, "%zu:%016llx", bytes.size(), static_cast<unsigned long long>(Fnv1a(bytes)));
    return text;
}

bool IsProfileRecordName(const std::wstring& name)
{
    if (name.empty())
        return false;
    for (wchar_t c : name) {
        if (!std::iswdigit(c))
            return false;
    }
    return true;
}

// The stream's contents with the date range of a profile record cleared.
std::vector<uint8_t> Normalised(const CompoundFileEntry& stream)
{
    namespace P = cu::ProfileLayout;
    std::vector<uint8_t> data = stream.data;
    if (IsProfileRecordName(stream.name) && data.size() >= P::kSize) {
        std::fill(data.begin() + P::kRangeStart, data.begin() + P::kRangeEnd + 4, 0);
    }
    return data;
}

void AddEntries(const std::string& path, const CompoundFileEntry& entry, Digests& out)
{
    if (entry.type == CompoundFileEntry::Stream) {
        out[path] = Digest(Normalised(entry));
        return;
    }
    out[path + "/"] = "storage";
    std::map<std::wstring, const CompoundFileEntry*> children;
    for (const CompoundFileEntry& child : entry.children)
        children[child.name] = &child;
    for (const auto& child : children) {
        std::string name;
        for (wchar_t c : child.first)
            name += c < 0x80 ? static_cast<char>(c) : '?';
        AddEntries(path + "/" + name, *child.second, out);
    }
}

} // namespace

Digests DigestTree(const std::wstring& root)
{
    Digests out;
    for (const auto& file : SnapshotTree(root)) {
        std::string path;
        for (wchar_t c : file.first)
            path += c == L'\\' ? '/' : c < 0x80 ? static_cast<char>(c) : '?';
        const std::vector<uint8_t>& bytes = file.second;
        if (!path.empty() && path.back() == '/') {
            out[path] = "directory";
            continue;
        }
        static const uint8_t kCompoundSignature[8] = {0xD0, 0xCF, 0x11, 0xE0, 0xA1, 0xB1, 0x1A, 0xE1};
        CompoundFileEntry compound;
        std::string error;
        if (bytes.size() >= 8 && std::equal(kCompoundSignature, kCompoundSignature + 8, bytes.begin()) &&
            ReadCompoundFile(bytes, compound, error)) {
            AddEntries(path + ":", compound, out);
        } else {
            out[path] = Digest(bytes);
        }
    }
    return out;
}

} // namespace cutest
