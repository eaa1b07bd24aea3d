#include "configurationupgrade/steps/CHistoryUpgrade.h"

#include "configurationupgrade/connectors/CHandlerRun.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/connectors/CConnectorHandlerFactory.h"
#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/support/ProductPath.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/steps/CTableFileSession.h"
#include "configurationupgrade/steps/CTemporaryDirectory.h"
#include "configurationupgrade/support/IniFile.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/PathLinks.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <objbase.h>

#include <new>
#include <utility>

namespace cu {

namespace {

constexpr const char* kUnit = "CHistoryUpgrade";
constexpr wchar_t kLinkFileName[] = L"cvlink.ini";
constexpr wchar_t kUpgradeListName[] = L"cvlink.upg";
constexpr wchar_t kSynchronizationSection[] = L"Synchronization";
constexpr char kUpgradeSection[] = "Upgrade";
constexpr wchar_t kOldHistoryExtension[] = L".ish";
constexpr wchar_t kNewHistoryExtension[] = L".ush";
constexpr uint32_t kProductPathCapacity = MAX_PATH;
// The section is read whole: its buffer starts at this many characters and
// doubles while the section does not fit, up to the last size.
constexpr DWORD kSectionFirstSize = 4096;
constexpr DWORD kSectionLastSize = 1u << 22;
// At most this many digits of a history number are read (it stays an int).
constexpr int kMaxNumberDigits = 9;

// The history number at the beginning of an INI line: decimal digits after
// optional blanks; false when the line does not begin with one.
bool LeadingNumber(const std::wstring& line, int* number)
{
    size_t i = 0;
    while (i < line.size() && (line[i] == L' ' || line[i] == L'\t')) {
        ++i;
    }
    int value = 0;
    int digits = 0;
    for (; i < line.size() && line[i] >= L'0' && line[i] <= L'9'; ++i) {
        if (++digits > kMaxNumberDigits) {
            return false;
        }
        value = value * 10 + (line[i] - L'0');
    }
    if (digits == 0) {
        return false;
    }
    *number = value;
    return true;
}

// "connector name.data type name" of one side.
std::string SideName(const CSystemRecord& record, int index)
{
    return record.Name() + "." + record.DataTypeName(index);
}

bool HasSide(const CSystemRecord& record, int index) { return !record.empty() && index >= 0; }

// The connector class identifier of a system record: its first identifier
// text, or the second when the first is empty. Parsed as an identifier only
// (never looked up as a program name).
bool ClassIdOf(const CSystemRecord& record, GUID* id)
{
    std::string text = record.FirstId();
    if (text.empty()) {
        text = record.SecondId();
    }
    if (text.empty()) {
        return false;
    }
    std::wstring wide = Utf8ToWide(text);
    return Succeeded(::IIDFromString(&wide[0], id));
}

// The file name of path without directory and extension.
std::wstring FileStem(const std::wstring& path)
{
    const size_t slash = path.find_last_of(L"\\/");
    std::wstring name = slash == std::wstring::npos ? path : path.substr(slash + 1);
    const size_t dot = name.find_last_of(L'.');
    if (dot != std::wstring::npos) {
        name.resize(dot);
    }
    return name;
}

// What decides the bytes of a translated history file besides the old file:
// both sides' connectors (class ids), data types (id and sub type) and names,
// and the side order.
std::string TranslationKey(const CSystemRecord& systemA, int indexA, const CSystemRecord& systemX, int indexX,
                           bool reversed)
{
    std::string key = reversed ? "R" : "F";
    for (const auto& side : {std::make_pair(&systemA, indexA), std::make_pair(&systemX, indexX)}) {
        const CSystemRecord& record = *side.first;
        key += '|';
        if (!HasSide(record, side.second)) continue;
        key += record.FirstId() + "|" + record.SecondId() + "|" + SideName(record, side.second) + "|" +
               std::to_string(record.DataTypeId(side.second)) + "|" + std::to_string(record.SubType(side.second));
    }
    return key;
}

// One side's handler run: the history order of the handler contract ends a
// run whose Initialize failed with Uninitialize as well.
struct HandlerSide {
    CHandlerRun run{CHandlerRun::AfterFailedInitialize::Uninitialize};
    GUID classId{};
};

// The handler's new id for oldId, null when there is none (the handler
// failed, or left the id as it is). A handler that answers "not implemented"
// clears ask: it is not asked again.
char* TranslateId(IConnectorUpgradeHandler* handler, const char* oldId, bool& ask)
{
    if (!ask) {
        return nullptr;
    }
    char* newId = nullptr;
    const HRESULT result = handler->TranslateHistoryId(oldId, &newId);
    if (result == CU_HR_E_NOTIMPL) {
        ask = false;
    }
    return Succeeded(result) ? newId : nullptr;
}

// A history file open in the translator: closed without saving on every path
// that does not close it otherwise.
class OpenHistoryFile {
public:
    explicit OpenHistoryFile(IHistoryTranslator* translator) : translator_(translator) {}
    ~OpenHistoryFile()
    {
        if (translator_ != nullptr) {
            // Closed on the way out: what it answers changes nothing.
            IgnoreResult(translator_->Close(FALSE));
        }
    }
    OpenHistoryFile(const OpenHistoryFile&) = delete;
    OpenHistoryFile& operator=(const OpenHistoryFile&) = delete;
    // The file was closed by whoever took it over.
    void Dismiss() { translator_ = nullptr; }

private:
    IHistoryTranslator* translator_;
};

} // namespace

CHistoryUpgrade::CHistoryUpgrade(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                                 const wchar_t* newProfile, const IConnectorsVersionMap* map, const GUID& productId,
                                 uint16_t languageId)
    : productId_(productId),
      languageId_(languageId),
      oldDir_(oldDir != nullptr ? oldDir : L""),
      oldProfile_(oldProfile != nullptr ? oldProfile : L""),
      newDir_(newDir != nullptr ? newDir : L""),
      newProfile_(newProfile != nullptr ? newProfile : L""),
      frame_(oldDir, oldProfile, newDir, newProfile, map)
{
    oldProfileDir_ = oldDir_ + L"\\" + oldProfile_;
    newProfileDir_ = newDir_ + L"\\" + newProfile_;
    oldTablesPath_ = WideToUtf8(ConfigurationDirectory(oldDir_.c_str(), oldProfile_.c_str()) + L"\\" + kTableFileName);
    newTablesPath_ = WideToUtf8(ConfigurationDirectory(newDir_.c_str(), newProfile_.c_str()) + L"\\" + kTableFileName);
    LoadTranslator();
}

CHistoryUpgrade::~CHistoryUpgrade()
{
    // The translator is the library's object: it goes before the library.
    if (translator_ != nullptr) {
        translator_->Release();
    }
    translator_ = nullptr;
}

void CHistoryUpgrade::LoadTranslator()
{
    wchar_t productPath[kProductPathCapacity] = {};
    if (Failed(GetProductPath(&productId_, productPath, kProductPathCapacity))) {
        return;
    }
    std::wstring path = productPath;
    if (!path.empty() && path.back() != L'\\') {
        path += L'\\';
    }
    path += kHistoryLibraryName;
    library_.reset(::LoadLibraryExW(path.c_str(), nullptr, LOAD_WITH_ALTERED_SEARCH_PATH));
    if (!library_) {
        TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(path).c_str(), ResultFromWin32(static_cast<long>(::GetLastError())));
        return;
    }
    auto create = reinterpret_cast<CreateHistoryTranslatorFunction>(
        reinterpret_cast<void (*)()>(::GetProcAddress(library_.get(), kCreateHistoryTranslatorExport)));
    if (create == nullptr) {
        TkSSLog_Error_S(kUnit, __LINE__, kCreateHistoryTranslatorExport, CU_HR_E_FAIL);
        return;
    }
    IHistoryTranslator* translator = nullptr;
    const HRESULT created = create(&translator);
    if (Failed(created) || translator == nullptr) {
        TkSSLog_Error_S(kUnit, __LINE__, kCreateHistoryTranslatorExport, Failed(created) ? created : CU_HR_E_FAIL);
        return;
    }
    translator_ = translator;
}

HRESULT CHistoryUpgrade::Upgrade()
{
    try {
        CTableFileSession oldTable;
        CTableFileSession newTable;
        const HRESULT opened = OpenTableFilesForReading(kUnit, oldTablesPath_, oldTable, newTablesPath_, newTable);
        if (Failed(opened)) {
            return opened;
        }

        // Without the old file no profile pairs: the stage then carries nothing.

        IgnoreResult(frame_.Open());
        // The new profiles are read at once: the handlers that translate the
        // history may open the profile file, so it is not held while they run.
        frame_.ReadNewRecords();
        const int32_t profiles = frame_.NewProfileCount();
        for (int32_t i = 0; i < profiles; ++i) {
            if (!frame_.Match(i)) {
                continue;
            }
            const ProfileRecordFields& oldProfile = frame_.OldFile().profile;
            if (oldProfile.option10 == 0 || oldProfile.partnerSystemId <= 0) {
                continue;
            }
            ReportProgress(kProgressHistory, 0);
            // A system or data type that is not found leaves its index at -1,
            // which finds no history id below.
            CSystemRecord oldX, oldA;
            int oldIndexX = -1, oldIndexA = -1;
            IgnoreResult(
                ReadSystemRecord(oldTable.table(), oldProfile.partnerSystemId, oldProfile.dataType, &oldX, &oldIndexX));
            IgnoreResult(ReadSystemRecord(oldTable.table(), frame_.OldFile().header.configurationNumber,
                                          oldProfile.dataType, &oldA, &oldIndexA));
            int number = 0;
            if (!FindHistoryId(oldA, oldIndexA, oldX, oldIndexX, &number)) {
                continue;
            }
            const ProfileRecordFields& newProfile = frame_.NewFile().profile;
            // Not found: index -1, which the translation's sides treat as no side.
            CSystemRecord newX, newA;
            int newIndexX = -1, newIndexA = -1;
            IgnoreResult(
                ReadSystemRecord(newTable.table(), newProfile.partnerSystemId, newProfile.dataType, &newX, &newIndexX));
            IgnoreResult(ReadSystemRecord(newTable.table(), frame_.NewFile().header.configurationNumber,
                                          newProfile.dataType, &newA, &newIndexA));
            const bool reversed = newProfile.option7 == 1;
            // Several new profiles may pair with the same old one: a copy and
            // translation that the last one of this file made in full would
            // only write the same bytes again.
            const std::string translation = TranslationKey(newA, newIndexA, newX, newIndexX, reversed);
            const auto done = translated_.find(number);
            if (done != translated_.end() && done->second == translation) {
                continue;
            }
            std::wstring path;
            if (!CopyHistoryFile(number, &path)) {
                if (Failed(writeFailure_)) {
                    return writeFailure_;
                }
                continue;
            }
            // Only a translation made in full is not made again: a side that
            // failed may work for the next profile.
            translatedInFull_ = false;
            TranslateHistory(newA, newIndexA, newX, newIndexX, path, reversed);
            if (Failed(writeFailure_)) {
                return writeFailure_;
            }
            if (translatedInFull_) {
                translated_[number] = translation;
            } else {
                translated_.erase(number);
            }
        }
        return CU_S_OK;
    } catch (const std::bad_alloc&) {
        return TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
}

const std::vector<std::wstring>& CHistoryUpgrade::SynchronizationLines()
{
    if (linesRead_) {
        return lines_;
    }
    linesRead_ = true;
    const std::wstring file = oldProfileDir_ + L"\\" + kLinkFileName;
    // The old configuration is not read through a link.
    if (IsOldEntryLinkChecked(ParentPath(oldProfileDir_), file)) {
        return lines_;
    }
    std::vector<wchar_t> buffer;
    DWORD got = 0;
    for (DWORD size = kSectionFirstSize;; size *= 2) {
        buffer.assign(size, L'\0');
        got = ::GetPrivateProfileSectionW(kSynchronizationSection, buffer.data(), size, file.c_str());
        // A section that does not fit answers size - 2.
        if (got + 2 < size) {
            break;
        }
        if (size >= kSectionLastSize) {
            TkSSLog_Error_S(kUnit, __LINE__, "Section Synchronization cut", static_cast<long>(size));
            break;
        }
    }
    // The section is a run of NUL-terminated lines.
    const wchar_t* p = buffer.data();
    const wchar_t* end = buffer.data() + (got < buffer.size() ? got : buffer.size());
    while (p < end && *p != L'\0') {
        const wchar_t* stop = p;
        while (stop < end && *stop != L'\0') {
            ++stop;
        }
        lines_.emplace_back(p, stop);
        p = stop + 1;
    }
    return lines_;
}

bool CHistoryUpgrade::FindHistoryId(const CSystemRecord& systemA, int indexA, const CSystemRecord& systemX,
                                    int indexX, int* number)
{
    if (!HasSide(systemA, indexA) || !HasSide(systemX, indexX) || number == nullptr) {
        return false;
    }
    const std::wstring sideA = Utf8ToWide(SideName(systemA, indexA));
    const std::wstring sideX = Utf8ToWide(SideName(systemX, indexX));
    if (sideA.size() <= 1 || sideX.size() <= 1) {
        return false;
    }
    for (const std::wstring& line : SynchronizationLines()) {
        if (line.find(sideA) != std::wstring::npos && line.find(sideX) != std::wstring::npos) {
            // The first line naming both sides decides, also when it carries no number.
            return LeadingNumber(line, number);
        }
    }
    return false;
}

bool CHistoryUpgrade::CopyHistoryFile(int number, std::wstring* path)
{
    if (path == nullptr || number < 0) {
        return false;
    }
    const std::wstring name = std::to_wstring(number);
    const std::wstring source = oldProfileDir_ + L"\\" + name + kOldHistoryExtension;
    const std::wstring target = newProfileDir_ + L"\\" + name + kNewHistoryExtension;
    if (::GetFileAttributesW(source.c_str()) == INVALID_FILE_ATTRIBUTES) {
        TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(source).c_str(),
                        ResultFromWin32(static_cast<long>(::GetLastError())));
        return false;
    }
    if (IsOldEntryLinkChecked(ParentPath(oldProfileDir_), source)) {
        return false;
    }
    // The new profile directory may not exist yet in a configuration built empty.
    ::CreateDirectoryW(newProfileDir_.c_str(), nullptr);
    if (!CopyFileWritable(source, target)) {
        writeFailure_ = TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(target).c_str(),
                                        ResultFromWin32(static_cast<long>(::GetLastError())));
        return false;
    }
    *path = target;
    return true;
}

void CHistoryUpgrade::TranslateHistory(const CSystemRecord& systemA, int indexA, const CSystemRecord& systemX,
                                       int indexX, const std::wstring& path, bool reversed)
{
    if (translator_ == nullptr || !HasSide(systemA, indexA) || !HasSide(systemX, indexX) || path.empty()) {
        return;
    }
    const HRESULT opened = OpenHistory(path);
    if (opened != CU_S_OK) {
        TkSSLog_Error_S(kUnit, __LINE__, WideToUtf8(path).c_str(), opened);
        return;
    }
    OpenHistoryFile open(translator_);

    HandlerSide sideA;
    HandlerSide sideX;
    if (!ClassIdOf(systemA, &sideA.classId) || !ClassIdOf(systemX, &sideX.classId)) {
        return;
    }
    GetHandler(sideA.classId, sideA.run.put());
    GetHandler(sideX.classId, sideX.run.put());
    if (sideA.run.handler() == nullptr || sideX.run.handler() == nullptr) {
        return;
    }
    const struct {
        HandlerSide* side;
        const CSystemRecord* record;
        int index;
    } sides[] = {{&sideA, &systemA, indexA}, {&sideX, &systemX, indexX}};
    for (const auto& s : sides) {
        const HRESULT initialized = InitializeHandler(s.side->classId, s.side->run, s.record->DataTypeId(s.index),
                                                      s.record->SubType(s.index));
        if (Failed(initialized)) {
            // That side stays untranslated.
            TkSSLog_Error_S(kUnit, __LINE__, s.record->Name().c_str(), initialized);
            s.side->run.End();
        }
    }
    IConnectorUpgradeHandler* handlerA = sideA.run.handler();
    IConnectorUpgradeHandler* handlerX = sideX.run.handler();
    if (reversed) {
        std::swap(handlerA, handlerX);
    }
    open.Dismiss();
    const bool bothSides = handlerA != nullptr && handlerX != nullptr;
    const HRESULT translated = TranslateHistoryItems(handlerA, handlerX);
    if (Succeeded(translated)) {
        WriteUpgradeEntry(systemA, indexA, systemX, indexX, path, reversed);
        translatedInFull_ = bothSides;
    }
}

void CHistoryUpgrade::WriteUpgradeEntry(const CSystemRecord& systemA, int indexA, const CSystemRecord& systemX,
                                        int indexX, const std::wstring& path, bool reversed)
{
    const CSystemRecord* first = &systemA;
    const CSystemRecord* second = &systemX;
    int firstIndex = indexA;
    int secondIndex = indexX;
    if (reversed) {
        std::swap(first, second);
        std::swap(firstIndex, secondIndex);
    }
    const std::string key = SideName(*first, firstIndex) + "-" + SideName(*second, secondIndex);
    const std::string value = WideToUtf8(FileStem(path));
    const std::string file = WideToUtf8(newProfileDir_ + L"\\" + kUpgradeListName);
    if (!WriteIniStringUtf8(kUpgradeSection, key.c_str(), value.c_str(), file.c_str())) {
        writeFailure_ =
            TkSSLog_Error_S(kUnit, __LINE__, file.c_str(), ResultFromWin32(static_cast<long>(::GetLastError())));
    }
}

HRESULT CHistoryUpgrade::InitializeHandler(const GUID& classId, CHandlerRun& run, int16_t dataTypeId,
                                           int16_t subType)
{
    const HRESULT described = run.Describe(
        oldDir_.c_str(), oldProfile_.c_str(), newDir_.c_str(), newProfile_.c_str(), &classId, &classId,
        static_cast<uint32_t>(static_cast<int32_t>(dataTypeId)), static_cast<uint32_t>(static_cast<int32_t>(subType)),
        languageId_);
    return Failed(described) ? described : run.Initialize();
}

HRESULT CHistoryUpgrade::OpenHistory(const std::wstring& path)
{
    return translator_ != nullptr ? translator_->Open(path.c_str()) : CU_HR_E_FAIL;
}

HRESULT CHistoryUpgrade::TranslateHistoryItems(IConnectorUpgradeHandler* handlerA, IConnectorUpgradeHandler* handlerB)
{
    if (translator_ == nullptr) {
        return CU_HR_E_FAIL;
    }
    uint32_t count = 0;
    if (Failed(translator_->GetCount(&count)) || count == 0) {
        // The translation fails either way; the close's own result changes nothing.
        IgnoreResult(translator_->Close(FALSE));
        return CU_HR_E_FAIL;
    }
    // A side without a handler has nothing to ask; a handler that answers
    // "not implemented" is not asked again.
    bool askA = handlerA != nullptr;
    bool askB = handlerB != nullptr;
    for (uint32_t index = 0; index < count && (askA || askB); ++index) {
        const char* idA = nullptr;
        const char* idB = nullptr;
        if (Failed(translator_->GetItem(index, &idA, &idB))) {
            continue;
        }
        char* newA = TranslateId(handlerA, idA, askA);
        char* newB = TranslateId(handlerB, idB, askB);
        // A handler may answer success and leave an id as it is (no new id).
        if (newA != nullptr || newB != nullptr) {
            const HRESULT set = translator_->SetItem(index, newA, newB);
            if (Failed(set)) {
                TkSSLog_Error_SL(kUnit, __LINE__, "History item not stored", static_cast<long>(index), set);
            }
        }
    }
    const HRESULT closed = translator_->Close(TRUE);
    if (Failed(closed)) {
        // The file keeps its old ids; it is not listed as translated.
        return TkSSLog_Error(kUnit, __LINE__, 0, closed);
    }
    return CU_S_OK;
}

HRESULT CHistoryUpgrade::GetHandler(const GUID& classId, IConnectorUpgradeHandler** handler)
{
    if (handler == nullptr) {
        return CU_HR_E_INVALIDARG;
    }
    *handler = nullptr;
    return CConnectorHandlerFactory::GetConnectorUpgradeHandler(&classId, handler);
}

} // namespace cu
