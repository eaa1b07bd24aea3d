// The profile storage file (cvsync.psf) of a configuration: a compound file
// with a "Version" stream and, per configuration ("Config_%d"), a header
// record, the default profile record "100", one record per profile ("110",
// "111", ...) and the profiles' file maps ("MultiFile_Map").
//
// Every operation takes the named mutex of the file's directory (at most
// 5000 ms), opens the file once, works and releases file and mutex before it
// returns; no storage stays open between operations, unless the owner holds the
// file open (HoldFile) for a run of operations that nothing else interleaves. Opening creates a missing
// file (importing a flat cvsync.cfg beside it when its configuration number
// matches) and converts a file of an older version first.
//
// The owner reads and sets the header fields (header), the loaded profile's
// fields (profile), the file version, the profile id and the file map's flag
// directly. Results are 0 for success, else the codes of CCVXProfileLayout.h,
// the mutex's codes (15041 time-out, 15129) or 7004.
#pragma once

#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/legacy/CCVXProfileRecords.h"
#include "configurationupgrade/legacy/CProfileFileMap.h"
#include "configurationupgrade/support/ByteOrder.h"

#include <windows.h>
#include <objbase.h>
#include <wrl/client.h>

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cu {

class DirectoryLock;

class CCVXProfile {
public:
    CCVXProfile();
    ~CCVXProfile();
    CCVXProfile(CCVXProfile&&) noexcept;
    CCVXProfile& operator=(CCVXProfile&&) noexcept;

    // The UTF-8 path of the profile storage file.
    void SetFilePath(const char* path);
    void SetFilePath(const std::string& path) { SetFilePath(path.c_str()); }
    const std::string& filePath() const { return path_; }

    // Takes the file's mutex, opens the file (as an operation does: created
    // or converted as needed, for the configuration number of header) and
    // keeps both until ReleaseFile or destruction; the operations in between
    // work on the open file instead of opening it again. Only for a file that
    // no other program needs meanwhile (a private copy, or a file of a stage
    // that runs nothing else while it holds it). 0 or the code of the open.
    long HoldFile();
    // HoldFile with the operations working on a copy of the file beside it
    // (CWorkingCopyLockBytes: read and written in blocks through a cache of
    // bounded size), which ReleaseFile (or destruction) puts in the file's
    // place, once. For a stage that writes much of the file: the storage
    // writes it sector by sector, which through the file costs a system call
    // a sector.
    long HoldFileForRewrite();
    // Lets the file go; 0, or the code of a failed write-back of the working
    // copy (the file then stays as it was before the hold, or as another
    // writer left it): CU_E_PROFILE_FILE_CHANGED when the file was written or
    // replaced by someone else during the hold, else kProfileStorageFailure.
    long ReleaseFile();
    bool holdsFile() const { return held_ != nullptr; }

    // Reads the header record into header (and sets the data type to -1), or
    // writes header. With a configuration number below 1 the file must hold
    // exactly one "Config" element, whose header is used. True on success.
    bool ReadWriteHeader(bool write);

    // Profile reset, then the record of profileId into profile and, with
    // withFileMap, its file map (whose failure is not reported).
    // kProfileRecordMissing when the record is missing, -1 for an id that is neither 100 nor within
    // 110 .. 110 + profile count. Without withFileMap the map stays empty and is
    // not read: for work that needs the record alone.
    long LoadProfile(int32_t profileId, bool withFileMap = true);
    // Puts a record read earlier by LoadProfile(profileId, false) in place, as
    // that load would (the map emptied and not loaded), without reading the file.
    void PlaceProfile(int32_t profileId, const ProfileRecordFields& record);
    // Writes the profile's file map, then profile as the record of profileId
    // (created when missing); the change masks collect the fields that differ
    // from the stored record. A profile loaded without its file map leaves a
    // stored map as it is; one that has none gets the empty map that a save of
    // the map would write.
    long SaveProfile(int32_t profileId);

    // Loads the file map of a profile (map storage mapName, else the id in
    // decimal); a later SaveProfile writes it. root and config are both given or both null.
    long ReadFileMap(int32_t profileId, const char* mapName = nullptr, IStorage* root = nullptr,
                     IStorage* config = nullptr);
    // Rewrites the file map of a profile; *changed tells whether the stored map differs.
    long WriteFileMap(int32_t profileId, bool* changed, const char* mapName = nullptr, IStorage* root = nullptr,
                      IStorage* config = nullptr);

    // File map operations (see CProfileFileMap).
    bool AddFileMapEntry(int32_t key, const char* name1, const char* name2, const char* name3, uint32_t value,
                         uint64_t stamp)
    {
        return fileMap_.AddFileMapEntry(key, name1, name2, name3, value, stamp);
    }
    bool AddNewFileMapEntry(int32_t key, const char* name1, const char* name2, const char* name3, uint32_t value,
                            uint64_t stamp)
    {
        return fileMap_.AddNewFileMapEntry(key, name1, name2, name3, value, stamp);
    }
    bool AddFileMapEntry(FileMapEntry&& entry) { return fileMap_.AddFileMapEntry(std::move(entry)); }
    bool AddNewFileMapEntry(FileMapEntry&& entry) { return fileMap_.AddNewFileMapEntry(std::move(entry)); }
    long GetFileMapKeys(std::vector<int32_t>& keys) { return fileMap_.GetFileMapKeys(keys); }
    long GetFileMapEntries(int32_t key, std::vector<FileMapEntry>& entries)
    {
        return fileMap_.GetFileMapEntries(key, entries);
    }
    long GetOtherFileMapEntries(int32_t key, std::vector<FileMapEntry>& entries)
    {
        return fileMap_.GetOtherFileMapEntries(key, entries);
    }
    bool FindFileMapEntryByName(const char* name2, int32_t* key) { return fileMap_.FindFileMapEntryByName(name2, key); }
    long RemoveFileMapEntries(int32_t key) { return fileMap_.RemoveFileMapEntries(key); }
    long ClearFileMap() { return fileMap_.ClearFileMap(); }
    long ClearFileMaps() { return fileMap_.ClearFileMaps(); }
    uint32_t twoListFlag() const { return fileMap_.twoListFlag(); }
    void SetTwoListFlag(uint32_t flag) { fileMap_.SetTwoListFlag(flag); }
    uint32_t nextKey() const { return fileMap_.nextKey(); }
    const CProfileFileMap& fileMap() const { return fileMap_; }
    CProfileFileMap& fileMap() { return fileMap_; }

    // The profile reset: defaults for the record (keeping texts C and D, option
    // 1, the data type, the option code and option 6), profile id -1, range
    // from today, and list B cleared of the keys of list A.
    void ResetProfile();
    // The range start and end from the range type on today's date.
    void RecomputeDateRange();

    // Whether profileId names the default profile or one of 110 .. 110 + count.
    bool IsValidProfileId(int32_t profileId) const;

    // The bit encodings of files below version 0x10000010: a one-bit value to
    // its index (data type: 1..512 to 0..9), and the option code table; any
    // other value gives -1.
    static int BitToIndex(int value);
    static int BitToOptionIndex(int value);
    // The change bits of the fields that differ between two records; bytes
    // missing from either record count as zero.
    static uint64_t ComputeChangeMask(ByteView newRecord, ByteView oldRecord);

    ProfileHeaderFields header;
    ProfileRecordFields profile;
    uint32_t fileVersion = 0;
    int32_t profileId = -1;

private:
    using StoragePtr = Microsoft::WRL::ComPtr<IStorage>;

    // Under a held DirectoryLock: root and configuration storage, the file
    // created or converted as needed.
    long OpenStorages(StoragePtr& root, StoragePtr& config);
    // The lock and both storages of one operation: those of the held file, or
    // the lock taken and the file opened.
    long LockedStorages(DirectoryLock& lock, StoragePtr& config);
    // The lock and the root storage alone (the file opened without creating it).
    bool LockedRoot(DirectoryLock& lock);
    long ConvertProfileFile(StoragePtr& root);
    long ConvertConfigStorage(IStorage* root, const std::wstring& name);
    long CreateProfileFile(bool import, StoragePtr& root);
    long CreateConfigStorage(bool import, IStorage* root);
    bool ReadLegacyHeader() const;
    long ReadLegacyRecord(int32_t index, std::vector<uint8_t>& record) const;
    // The reset of the record fields alone (ResetProfile without the map).
    void ResetRecord();
    // The record of a load: read, parsed and its date range computed.
    long ReadProfileRecord(int32_t id);
    long ReadWriteProfileRecord(bool write, int32_t id, const std::wstring& streamName,
                                std::vector<uint8_t>& record);

    // The lock plus the root and configuration storage of a file map operation:
    // the given ones, or opened (with the id checked).
    long StoragesForMap(DirectoryLock& lock, StoragePtr& config, int32_t profileId, IStorage* root,
                        IStorage* givenConfig);
    long ReadFileMapInto(CProfileFileMap& map, int32_t profileId, const char* mapName, IStorage* root,
                         IStorage* config);
    long WriteFileMapFrom(const CProfileFileMap& map, int32_t profileId, bool* changed, const char* mapName,
                          IStorage* root, IStorage* config);

    std::wstring WidePath() const;
    std::wstring LegacyFilePath() const;
    int32_t StoredProfileCount() const;

    // Writes the empty map of a profile loaded without its map, unless one is stored.
    long WriteMissingFileMap(int32_t profileId);

    std::string path_;
    CProfileFileMap fileMap_;
    // Whether fileMap_ holds the map of the loaded profile (false after a load without it).
    bool fileMapLoaded_ = true;
    // The stored form of the map last written, whose room the next write reuses.
    std::vector<uint8_t> mapBytes_;
    // The file held open by HoldFile: its lock (with the root) and configuration storage.
    struct HeldFile;
    class OperationHold;
    std::unique_ptr<HeldFile> held_;
};

} // namespace cu
