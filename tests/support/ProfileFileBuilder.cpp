/*
 * Composes profile storage files and flat profile files in memory and writes them to disk, so that
 * tests can make well-formed and damaged ones alike. Fixtures are only collected until WriteTo
 * runs; it then creates the root storage and, for each configuration, a storage with header,
 * default profile and numbered profiles, leaving at the first failure. The version held by the
 * builder at that moment decides the form of every composed file map. Raw bytes in a fixture take
 * precedence over its fields, and an omit flag takes precedence over both. The flat file is one
 * buffer filled at fixed offsets.
 */
#include "tests/support/ProfileFileBuilder.h"

#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/support/ByteOrder.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

namespace cutest {

using Microsoft::WRL::ComPtr;

namespace {

// Structured storage demands exclusive sharing for elements inside a compound file. STGM_CREATE
// replaces an element of the same name, so two configurations with the same storage name leave
// only the later one. Without STGM_TRANSACTED the changes are direct, so no Commit call is needed.
constexpr DWORD kCreate = STGM_CREATE | STGM_READWRITE | STGM_SHARE_EXCLUSIVE;

bool PutStream(IStorage* parent, const std::wstring& name, const std::vector<uint8_t>& bytes)
{
    ComPtr<IStream> stream;
    if (FAILED(parent->CreateStream(name.c_str(), kCreate, 0, 0, stream.GetAddressOf()))) return false;
    ULONG written = 0;
    // Empty bytes still leave a stream of length 0, which a reader can tell from a missing stream.
    // A successful Write may report fewer bytes than asked for, hence the check of the count.
    return bytes.empty() ||
           (SUCCEEDED(stream->Write(bytes.data(), static_cast<ULONG>(bytes.size()), &written)) &&
            written == bytes.size());
}

bool PutStorage(IStorage* parent, const std::wstring& name, ComPtr<IStorage>& out)
{
    return SUCCEEDED(parent->CreateStorage(name.c_str(), kCreate, 0, 0, out.GetAddressOf()));
}

std::vector<uint8_t> U32Bytes(uint32_t value)
{
    std::vector<uint8_t> bytes(4);
    cu::StoreU32(bytes.data(), value);
    return bytes;
}

// Appends one list: its size, then each entry as key, three zero-terminated names, value and, on
// request, the stamp with its low half first. The size includes its own four bytes, so an empty
// list is stored as 4. The entry {1, "Contacts", "key-1", "1", 0, 0} gives 4 + 4 + 9 + 6 + 2 + 4 =
// 29 without stamps and 37 with them.
void AppendSection(cu::ByteBuffer& out, const std::vector<cu::FileMapEntry>& entries, bool withStamps)
{
    const size_t start = out.size();
    out.AppendU32(0);
    for (const cu::FileMapEntry& entry : entries) {
        out.AppendU32(static_cast<uint32_t>(entry.key));
        for (const std::string* name : {&entry.name1, &entry.name2, &entry.name3}) {
            out.AppendBytes(name->data(), name->size());
            out.AppendU8(0);
        }
        out.AppendU32(entry.value);
        if (withStamps) {
            out.AppendU32(static_cast<uint32_t>(entry.stamp));
            out.AppendU32(static_cast<uint32_t>(entry.stamp >> 32));
        }
    }
    // The size is known only after the entries are appended, so the zero placed at start is
    // overwritten here. start need not be 0, since the second list follows the first in the same
    // buffer.
    out.PutU32(start, static_cast<uint32_t>(out.size() - start));
}

// Writes the record stream and, when there is one, the file map of the profile at index; index 2
// becomes element 112 in both places. The map does not depend on the record, so omitRecord can
// leave a map without its profile.
bool WriteProfile(IStorage* config, size_t index, const ProfileFixture& profile, uint32_t version)
{
    const std::wstring id = std::to_wstring(cu::kFirstProfileId + static_cast<int32_t>(index));
    if (!profile.omitRecord && !PutStream(config, id, ProfileFileBuilder::RecordBytes(profile))) return false;
    // The omit flags do not count here: a fixture that sets only omitMapHeader or omitMapData gets
    // no map storage at all. Set writeFileMap as well to get the storage with a stream left out.
    const bool hasMap = profile.writeFileMap || !profile.fileMap.empty() || !profile.listB.empty() ||
                        !profile.rawMapData.empty() || !profile.rawMapHeader.empty();
    if (!hasMap) return true;
    ComPtr<IStorage> maps, map;
    // All profiles of a configuration share this storage, so it is opened first and created only
    // when that fails. Creating it each time would replace it and lose the maps of earlier
    // profiles. The exclusive handle is released on return, which lets the next profile open it.
    HRESULT hr = config->OpenStorage(cu::ProfileFileNames::kMultiFileMap, nullptr,
                                     STGM_READWRITE | STGM_SHARE_EXCLUSIVE, nullptr, 0, maps.GetAddressOf());
    if (FAILED(hr) && !PutStorage(config, cu::ProfileFileNames::kMultiFileMap, maps)) return false;
    if (!PutStorage(maps.Get(), id, map)) return false;
    if (!profile.omitMapHeader) {
        std::vector<uint8_t> header = profile.rawMapHeader;
        if (header.empty()) {
            // The composed map header is eight bytes: the next key, then the two-list flag.
            header = U32Bytes(profile.nextKey);
            const std::vector<uint8_t> flag = U32Bytes(profile.twoListFlag);
            header.insert(header.end(), flag.begin(), flag.end());
        }
        if (!PutStream(map.Get(), cu::ProfileFileNames::kMapHeader, header)) return false;
    }
    if (!profile.omitMapData) {
        const std::vector<uint8_t> data = profile.rawMapData.empty()
                                              ? ProfileFileBuilder::MapDataBytes(profile.fileMap, profile.listB, version)
                                              : profile.rawMapData;
        if (!PutStream(map.Get(), cu::ProfileFileNames::kMapData, data)) return false;
    }
    return true;
}

} // namespace

ProfileFileBuilder::ProfileFileBuilder(uint32_t version) : version_(version) {}

ProfileFileBuilder& ProfileFileBuilder::SetVersion(uint32_t version)
{
    // Takes effect in WriteTo, so it may be called before or after configurations are added.
    version_ = version;
    return *this;
}

ProfileFileBuilder& ProfileFileBuilder::SetRawVersion(const std::vector<uint8_t>& bytes)
{
    // Replaces only the stored stream; the file map layout still follows version_. A file can thus
    // claim one version and hold maps of another. An empty vector brings the composed version
    // back.
    rawVersion_ = bytes;
    return *this;
}

ProfileFileBuilder& ProfileFileBuilder::OmitVersion()
{
    omitVersion_ = true;
    return *this;
}

ProfileConfigurationFixture& ProfileFileBuilder::AddConfiguration(const std::string& connectorName,
                                                                  int16_t configurationNumber)
{
    ProfileConfigurationFixture config;
    config.header.connectorName = connectorName;
    config.header.configurationNumber = configurationNumber;
    configurations_.push_back(config);
    // The reference points into a vector, and a later AddConfiguration may move its elements.
    // Finish filling one configuration before adding the next, or fetch it again with
    // configuration(index).
    return configurations_.back();
}

std::vector<uint8_t> ProfileFileBuilder::HeaderBytes(size_t index) const
{
    const ProfileConfigurationFixture& config = configurations_[index];
    if (!config.rawHeader.empty()) return config.rawHeader;
    // The count is set on a copy, so the fixture stays as the test filled it and profiles added
    // later are still counted. A storedProfileCount that differs from the real number makes a
    // header that contradicts its storage.
    cu::ProfileHeaderFields header = config.header;
    header.profileCount = config.storedProfileCount ? *config.storedProfileCount
                                                    : static_cast<int32_t>(config.profiles.size());
    return cu::BuildHeaderRecord(header);
}

std::vector<uint8_t> ProfileFileBuilder::RecordBytes(const ProfileFixture& profile)
{
    return profile.rawRecord.empty() ? cu::BuildProfileRecord(profile.record) : profile.rawRecord;
}

// The stream is a total size followed by list A and list B, and the total includes its own four
// bytes. Two empty lists give 4 + 4 + 4 = 12 bytes. Both lists are present even when empty.
std::vector<uint8_t> ProfileFileBuilder::MapDataBytes(const std::vector<cu::FileMapEntry>& listA,
                                                      const std::vector<cu::FileMapEntry>& listB, uint32_t version)
{
    const bool withStamps = version >= cu::kProfileFileStampVersion;
    cu::ByteBuffer out;
    out.AppendU32(0);
    AppendSection(out, listA, withStamps);
    AppendSection(out, listB, withStamps);
    out.PutU32(0, static_cast<uint32_t>(out.size()));
    return out.bytes();
}

// A failure part of the way leaves an incomplete file at path. The storage pointers are released
// on return, which closes the file for a reader that opens it next.
bool ProfileFileBuilder::WriteTo(const std::wstring& path) const
{
    ::DeleteFileW(path.c_str());
    ComPtr<IStorage> root;
    if (FAILED(::StgCreateDocfile(path.c_str(), kCreate, 0, root.GetAddressOf()))) return false;
    if (!omitVersion_ && !PutStream(root.Get(), cu::ProfileFileNames::kVersion,
                                    rawVersion_.empty() ? U32Bytes(version_) : rawVersion_)) {
        return false;
    }
    for (size_t c = 0; c < configurations_.size(); ++c) {
        const ProfileConfigurationFixture& fixture = configurations_[c];
        const std::wstring name = !fixture.storageName.empty()
                                      ? fixture.storageName
                                      : L"Config_" + std::to_wstring(fixture.header.configurationNumber);
        ComPtr<IStorage> config;
        if (!PutStorage(root.Get(), name, config)) return false;
        if (!fixture.omitHeader && !PutStream(config.Get(), cu::ProfileFileNames::kHeader, HeaderBytes(c))) {
            return false;
        }
        if (!fixture.omitDefaultProfile &&
            !PutStream(config.Get(), L"100",
                       fixture.rawDefaultProfile.empty() ? cu::BuildProfileRecord(fixture.defaultProfile)
                                                         : fixture.rawDefaultProfile)) {
            return false;
        }
        for (size_t i = 0; i < fixture.profiles.size(); ++i) {
            if (!WriteProfile(config.Get(), i, fixture.profiles[i], version_)) return false;
        }
    }
    return true;
}

int16_t ProfileFileBuilder::OldDataTypeBits(int index)
{
    // Index 3 gives 8 and index 9 gives 512; an index outside 0 to 9 gives 0.
    return index >= 0 && index <= 9 ? static_cast<int16_t>(1 << index) : 0;
}

int16_t ProfileFileBuilder::OldOptionCodeBits(int index)
{
    // The position is the current index and the value the old bit. Indexes 7, 8 and 15 have no old
    // bit and hold 0, so the bits after them lag behind the index: 9 gives 128, not 512. The
    // largest value, 16384, still fits int16_t.
    static const int kOld[] = {1, 2, 4, 8, 16, 32, 64, 0, 0, 128, 256, 512, 1024, 2048, 4096, 0, 8192, 16384};
    return index >= 0 && index < static_cast<int>(sizeof kOld / sizeof kOld[0]) ? static_cast<int16_t>(kOld[index])
                                                                                : 0;
}

std::vector<uint8_t> LegacyProfileFileFixture::Build() const
{
    namespace L = cu::LegacyProfileLayout;
    cu::ByteBuffer out(L::kHeaderSize);
    out.PutText(0, 31, connectorName);
    out.PutU16(L::kConfigurationNumber, static_cast<uint16_t>(configurationNumber));
    // Record 0 is not counted: three records store 2. The test for an empty list keeps 0 - 1 from
    // wrapping to 65535.
    out.PutU16(33, static_cast<uint16_t>(records.empty() ? 0 : records.size() - 1));
    for (size_t k = 0; k < records.size(); ++k) {
        const std::vector<uint8_t> record = cu::BuildProfileRecord(records[k]);
        // Only the leading part of the longer current record is copied, as the flat form ends
        // earlier. Record 1 starts at 35 + 597 = 632.
        out.PutBytes(L::kFirstRecord + L::kRecordSize * k, record.data(), L::kRecordSize);
    }
    std::vector<uint8_t> bytes = out.bytes();
    // Cutting comes last, so it can end the file inside a header or a record. A limit beyond the
    // end changes nothing.
    if (truncateTo < bytes.size()) bytes.resize(truncateTo);
    return bytes;
}

bool LegacyProfileFileFixture::WriteTo(const std::wstring& path) const { return WriteFileBytes(path, Build()); }

long WriteProfileFileThroughLibrary(const std::wstring& path, const cu::ProfileHeaderFields& header,
                                    const std::vector<cu::ProfileRecordFields>& profiles)
{
    cu::CCVXProfile file;
    file.SetFilePath(cu::WideToUtf8(path));
    file.header = header;
    // The caller's profileCount is ignored in favour of the real number, and the header is
    // complete before the first save writes it.
    file.header.profileCount = static_cast<int32_t>(profiles.size());
    for (size_t i = 0; i < profiles.size(); ++i) {
        file.profile = profiles[i];
        const long result = file.SaveProfile(cu::kFirstProfileId + static_cast<int32_t>(i));
        // Profiles saved before the failure stay in the file. With no profiles the loop saves
        // nothing and the answer is 0.
        if (result != 0) return result;
    }
    return 0;
}

} // namespace cutest
