// Writes profile storage files (cvsync.psf) of any version and flat profile
// files (cvsync.cfg) for tests.
//
// The compound file is written through the platform's structured storage; the
// header and profile records are composed from their fields by the library's
// record layout (CCVXProfileRecords.h), and the file map data by this builder
// itself, so that files of every version can be made:
//   - below 0x10000007: file map entries without stamps;
//   - below 0x10000010: data type and option code in the old one-bit
//     encodings (put them into the record, e.g. with OldDataTypeBits);
//   - 0x10000010 (the default): the current form.
// Every stream can be replaced by raw bytes (short, long, corrupt streams) or
// left out.
//
// A current file for a configuration (what the sync engine makes):
//
//     ProfileFileBuilder builder;                               // version 0x10000010
//     ProfileConfigurationFixture& config = builder.AddConfiguration("Outlook", 3);
//     ProfileFixture contacts;
//     contacts.record.dataType = 3;
//     contacts.record.textA = "Palm";                          // partner connector
//     contacts.record.partnerSystemId = 5;
//     contacts.fileMap.push_back({1, "Contacts", "key-1", "1", 0, 0});  // list A
//     config.profiles.push_back(contacts);                     // profile 110
//     builder.WriteTo(directory + L"\\cvsync.psf");
//
// The header's profile count is the number of profiles unless storedProfileCount
// is set. A binary that cannot link the test support (a stand-in) makes the same
// file with the library's CCVXProfile: SetFilePath, header.connectorName,
// header.configurationNumber, header.profileCount = n, then for each profile i
// set the fields of profile and SaveProfile(110 + i) (the first save creates
// the file with the header and default records); WriteProfileFileThroughLibrary
// below does exactly that.
#pragma once

#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/legacy/CCVXProfileRecords.h"
#include "configurationupgrade/legacy/CProfileFileMap.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace cutest {

// One profile (record stream "110" + i) with its file map.
struct ProfileFixture {
    cu::ProfileRecordFields record;   // written as the 1070-byte record
    std::vector<uint8_t> rawRecord;   // written instead of record when not empty
    bool omitRecord = false;          // no record stream

    // The file map ("MultiFile_Map\<id>"), written when one of the lists is not
    // empty or writeFileMap is set.
    std::vector<cu::FileMapEntry> fileMap;   // list A
    std::vector<cu::FileMapEntry> listB;     // list B
    bool writeFileMap = false;
    uint32_t nextKey = 1;
    uint32_t twoListFlag = 1;
    std::vector<uint8_t> rawMapHeader;       // instead of next key and flag when not empty
    std::vector<uint8_t> rawMapData;         // instead of the serialised lists when not empty
    bool omitMapHeader = false;
    bool omitMapData = false;
};

// One configuration storage ("Config_%d").
struct ProfileConfigurationFixture {
    cu::ProfileHeaderFields header;           // connector name and configuration number
    std::optional<int16_t> storedProfileCount; // instead of profiles.size()
    std::vector<uint8_t> rawHeader;           // instead of the header record when not empty
    bool omitHeader = false;
    std::wstring storageName;                 // instead of "Config_%d" when not empty
    cu::ProfileRecordFields defaultProfile;   // stream "100"
    std::vector<uint8_t> rawDefaultProfile;   // instead of defaultProfile when not empty
    bool omitDefaultProfile = false;
    std::vector<ProfileFixture> profiles;     // profile i is stream "110" + i
};

class ProfileFileBuilder {
public:
    explicit ProfileFileBuilder(uint32_t version = cu::kProfileFileVersion);

    ProfileFileBuilder& SetVersion(uint32_t version);
    // The "Version" stream replaced by raw bytes, or left out.
    ProfileFileBuilder& SetRawVersion(const std::vector<uint8_t>& bytes);
    ProfileFileBuilder& OmitVersion();

    ProfileConfigurationFixture& AddConfiguration(const std::string& connectorName, int16_t configurationNumber);
    ProfileConfigurationFixture& configuration(size_t index) { return configurations_[index]; }
    uint32_t version() const { return version_; }

    // Writes the compound file (replacing a file at path); true on success.
    bool WriteTo(const std::wstring& path) const;

    // The "MapData" stream of two lists as a file of the version stores it
    // (stamps from 0x10000007 on).
    static std::vector<uint8_t> MapDataBytes(const std::vector<cu::FileMapEntry>& listA,
                                             const std::vector<cu::FileMapEntry>& listB, uint32_t version);
    // The stored bytes of the builder's records.
    std::vector<uint8_t> HeaderBytes(size_t configurationIndex) const;
    static std::vector<uint8_t> RecordBytes(const ProfileFixture& profile);

    // Old one-bit encodings of files below 0x10000010: data type index i is
    // stored as 1 << i (i from 0 to 9); option codes by their old table
    // (index 9 was 128, 16 was 8192; unlisted indexes give 0).
    static int16_t OldDataTypeBits(int index);
    static int16_t OldOptionCodeBits(int index);

private:
    uint32_t version_;
    std::vector<uint8_t> rawVersion_;
    bool omitVersion_ = false;
    std::vector<ProfileConfigurationFixture> configurations_;
};

// The flat profile file cvsync.cfg: the connector name at 0, the configuration
// number at 31, the count of records after record 0 at 33, and record k (the
// first 597 bytes of a profile record) at 35 + 597 k. Record i + 1 is imported
// into profile 110 + i; record 0 is not imported. The file is at least 1018
// bytes long (zero-padded) unless cut with truncateTo.
struct LegacyProfileFileFixture {
    std::string connectorName;
    int16_t configurationNumber = 0;
    std::vector<cu::ProfileRecordFields> records;
    size_t truncateTo = SIZE_MAX;

    std::vector<uint8_t> Build() const;
    bool WriteTo(const std::wstring& path) const;
};

// A current profile storage file made with the library's CCVXProfile (as the
// stand-in sync engine does): header fields, then each profile saved (at least
// one: the library creates a file on the first save). Answers the first
// failing result, or 0.
long WriteProfileFileThroughLibrary(const std::wstring& path, const cu::ProfileHeaderFields& header,
                                    const std::vector<cu::ProfileRecordFields>& profiles);

} // namespace cutest
