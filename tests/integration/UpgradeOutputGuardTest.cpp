// The guard of the upgrade's output: the real configurationupgrade.dll
// upgrades a rich old configuration (the benchmark's shape: several profiles
// per data type with file maps, field lists and maps, filters, history files
// and other cvlink.ini lines) and the new configuration is compared, file by
// file, with digests taken from the upgrade before its repeated work was taken
// out. Work that only makes the upgrade faster must leave every digest as it
// is.
//
// A compound file is compared by its storage tree and the contents of its
// streams (read with the tests' own compound file reader), never by its bytes:
// those may differ in unused sectors and in the order of directory entries.
// Children are taken in name order. One value legitimately varies between
// runs and is normalised: the date range of a profile record (the day numbers
// at offsets 583 and 587 of the "100", "110", ... streams), which a loaded
// profile computes from today's date. Nothing else in the new configuration
// depends on the time or on temporary names; the timestamps of compound file
// entries are not compared.
//
// Set CU_PRINT_OUTPUT_DIGESTS=1 to print the table of the current output
// (to take a new reference after a deliberate change of what is written).
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/StorageCompoundFileReader.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"
#include "tools/cvbench/BenchConfiguration.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <cwctype>
#include <map>
#include <string>
#include <vector>

using namespace cutest;

namespace {

constexpr const wchar_t kOldProfile[] = L"Old";
constexpr const wchar_t kNewProfile[] = L"New";

// Three profiles per data type, so that every stage pairs several new
// profiles with the same old one; the other dimensions small but above one.
constexpr BenchShape kGuardShape = {
    3,   // profilesPerType
    12,  // foldersPerSide
    10,  // fieldsPerList
    5,   // mapsPerType
    6,   // filtersPerType
    40,  // historyItems
    7,   // historyLines
};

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
    if (name.empty()) return false;
    for (wchar_t c : name) {
        if (!std::iswdigit(c)) return false;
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

using Digests = std::map<std::string, std::string>;

void AddEntries(const std::string& path, const CompoundFileEntry& entry, Digests& out)
{
    if (entry.type == CompoundFileEntry::Stream) {
        out[path] = Digest(Normalised(entry));
        return;
    }
    out[path + "/"] = "storage";
    std::map<std::wstring, const CompoundFileEntry*> children;
    for (const CompoundFileEntry& child : entry.children) children[child.name] = &child;
    for (const auto& child : children) {
        std::string name;
        for (wchar_t c : child.first) name += c < 0x80 ? static_cast<char>(c) : '?';
        AddEntries(path + "/" + name, *child.second, out);
    }
}

// Every file of the tree by relative path ("dir/file", directories as "dir/"), compound
// files expanded into their storages and streams ("file:/storage/stream").
Digests DigestTree(const std::wstring& root)
{
    Digests out;
    for (const auto& file : SnapshotTree(root)) {
        std::string path;
        for (wchar_t c : file.first) path += c == L'\\' ? '/' : c < 0x80 ? static_cast<char>(c) : '?';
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

// The output of the upgrade before its repeated work was taken out.
const Digests kReference = {
#include "tests/integration/UpgradeOutputGuardReference.inc"
};

TEST(UpgradeOutputGuard, RichConfigurationUpgradesToTheReferenceOutput)
{
    ProductInstallation product([](ProductLayout& layout) { ShapeBenchProduct(kGuardShape, layout); });
    ASSERT_TRUE(product.ok()) << product.error();
    TempDirectory oldRoot;
    TempDirectory newRoot;
    ASSERT_EQ("", WriteBenchOldConfiguration(kGuardShape, oldRoot.path(), kOldProfile));
    const TreeSnapshot oldBefore = SnapshotTree(oldRoot.path());
    {
        UpgradeDll dll;
        ASSERT_TRUE(dll.loaded());
        const uint32_t components[1] = {0};
        ASSERT_EQ(S_OK, dll.UpgradeInitialize(&product.id(), 1, components, 1033));
        EXPECT_EQ(S_OK, dll.UpgradeConfiguration(oldRoot.path().c_str(), kOldProfile, newRoot.path().c_str(),
                                                 kNewProfile));
        dll.UpgradeUninitialize();
    }
    EXPECT_TRUE(SnapshotTree(oldRoot.path()) == oldBefore) << "the old configuration changed";

    const Digests actual = DigestTree(newRoot.path());
    const char* print = std::getenv("CU_PRINT_OUTPUT_DIGESTS");
    if (print != nullptr && *print == '1') {
        for (const auto& entry : actual) std::printf("    {\"%s\", \"%s\"},\n", entry.first.c_str(), entry.second.c_str());
    }
    for (const auto& entry : kReference) {
        const auto found = actual.find(entry.first);
        if (found == actual.end()) {
            ADD_FAILURE() << "missing: " << entry.first;
        } else if (found->second != entry.second) {
            ADD_FAILURE() << "differs: " << entry.first << " is " << found->second << ", was " << entry.second;
        }
    }
    for (const auto& entry : actual) {
        if (kReference.find(entry.first) == kReference.end()) ADD_FAILURE() << "new: " << entry.first;
    }
}

} // namespace
