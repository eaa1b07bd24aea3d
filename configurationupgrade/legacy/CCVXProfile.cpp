#include "configurationupgrade/legacy/CCVXProfile.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/CCVXProfileStorage.h"
#include "configurationupgrade/legacy/CWorkingCopyLockBytes.h"
#include "configurationupgrade/legacy/DirectoryLock.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <limits>
#include <new>

namespace cu {

using namespace profilestorage;

namespace {

const char* const kUnit = "ccvxprofile";

namespace H = HeaderLayout;
namespace P = ProfileLayout;
namespace L = LegacyProfileLayout;
namespace M = FileMapLayout;

// Elements named "Config..." in the root: exactly one, whose name fits the
// 15 characters a configuration name may have.
bool FindSingleConfigStorage(IStorage* root, std::wstring& name)
{
    // The caller has no number to choose by, so a root with two configurations gives false. The
    // name receives the last match even then and counts only when the answer is true.
    std::vector<std::wstring> names;
    if (Failed(ElementNames(root, false, names))) return false;
    const std::wstring prefix = ProfileFileNames::kConfigPrefix;
    int found = 0;
    for (const std::wstring& element : names) {
        if (element.compare(0, prefix.size(), prefix) == 0) {
            ++found;
            name = element;
        }
    }
    return found == 1 && name.size() <= 15;
}

// Sets bits in a 64-bit value stored as two 32-bit halves, low half first, and keeps those already
// there: low 2, high 1 with bits 4 gives low 6, high 1. The stores go through a raw pointer, so
// the record must hold at least offset + 8 bytes.
void OrU64(std::vector<uint8_t>& record, size_t offset, uint64_t bits)
{
    uint32_t low = 0, high = 0;
    ByteView view(record);
    view.U32(offset, low);
    view.U32(offset + 4, high);
    const uint64_t value = ((static_cast<uint64_t>(high) << 32) | low) | bits;
    StoreU32(record.data() + offset, static_cast<uint32_t>(value));
    StoreU32(record.data() + offset + 4, static_cast<uint32_t>(value >> 32));
}

} // namespace

struct CCVXProfile::HeldFile {
    DirectoryLock lock;
    StoragePtr config;
    // Set when the operations work on a working copy of the file: it takes
    // the file's place once the storages are released, while the lock is
    // still held.
    Microsoft::WRL::ComPtr<CWorkingCopyLockBytes> copy;
    std::wstring path;

    ~HeldFile() { WriteBack(); }

    long WriteBack()
    {
        config.Reset();
        lock.root.Reset();
        if (!copy) return 0;
        const HRESULT hr = copy->Commit();
        copy.Reset();
        if (hr == CU_E_PROFILE_FILE_CHANGED) {
            // Another writer's change stays; what the hold did is not written.
            return TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(path).c_str(), CU_E_PROFILE_FILE_CHANGED);
        }
        return Failed(hr) ? TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(path).c_str(), kProfileStorageFailure) : 0;
    }
};

CCVXProfile::CCVXProfile() { ResetProfile(); }

// Defaulted here, where HeldFile is complete, because unique_ptr needs the full type to delete it.
// Destroying or move-assigning over a profile that holds a file in memory writes that file back
// through HeldFile's destructor.
CCVXProfile::~CCVXProfile() = default;
CCVXProfile::CCVXProfile(CCVXProfile&&) noexcept = default;
CCVXProfile& CCVXProfile::operator=(CCVXProfile&&) noexcept = default;

long CCVXProfile::HoldFile()
{
    // An earlier hold is given up first, since it would still have its file open and locked.
    ReleaseFile();
    std::unique_ptr<HeldFile> held(new (std::nothrow) HeldFile());
    if (!held) return TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
    long result = held->lock.Acquire(path_, kProfileLockTimeoutMs);
    // held_ is still empty here, so a header read inside OpenStorages opens the file itself
    // instead of borrowing a root that is not open yet. If this fails, the local pointer releases
    // lock and storages.
    if (result == 0) result = OpenStorages(held->lock.root, held->config);
    if (result != 0) return result;
    held_ = std::move(held);
    return 0;
}

long CCVXProfile::HoldFileForRewrite()
{
    long result = HoldFile();
    if (result != 0) return result;
    // Opened once from the file (created or converted as an operation would),
    // then again over the working copy.
    HeldFile& held = *held_;
    held.config.Reset();
    held.lock.root.Reset();
    // The ComPtr takes the first reference (ComPtr::Attach is no help here:
    // one runtime's adopts the pointer, another's adds a reference).
    Microsoft::WRL::ComPtr<CWorkingCopyLockBytes> copy(new (std::nothrow) CWorkingCopyLockBytes());
    held.path = WidePath();
    if (!copy) {
        result = TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
    } else if (Failed(copy->Begin(held.path)) ||
               Failed(::StgOpenStorageOnILockBytes(copy.Get(), nullptr, kOpenMode, nullptr, 0,
                                                   held.lock.root.GetAddressOf())) ||
               Failed(OpenStorage(held.lock.root.Get(), ConfigStorageName(header.configurationNumber), held.config))) {
        result = TkSSLog_Error_S(kUnit, __LINE__, path_.c_str(), kProfileStorageFailure);
    }
    if (result != 0) {
        // The working copy goes with its last reference: the file stays as it was.
        held.config.Reset();
        held.lock.root.Reset();
        held_.reset();
        return result;
    }
    held.copy = copy;
    return 0;
}

long CCVXProfile::ReleaseFile()
{
    const long result = held_ ? held_->WriteBack() : 0;
    held_.reset();
    return result;
}

long CCVXProfile::LockedStorages(DirectoryLock& lock, StoragePtr& config)
{
    // While a file is held its storages are shared and the caller's lock stays untaken, since the
    // hold has the directory lock. Otherwise the caller's lock must outlive its use of config, as
    // it is what keeps the directory locked.
    if (held_) {
        lock.root = held_->lock.root;
        config = held_->config;
        return 0;
    }
    const long result = lock.Acquire(path_, kProfileLockTimeoutMs);
    return result != 0 ? result : OpenStorages(lock.root, config);
}

bool CCVXProfile::LockedRoot(DirectoryLock& lock)
{
    if (held_) {
        lock.root = held_->lock.root;
        return true;
    }
    return lock.Acquire(path_, kProfileLockTimeoutMs) == 0 && Succeeded(OpenRoot(WidePath(), lock.root));
}

void CCVXProfile::SetFilePath(const char* path)
{
    const std::string next = path != nullptr ? path : "";
    // A hold belongs to the old path, so it is written back and released before the path changes.
    // Setting the same path again keeps the hold.
    if (next != path_) ReleaseFile();
    path_ = next;
}

std::wstring CCVXProfile::WidePath() const { return Utf8ToWide(path_); }

std::wstring CCVXProfile::LegacyFilePath() const
{
    std::string directory = DirectoryLock::DirectoryOf(path_);
    if (!directory.empty()) directory += "\\";
    return Utf8ToWide(directory + ProfileFileNames::kLegacyFileName);
}

int32_t CCVXProfile::StoredProfileCount() const
{
    // The file holds the count in 16 bits; a larger count set by the owner is
    // kept at the limit so that no loop over the profiles runs away.
    return header.profileCount > INT16_MAX ? INT16_MAX : header.profileCount;
}

bool CCVXProfile::IsValidProfileId(int32_t id) const
{
    if (id == kDefaultProfileId) return true;
    // The sum is made in 64 bits so that a very large profileCount cannot overflow into a negative
    // limit.
    return id >= kFirstProfileId && static_cast<int64_t>(id) <= static_cast<int64_t>(kFirstProfileId) + header.profileCount;
}

void CCVXProfile::ResetProfile()
{
    ResetRecord();
    fileMap_.ClearFileMap();
}

void CCVXProfile::ResetRecord()
{
    // The profile is rebuilt from defaults dated today, except for six members carried over from
    // the old one. profileId becomes -1, so a caller has to set the id afterwards.
    ProfileRecordFields fresh = DefaultProfileFields(TodayDayNumber());
    // A load that fails keeps these of the profile loaded before.
    fresh.textC = std::move(profile.textC);
    fresh.textD = std::move(profile.textD);
    fresh.option1 = profile.option1;
    fresh.dataType = profile.dataType;
    fresh.optionCode = profile.optionCode;
    fresh.option6 = profile.option6;
    profile = std::move(fresh);
    profileId = -1;
    RecomputeDateRange();
}

void CCVXProfile::RecomputeDateRange()
{
    ComputeDateRange(profile.rangeType, profile.daysBefore, profile.daysAfter, TodayDayNumber(), profile.rangeStart,
                     profile.rangeEnd);
}

// ---- header ----

bool CCVXProfile::ReadWriteHeader(bool write)
{
    std::vector<uint8_t> buffer;
    try {
        buffer = write ? BuildHeaderRecord(header) : std::vector<uint8_t>(H::kSize, 0);
    } catch (const std::bad_alloc&) {
        TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
        return false;
    }
    DirectoryLock lock;
    if (!LockedRoot(lock)) return false;

    std::wstring configName;
    // Below 1 the number does not name a configuration, so the file must contain a single one to
    // be usable.
    if (header.configurationNumber < 1) {
        if (!FindSingleConfigStorage(lock.root.Get(), configName)) return false;
    } else {
        configName = ConfigStorageName(header.configurationNumber);
    }
    StoragePtr config;
    Microsoft::WRL::ComPtr<IStream> stream;
    if (Failed(OpenStorage(lock.root.Get(), configName, config)) ||
        Failed(OpenStream(config.Get(), ProfileFileNames::kHeader, stream))) {
        return false;
    }
    if (write) {
        return Succeeded(WriteBytes(stream.Get(), buffer.data(), buffer.size()));
    }
    if (ReadExact(stream.Get(), H::kSize, buffer.data()) != S_OK) {
        TkSSLog_Error_S(kUnit, __LINE__, "Header stream is short.", kProfileInvalid);
        return false;
    }
    try {
        ParseHeaderRecord(ByteView(buffer), header);
    } catch (const std::bad_alloc&) {
        TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
        return false;
    }
    // A successful read also sets dataType to -1; OpenStorages saves and restores it around its
    // own call so that the profile in hand keeps its value.
    profile.dataType = -1;
    return true;
}

// ---- opening and creating ----

long CCVXProfile::OpenStorages(StoragePtr& root, StoragePtr& config)
{
    root.Reset();
    config.Reset();
    // With no positive profile count the header is read from the file, so a missing file ends here
    // as kProfileInvalid. Creating one therefore needs a positive profileCount set beforehand.
    if (header.profileCount <= 0) {
        // This read only learns the header: the data type of the profile in
        // hand (perhaps about to be saved) stays.
        const int16_t dataType = profile.dataType;
        const bool read = ReadWriteHeader(false);
        profile.dataType = dataType;
        if (!read) return kProfileInvalid;
    }
    const std::wstring path = WidePath();
    HRESULT hr = OpenRoot(path, root);
    // Only a file that does not exist leads to creation; another failure, such as a sharing
    // conflict, must not replace a file that is there. If the flat file does not qualify for
    // import, the new file starts from defaults and the flat file stays.
    if (hr == STG_E_FILENOTFOUND) {
        const std::wstring legacyPath = LegacyFilePath();
        const DWORD attributes = ::GetFileAttributesW(legacyPath.c_str());
        const bool import = attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0 &&
                            ReadLegacyHeader();
        long result = CreateProfileFile(import, root);
        if (result != 0) return result;
        // The flat file goes only once the new file exists.
        if (import) ::DeleteFileW(legacyPath.c_str());
    } else if (Failed(hr)) {
        return kProfileInvalid;
    }

    const std::wstring configName = ConfigStorageName(header.configurationNumber);
    if (Failed(OpenStorage(root.Get(), configName, config))) {
        // A configuration added to an existing file gets default records and does not look at the
        // flat file. CreateConfigStorage releases what it made before returning, so it can be
        // opened again here.
        long result = CreateConfigStorage(false, root.Get());
        if (result != 0) {
            root.Reset();
            return result;
        }
        if (Failed(OpenStorage(root.Get(), configName, config))) {
            root.Reset();
            return kProfileStorageFailure;
        }
    }

    {
        // The block closes the version stream before a conversion starts. A stream shorter than
        // four bytes is accepted with zeros for the rest, so an empty one reads as version 0.
        Microsoft::WRL::ComPtr<IStream> version;
        uint8_t bytes[4] = {};
        if (Failed(OpenStream(root.Get(), ProfileFileNames::kVersion, version)) ||
            Failed(ReadPrefix(version.Get(), sizeof bytes, bytes))) {
            config.Reset();
            root.Reset();
            return kProfileStorageFailure;
        }
        fileVersion = LoadU32(bytes);
    }

    if (fileVersion < kProfileFileVersion) {
        // The configuration is closed while the conversion works on the root, since an element can
        // be open only once, and is opened anew afterwards for the caller.
        config.Reset();
        if (ConvertProfileFile(root) < 0) {
            root.Reset();
            return TkSSLog_Error_S(kUnit, __LINE__, "PSF File conversion failed.", kProfileStorageFailure);
        }
        if (Failed(OpenStorage(root.Get(), configName, config))) {
            root.Reset();
            return kProfileStorageFailure;
        }
    }
    return 0;
}

long CCVXProfile::CreateProfileFile(bool import, StoragePtr& root)
{
    const std::wstring path = WidePath();
    if (Failed(CreateRoot(path, root))) return kProfileStorageFailure;
    long result = 0;
    {
        // The stream has its own block so that it is closed by the time a failure below releases
        // the root and deletes the file.
        Microsoft::WRL::ComPtr<IStream> version;
        uint8_t bytes[4] = {};
        StoreU32(bytes, kProfileFileVersion);
        if (Failed(CreateStream(root.Get(), ProfileFileNames::kVersion, version)) ||
            Failed(WriteBytes(version.Get(), bytes, sizeof bytes))) {
            result = kProfileStorageFailure;
        }
    }
    if (result == 0) result = CreateConfigStorage(import, root.Get());
    if (result != 0) {
        // A file left half made would fail every later open: it goes again.
        root.Reset();
        ::DeleteFileW(path.c_str());
    }
    return result;
}

long CCVXProfile::CreateConfigStorage(bool import, IStorage* root)
{
    if (header.configurationNumber < 0) return kProfileNegativeConfiguration;
    try {
        const std::vector<uint8_t> headerRecord = BuildHeaderRecord(header);
        const std::vector<uint8_t> defaultRecord = BuildProfileRecord(DefaultProfileFields(TodayDayNumber()));
        StoragePtr config;
        if (Failed(CreateStorage(root, ConfigStorageName(header.configurationNumber), config))) {
            return kProfileStorageFailure;
        }
        auto createStream = [&config](const std::wstring& name, const std::vector<uint8_t>& bytes) {
            Microsoft::WRL::ComPtr<IStream> stream;
            return Succeeded(CreateStream(config.Get(), name, stream)) &&
                   Succeeded(WriteBytes(stream.Get(), bytes.data(), bytes.size()));
        };
        // The default profile gets the default record even in an import; the flat file supplies
        // the numbered profiles only.
        if (!createStream(ProfileFileNames::kHeader, headerRecord) ||
            !createStream(DecimalName(kDefaultProfileId), defaultRecord)) {
            return kProfileStorageFailure;
        }
        const int32_t count = StoredProfileCount();
        std::vector<uint8_t> record;
        for (int32_t i = 0; i < count; ++i) {
            // Starting from the defaults again keeps the bytes of one imported profile out of the
            // next. An imported record fills only the first kRecordSize bytes, and what lies
            // behind them stays default.
            record = defaultRecord;
            if (import) {
                // A record that cannot be read in full leaves the profile at the defaults.
                ReadLegacyRecord(i + 1, record);
            }
            if (!createStream(DecimalName(kFirstProfileId + i), record)) return kProfileStorageFailure;
        }
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
    }
    return 0;
}

bool CCVXProfile::ReadLegacyHeader() const
{
    UniqueFile file(::CreateFileW(LegacyFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return false;
    uint8_t bytes[L::kHeaderSize] = {};
    DWORD read = 0;
    if (!::ReadFile(file.get(), bytes, sizeof bytes, &read, nullptr) || read != sizeof bytes) return false;
    // The stored number is taken as signed 16 bits, so bytes FF FF stand for -1. On a mismatch the
    // flat file is neither imported nor deleted.
    return static_cast<int16_t>(LoadU16(bytes + L::kConfigurationNumber)) == header.configurationNumber;
}

long CCVXProfile::ReadLegacyRecord(int32_t index, std::vector<uint8_t>& record) const
{
    if (index < 0 || record.size() < L::kRecordSize) return kProfileStorageFailure;
    UniqueFile file(::CreateFileW(LegacyFilePath().c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                                  FILE_ATTRIBUTE_NORMAL, nullptr));
    if (!file) return kProfileStorageFailure;
    LARGE_INTEGER offset{};
    // Widened to 64 bits before multiplying. The creation loop passes i + 1, so the first numbered
    // profile, i = 0, is read from kFirstRecord + kRecordSize.
    offset.QuadPart = static_cast<LONGLONG>(L::kFirstRecord) + static_cast<LONGLONG>(L::kRecordSize) * index;
    if (!::SetFilePointerEx(file.get(), offset, nullptr, FILE_BEGIN)) return kProfileStorageFailure;
    uint8_t bytes[L::kRecordSize] = {};
    DWORD read = 0;
    // A read past the end succeeds with fewer bytes, hence the check of the count. The record is
    // changed only after a full read, which is what lets the caller keep its defaults.
    if (!::ReadFile(file.get(), bytes, sizeof bytes, &read, nullptr) || read != sizeof bytes) {
        return kProfileStorageFailure;
    }
    std::copy(bytes, bytes + sizeof bytes, record.begin());
    return 0;
}

// ---- profile records ----

long CCVXProfile::ReadWriteProfileRecord(bool write, int32_t id, const std::wstring& streamName,
                                         std::vector<uint8_t>& record)
{
    // The stream calls below move kSize bytes through a raw pointer, so a smaller record is turned
    // away.
    if (record.size() < P::kSize) return kProfileInvalid;
    DirectoryLock lock;
    StoragePtr config;
    long result = LockedStorages(lock, config);
    if (result != 0) return result;
    // Checked only after the storages are open, because opening may read the header and with it
    // the profile count that bounds the id.
    if (!IsValidProfileId(id)) return kProfileInvalid;

    Microsoft::WRL::ComPtr<IStream> stream;
    HRESULT hr = OpenStream(config.Get(), streamName, stream);
    if (!write) {
        if (hr == STG_E_FILENOTFOUND) return kProfileRecordMissing;
        if (Failed(hr)) return kProfileStorageFailure;
        // A short record holds the leading fields; the rest keeps what the
        // caller's record holds.
        hr = ReadPrefix(stream.Get(), P::kSize, record.data());
        if (Failed(hr)) return kProfileStorageFailure;
        if (hr == S_FALSE) {
            TkSSLog_Trace1(kUnit, __LINE__, "Profile record stream is short; the rest keeps reset values.");
        }
        return 0;
    }

    if (Failed(hr) && Failed(CreateStream(config.Get(), streamName, stream))) return kProfileStorageFailure;
    // What is stored, with missing bytes as zero (a new or short stream).
    std::vector<uint8_t> stored;
    if (Failed(ReadBytes(stream.Get(), P::kSize, stored))) return kProfileStorageFailure;
    // The comparison is with what the file holds, not with what was loaded, so it must come before
    // the write. For a new stream the stored side is zero, and nonzero options count as changed.
    const uint64_t mask = ComputeChangeMask(ByteView(record), ByteView(stored));
    // The bits go into the bytes about to be written and into the profile in memory, so that both
    // carry the change. Bits set earlier stay; nothing here clears them.
    OrU64(record, P::kChangeMask1, mask);
    OrU64(record, P::kChangeMask2, mask);
    profile.changeMask1 |= mask;
    profile.changeMask2 |= mask;
    // Reading the stored record moved the stream's position, so it goes back to the start;
    // otherwise the new record would land behind the old one.
    if (Failed(SeekToStart(stream.Get())) || Failed(WriteBytes(stream.Get(), record.data(), P::kSize))) {
        return kProfileStorageFailure;
    }
    return 0;
}

uint64_t CCVXProfile::ComputeChangeMask(ByteView newRecord, ByteView oldRecord)
{
    // Both sides are padded with zeros to the full record size, so the raw loads and memcmp below
    // stay inside the buffers and missing fields compare as zero.
    uint8_t next[P::kSize] = {};
    uint8_t previous[P::kSize] = {};
    newRecord.Bytes(0, newRecord.size() < P::kSize ? newRecord.size() : P::kSize, next);
    oldRecord.Bytes(0, oldRecord.size() < P::kSize ? oldRecord.size() : P::kSize, previous);
    const ByteView a(next, sizeof next);
    const ByteView b(previous, sizeof previous);

    struct Field {
        size_t offset;
        size_t size; // 0: a signed 16-bit option; else a text field of this size
        uint64_t bit;
    };
    // Three range settings share kDateRange, so a change to one or to all of them gives the same
    // mask. A field that is neither in this table nor in the two checks below can change without
    // leaving a mark.
    static const Field kFields[] = {
        {P::kTextC, P::kTextCSize, ChangeBits::kTextC},
        {P::kOption6, 0, ChangeBits::kOption6},
        {P::kPartnerSystemId, 0, ChangeBits::kPartnerSystemId},
        {P::kTextA, P::kTextASize, ChangeBits::kTextA},
        {P::kTextB, P::kTextBSize, ChangeBits::kTextB},
        {P::kOption5, 0, ChangeBits::kOption5},
        {P::kOption10, 0, ChangeBits::kOption10},
        {P::kOption7, 0, ChangeBits::kOption7},
        {P::kOption2, 0, ChangeBits::kOption2},
        {P::kOption8, 0, ChangeBits::kOption8},
        {P::kOption9, 0, ChangeBits::kOption9},
        {P::kOption11, 0, ChangeBits::kOption11},
        {P::kOption12, 0, ChangeBits::kOption12},
        {P::kOption13, 0, ChangeBits::kOption13},
        {P::kOption14, 0, ChangeBits::kOption14},
        {P::kOption17, 0, ChangeBits::kOption17},
        {P::kOption15, 0, ChangeBits::kOption15},
        {P::kDaysBefore, 0, ChangeBits::kDateRange},
        {P::kDaysAfter, 0, ChangeBits::kDateRange},
        {P::kRangeType, 0, ChangeBits::kDateRange},
    };
    uint64_t mask = 0;
    for (const Field& field : kFields) {
        bool differs;
        if (field.size != 0) {
            std::string left, right;
            a.Text(field.offset, field.size, left);
            b.Text(field.offset, field.size, right);
            differs = left != right;
        } else {
            differs = LoadU16(next + field.offset) != LoadU16(previous + field.offset);
        }
        if (differs) mask |= field.bit;
    }
    // This option is 32 bits wide; the table's 16-bit comparison would miss a change in its other
    // two bytes.
    if (LoadU32(next + P::kOption16) != LoadU32(previous + P::kOption16)) mask |= ChangeBits::kOption16;
    if (std::memcmp(next + P::kSlots, previous + P::kSlots, P::kSlotCount * P::kSlotSize) != 0) {
        mask |= ChangeBits::kSlots;
    }
    return mask;
}

// The file held open for the length of one operation that reads or writes
// several of its parts (a record and its map), unless it is held already.
// When the open fails, so would every part: result() is the operation's result.
class CCVXProfile::OperationHold {
public:
    explicit OperationHold(CCVXProfile& file) : file_(file)
    {
        // When a caller already holds the file, nothing is taken and the destructor leaves that
        // hold alone, so several operations can run under one hold. A hold taken here has no
        // memory copy, so its release has no write-back result to lose.
        if (!file.held_) {
            result_ = file.HoldFile();
            taken_ = result_ == 0;
        }
    }
    ~OperationHold()
    {
        if (taken_) file_.ReleaseFile();
    }
    OperationHold(const OperationHold&) = delete;
    OperationHold& operator=(const OperationHold&) = delete;
    long result() const { return result_; }

private:
    CCVXProfile& file_;
    long result_ = 0;
    bool taken_ = false;
};

long CCVXProfile::LoadProfile(int32_t id, bool withFileMap)
{
    // The profile reset: its record part here, its map part once the outcome
    // is known. A load that fails keeps what the reset keeps of the map (list
    // B cleared of list A's keys); one that succeeds replaces the map, which is
    // then emptied whole instead of entry by entry.
    ResetRecord();
    // SaveProfile goes by this flag: true writes the map in memory over the stored one, false
    // leaves a stored map as it is.
    fileMapLoaded_ = withFileMap;
    profileId = id;
    OperationHold hold(*this);
    long result = hold.result();
    if (result == 0) result = ReadProfileRecord(id);
    if (result != 0) {
        fileMap_.ClearFileMap();
        return result;
    }
    fileMap_.Reset();
    // A profile whose file map cannot be read is loaded without one.
    if (withFileMap) ReadFileMap(id);
    return 0;
}

// Fills the profile from memory without touching the file. With the map marked as not loaded, a
// later SaveProfile keeps the map stored under its id or adds an empty one.
void CCVXProfile::PlaceProfile(int32_t id, const ProfileRecordFields& record)
{
    profile = record;
    profileId = id;
    fileMap_.Reset();
    fileMapLoaded_ = false;
}

long CCVXProfile::ReadProfileRecord(int32_t id)
{
    std::vector<uint8_t> record;
    try {
        // The reset values, for whatever a short record does not hold.
        record = BuildProfileRecord(profile);
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
    }
    const long result = ReadWriteProfileRecord(false, id, DecimalName(id), record);
    if (result != 0) return result;
    try {
        ParseProfileRecord(ByteView(record), profile);
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
    }
    // The range's start and end are derived from today's day number, so they are worked out again
    // at every successful load.
    RecomputeDateRange();
    return 0;
}

long CCVXProfile::SaveProfile(int32_t id)
{
    profileId = id;
    OperationHold hold(*this);
    if (hold.result() != 0) return hold.result();
    bool changed = false;
    // The map comes first because its outcome decides kFileMap, which must be in the profile
    // before the record is built. A map that was not loaded reports no change. If this step fails
    // the record is not written.
    long result = fileMapLoaded_ ? WriteFileMap(id, &changed) : WriteMissingFileMap(id);
    if (result != 0) return result;
    if (changed) {
        profile.changeMask1 |= ChangeBits::kFileMap;
        profile.changeMask2 |= ChangeBits::kFileMap;
    }
    std::vector<uint8_t> record;
    try {
        record = BuildProfileRecord(profile);
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
    }
    return ReadWriteProfileRecord(true, id, DecimalName(id), record);
}

// ---- file maps ----

long CCVXProfile::StoragesForMap(DirectoryLock& lock, StoragePtr& config, int32_t id, IStorage* root,
                                 IStorage* givenConfig)
{
    // Unless a hold has it, the lock is taken even for storages passed in by the caller. Those
    // have to come as a pair: a root without its configuration, or the reverse, is refused.
    long result = held_ ? 0 : lock.Acquire(path_, kProfileLockTimeoutMs);
    if (result != 0) return result;
    if ((root == nullptr) != (givenConfig == nullptr)) return kProfileInvalid;
    // Storages passed in are used as they are: nothing is opened and the id goes unchecked, so the
    // caller answers for both.
    if (root != nullptr) {
        lock.root = root;
        config = givenConfig;
        return 0;
    }
    result = LockedStorages(lock, config);
    if (result != 0) return result;
    return IsValidProfileId(id) ? 0 : kProfileInvalid;
}

long CCVXProfile::ReadFileMap(int32_t id, const char* mapName, IStorage* root, IStorage* config)
{
    fileMapLoaded_ = true;
    return ReadFileMapInto(fileMap_, id, mapName, root, config);
}

long CCVXProfile::WriteMissingFileMap(int32_t id)
{
    DirectoryLock lock;
    StoragePtr config;
    long result = StoragesForMap(lock, config, id, nullptr, nullptr);
    if (result != 0) return result;
    {
        // Released before the write, which opens them again (an element is
        // open only once at a time).
        StoragePtr maps, stored;
        if (Succeeded(OpenStorage(config.Get(), ProfileFileNames::kMultiFileMap, maps)) &&
            Succeeded(OpenStorage(maps.Get(), DecimalName(id), stored))) {
            return 0;
        }
    }
    // The map is empty (reset at the load), so the write reports no change.
    return WriteFileMapFrom(fileMap_, id, nullptr, nullptr, lock.root.Get(), config.Get());
}

long CCVXProfile::WriteFileMap(int32_t id, bool* changed, const char* mapName, IStorage* root, IStorage* config)
{
    return WriteFileMapFrom(fileMap_, id, changed, mapName, root, config);
}

long CCVXProfile::ReadFileMapInto(CProfileFileMap& map, int32_t id, const char* mapName, IStorage* root,
                                  IStorage* givenConfig)
{
    // Emptied before anything can fail, so an early return does not leave entries of another
    // profile in the map.
    map.Reset();
    DirectoryLock lock;
    StoragePtr config;
    long result = StoragesForMap(lock, config, id, root, givenConfig);
    if (result != 0) return result;

    const std::wstring name = mapName != nullptr ? Utf8ToWide(mapName) : DecimalName(id);
    StoragePtr maps, mapStorage;
    Microsoft::WRL::ComPtr<IStream> mapHeader, mapData;
    if (Failed(OpenStorage(config.Get(), ProfileFileNames::kMultiFileMap, maps)) ||
        Failed(OpenStorage(maps.Get(), name, mapStorage)) ||
        Failed(OpenStream(mapStorage.Get(), ProfileFileNames::kMapHeader, mapHeader))) {
        return 0; // the profile has no file map
    }
    // Short streams count for what they hold, the rest as zero.
    uint8_t headerBytes[M::kMapHeaderSize] = {};
    if (Failed(ReadPrefix(mapHeader.Get(), sizeof headerBytes, headerBytes))) return kProfileStorageFailure;
    map.SetNextKey(LoadU32(headerBytes));
    map.SetTwoListFlag(LoadU32(headerBytes + 4));

    if (Failed(OpenStream(mapStorage.Get(), ProfileFileNames::kMapData, mapData))) return kProfileStorageFailure;
    uint64_t size = 0;
    uint8_t totalBytes[M::kLengthField] = {};
    if (Failed(SizeOf(mapData.Get(), size)) || Failed(ReadPrefix(mapData.Get(), sizeof totalBytes, totalBytes))) {
        return kProfileStorageFailure;
    }
    const uint32_t total = LoadU32(totalBytes);
    // The total counts its own length field, so a value no larger than that means no entries. The
    // test also keeps the subtractions below from wrapping round.
    if (total <= M::kLengthField || size <= M::kLengthField) return 0;
    // Never more than the stream holds, whatever the length field claims.
    uint64_t wanted = total - M::kLengthField;
    // With a 4-byte length field, a total of 104 asks for 100 bytes; in a stream of 60 bytes that
    // becomes 56.
    if (wanted > size - M::kLengthField) wanted = size - M::kLengthField;
    std::vector<uint8_t> data;
    HRESULT hr = ReadBytes(mapData.Get(), static_cast<size_t>(wanted), data);
    if (hr == E_OUTOFMEMORY) return TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
    if (Failed(hr)) return kProfileStorageFailure;
    // fileVersion is set when OpenStorages opens the file. With storages passed in there is no
    // open here, so it must already fit them.
    return map.Parse(ByteView(data), fileVersion >= kProfileFileStampVersion);
}

long CCVXProfile::WriteFileMapFrom(const CProfileFileMap& map, int32_t id, bool* changed, const char* mapName,
                                   IStorage* root, IStorage* givenConfig)
{
    if (changed != nullptr) *changed = false;
    DirectoryLock lock;
    StoragePtr config;
    long result = StoragesForMap(lock, config, id, root, givenConfig);
    if (result != 0) return result;

    std::vector<uint8_t>& data = mapBytes_;
    try {
        map.Serialize(data);
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, kProfileNoMemory);
    }
    const std::wstring name = mapName != nullptr ? Utf8ToWide(mapName) : DecimalName(id);
    StoragePtr maps;
    // Created only when missing: creating replaces, and would drop the maps
    // of every other profile when the open failed for another reason.
    const HRESULT mapsOpened = OpenStorage(config.Get(), ProfileFileNames::kMultiFileMap, maps);
    if (Failed(mapsOpened) && (mapsOpened != STG_E_FILENOTFOUND ||
                               Failed(CreateStorage(config.Get(), ProfileFileNames::kMultiFileMap, maps)))) {
        return kProfileStorageFailure;
    }

    bool hadMap = false;
    bool previousKnown = true;
    std::vector<uint8_t> previous;
    {
        StoragePtr oldMap;
        if (Succeeded(OpenStorage(maps.Get(), name, oldMap))) {
            hadMap = true;
            Microsoft::WRL::ComPtr<IStream> oldData;
            if (Succeeded(OpenStream(oldMap.Get(), ProfileFileNames::kMapData, oldData))) {
                previousKnown = Succeeded(ReadAll(oldData.Get(), std::numeric_limits<size_t>::max(), previous));
            }
        }
    }
    if (hadMap && Failed(maps->DestroyElement(name.c_str()))) return kProfileStorageFailure;

    StoragePtr mapStorage;
    Microsoft::WRL::ComPtr<IStream> mapHeader, mapData;
    uint8_t headerBytes[M::kMapHeaderSize] = {};
    StoreU32(headerBytes, map.nextKey());
    StoreU32(headerBytes + 4, map.twoListFlag());
    if (Failed(CreateStorage(maps.Get(), name, mapStorage)) ||
        Failed(CreateStream(mapStorage.Get(), ProfileFileNames::kMapHeader, mapHeader)) ||
        Failed(WriteBytes(mapHeader.Get(), headerBytes, sizeof headerBytes)) ||
        Failed(CreateStream(mapStorage.Get(), ProfileFileNames::kMapData, mapData)) ||
        Failed(WriteBytes(mapData.Get(), data.data(), data.size()))) {
        return kProfileStorageFailure;
    }
    if (changed != nullptr) {
        *changed = hadMap ? (!previousKnown || previous != data) : !map.ListBEmpty();
    }
    return 0;
}

} // namespace cu
