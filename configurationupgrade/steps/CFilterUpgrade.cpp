#include "configurationupgrade/steps/CFilterUpgrade.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/steps/CCVUserFilterObj.h"
#include "configurationupgrade/steps/CTableFileSession.h"
#include "configurationupgrade/steps/UserFilterFormat.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <new>
#include <vector>

namespace cu {

namespace {

constexpr const char* kUnit = "CFilterUpgrade";
constexpr wchar_t kFilterCopyName[] = L"Filters.CV";
// Filters of this kind are the ones a profile applies.
constexpr int32_t kProfileFilterKind = 0;

// The name between the brackets of a field reference "[name]".
bool FieldReferenceName(const std::string& text, std::string& name)
{
    if (text.size() < 2 || text.front() != '[' || text.back() != ']') {
        return false;
    }
    name = text.substr(1, text.size() - 2);
    return true;
}

} // namespace

CFilterUpgrade::CFilterUpgrade(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                               const wchar_t* newProfile, const IConnectorsVersionMap* map, uint16_t languageId)
    : CFilterUpgrade(oldDir, oldProfile, newDir, newProfile, map, languageId, disk_)
{
}

CFilterUpgrade::CFilterUpgrade(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                               const wchar_t* newProfile, const IConnectorsVersionMap* map, uint16_t languageId,
                               IUserFilterFileAccess& files)
    : frame_(oldDir, oldProfile, newDir, newProfile, map), files_(files)
{
    const std::wstring oldConfig = ConfigurationDirectory(oldDir, oldProfile);
    const std::wstring newConfig = ConfigurationDirectory(newDir, newProfile);
    // The copy's path is used even when the copy failed (no old filter file):
    // it then names a missing file, and the old file is never opened itself.
    if (filterCopy_.Create()) {
        std::wstring copy;
        IgnoreResult(filterCopy_.CopyInto(oldConfig + L"\\" + kFilterFileName, kFilterCopyName, &copy));
        oldFilterPath_ = WideToUtf8(copy);
    }
    newFilterPath_ = WideToUtf8(newConfig + L"\\" + kFilterFileName);
    oldTablesPath_ = WideToUtf8(oldConfig + L"\\" + kTableFileName);
    newTablesPath_ = WideToUtf8(newConfig + L"\\" + kTableFileName);
    languageLibrary_ = CFilterLanguageResources::LibraryPath(languageId);
}

// The members remove the filter file copy and the profile file copy.
CFilterUpgrade::~CFilterUpgrade() = default;

HRESULT CFilterUpgrade::Upgrade()
{
    HRESULT hr = CU_S_OK;
    try {
        hr = UpgradeEveryProfile();
    } catch (const std::bad_alloc&) {
        hr = TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    // The new filter file stores its records' directory (and its header,
    // which points at it) when it is closed: that close is the step's last
    // write, and the records and the profiles that name them depend on it.
    const long closed = files_.Close(newFilterPath_);
    if (Succeeded(hr) && closed != 0) {
        hr = TkSSLog_Error_S(kUnit, __LINE__, newFilterPath_.c_str(), CU_STG_E_WRITEFAULT);
    }
    // Only the copy of the old filter file is left, which goes with its
    // temporary directory: its close stores nothing that is carried.
    IgnoreResult(files_.CloseAll());
    return hr;
}

HRESULT CFilterUpgrade::UpgradeEveryProfile()
{
    // Without the library the host's own resources supply the texts.
    resources_.Load(languageLibrary_);

    CTableFileSession oldTable;
    CTableFileSession newTable;
    const HRESULT opened = OpenTableFilesForReading(kUnit, oldTablesPath_, oldTable, newTablesPath_, newTable);
    if (Failed(opened)) {
        return opened;
    }

    // Without the old file no profile pairs: the stage then carries nothing.

    IgnoreResult(frame_.Open());
    // The step runs nothing that opens the new profile file meanwhile.
    frame_.HoldNewFile();
    CCVXProfile& oldFile = frame_.OldFile();
    CCVXProfile& newFile = frame_.NewFile();
    const int32_t profiles = frame_.NewProfileCount();
    for (int32_t i = 0; i < profiles; ++i) {
        if (!frame_.Match(i)) {
            continue;
        }
        ReportProgress(kProgressFilters, 0);
        CSystemRecord oldPartner;
        CSystemRecord newPartner;
        int oldIndex = -1;
        int newIndex = -1;
        if (Failed(ReadSystemRecord(oldTable.table(), oldFile.profile.partnerSystemId, oldFile.profile.dataType,
                                    &oldPartner, &oldIndex)) ||
            Failed(ReadSystemRecord(newTable.table(), newFile.profile.partnerSystemId, newFile.profile.dataType,
                                    &newPartner, &newIndex))) {
            continue;
        }
        long newFilter = -1;
        const HRESULT copied = UpgradeProfileFilters(oldTable.table(), oldPartner, oldIndex, newTable.table(),
                                                     newPartner, newIndex, oldFile.profile.slots[0].code, &newFilter);
        if (Failed(copied)) {
            return copied;
        }
        if (newFilter >= 0) {
            const int32_t id = ProfileStageFrame::kFirstProfileId + i;
            newFile.profile.slots[0].code = static_cast<int16_t>(newFilter);
            const long saved = newFile.SaveProfile(id);
            if (saved != 0) {
                // The profile would not name its copied filter.
                TkSSLog_Error_SL(kUnit, __LINE__, "Profile not saved", id, saved);
                return CU_STG_E_WRITEFAULT;
            }
        }
    }
    return CU_S_OK;
}

HRESULT CFilterUpgrade::UpgradeProfileFilters(TableFile& oldTable, const CSystemRecord& oldPartner, int oldIndex,
                                              TableFile& newTable, const CSystemRecord& newPartner, int newIndex,
                                              long oldFilter, long* newFilter)
{
    if (oldIndex < 0 || newIndex < 0) {
        return CU_S_OK;
    }
    const int16_t oldDataType = oldPartner.DataTypeId(oldIndex);
    const int16_t newDataType = newPartner.DataTypeId(newIndex);
    const int16_t oldValue = oldPartner.DataTypeValue(oldIndex);
    const int16_t newValue = newPartner.DataTypeValue(newIndex);

    // Filters are copied once per pair of tables: another profile with the
    // same partners finds the new number of its filter among those copied.
    const CopyKey key(oldPartner.TableId(), oldValue, oldDataType, newPartner.TableId(), newValue, newDataType);
    const auto known = copied_.find(key);
    if (known != copied_.end()) {
        const auto copy = known->second.find(oldFilter);
        if (copy != known->second.end() && newFilter != nullptr) {
            *newFilter = copy->second;
        }
        return CU_S_OK;
    }
    std::map<long, long>& copies = copied_[key];

    // SetPath fails only when memory runs out: the path then stays empty and no filter is found.
    CCVUserFilterObj oldObject(&files_, &resources_);
    IgnoreResult(oldObject.SetPath(oldFilterPath_));
    // The old file's filters are enumerated once for every table asked for.
    if (!oldHeadings_) {
        oldHeadings_.emplace();
        oldObject.EnumerateAllFilters(*oldHeadings_);
    }
    std::vector<long> numbers;
    for (const CCVUserFilterObj::Heading& heading : *oldHeadings_) {
        if (heading.tableId == oldPartner.TableId() && heading.dataTypeValue == oldValue &&
            heading.filterKind == kProfileFilterKind) {
            numbers.push_back(heading.recordNumber);
        }
    }
    if (numbers.empty()) {
        return CU_S_OK;
    }
    CFieldList oldList;
    CFieldList newList;
    int oldListIndex = -1;
    int newListIndex = -1;
    if (!FindFieldList(oldTable, oldPartner.TableId(), oldDataType, oldList, &oldListIndex) ||
        !FindFieldList(newTable, newPartner.TableId(), newDataType, newList, &newListIndex)) {
        return CU_S_OK;
    }

    for (const long number : numbers) {
        if (!oldObject.LoadFilter(number, oldFilterPath_)) {
            continue;
        }
        // Field names are compared with the UTF-8 names of the table file, and
        // the new record holds UTF-8 texts: every text of the old filter is
        // converted first (the name, field, operator and value texts).
        if (!oldObject.ConvertTextsToUtf8()) {
            TkSSLog_Error_SL(kUnit, __LINE__, "Filter texts not converted", number, kUserFilterBadRecord);
            continue;
        }
        CCVUserFilterObj newObject(&files_, &resources_);
        IgnoreResult(newObject.SetPath(newFilterPath_));
        newObject.ClearItems();
        if (!CopyFilter(oldObject, oldList, newList, newObject)) {
            continue;
        }
        newObject.SetItemKind(oldObject.ItemKind());
        newObject.SetUtf8(true);
        if (!newObject.WriteFilter(newPartner.TableId(), newValue, static_cast<int16_t>(newListIndex), newList.Bytes(),
                                   oldObject.Name(), kProfileFilterKind)) {
            // A filter that does not fit its record is skipped; a new filter
            // file that cannot be written fails the step.
            if (newObject.FileWriteFailed()) {
                return TkSSLog_Error_S(kUnit, __LINE__, newFilterPath_.c_str(), CU_STG_E_WRITEFAULT);
            }
            continue;
        }
        copies[number] = newObject.RecordNumber();
        if (number == oldFilter && newFilter != nullptr) {
            *newFilter = newObject.RecordNumber();
        }
    }
    return CU_S_OK;
}

const FilterTimeZone& CFilterUpgrade::LocalZone()
{
    // The zone of the step's start: the carried conditions are made together.
    if (!localZone_) {
        localZone_ = CUserFilterTuple::LocalTimeZone();
    }
    return *localZone_;
}

bool CFilterUpgrade::CopyTuple(const CUserFilterTuple& tuple, const CFieldList& oldList, const CFieldList& newList,
                               CUserFilterTuple& out)
{
    std::string name;
    int field = -1;
    if (!FieldReferenceName(tuple.Field().Text(), name) || !MapFilterField(name, oldList, newList, &field)) {
        return false;
    }
    const std::string reference = "[" + newList.FieldName(field) + "]";
    if (reference.size() > kFilterFieldTextMax) {
        // Cut to its bound it would no longer name the field.
        TkSSLog_Error_S(kUnit, __LINE__, reference.c_str(), kUserFilterBadRecord);
        return false;
    }
    // The carried condition is a new tuple: the local time zone and the flag
    // of a new tuple, with the old kinds and texts.
    CUserFilterTuple carried;
    if (!carried.Build(tuple.Field().Kind(), reference, tuple.Operator().Kind(), tuple.Operator().Text(),
                       tuple.Value().Kind(), tuple.Value().Text(), LocalZone())) {
        return false;
    }
    carried.SetFieldId(newList.FieldId(field));
    out = carried;
    return true;
}

// Fills newFilter with the conditions of oldFilter that map to new fields,
// keeping groups (item kind 2) as groups; a group left without conditions is
// dropped. True when at least one condition was carried.
bool CFilterUpgrade::CopyFilter(CCVUserFilterObj& oldFilter, const CFieldList& oldList, const CFieldList& newList,
                                CCVUserFilterObj& newFilter)
{
    bool changed = false;
    if (oldFilter.ItemKind() == kItemKindGroups) {
        for (const CRecBasedFilterItem& group : oldFilter.Groups()) {
            CRecBasedFilterItem copy;
            copy.SetKind(group.Kind());
            copy.SetText(group.Text());
            for (const CUserFilterTuple& tuple : group.Tuples()) {
                CUserFilterTuple mapped;
                if (CopyTuple(tuple, oldList, newList, mapped)) {
                    copy.Tuples().push_back(mapped);
                }
            }
            if (!copy.Tuples().empty()) {
                newFilter.Groups().push_back(copy);
                changed = true;
            }
        }
        return changed;
    }
    for (const CUserFilterTuple& tuple : oldFilter.Tuples()) {
        CUserFilterTuple mapped;
        if (CopyTuple(tuple, oldList, newList, mapped)) {
            newFilter.Tuples().push_back(mapped);
            changed = true;
        }
    }
    return changed;
}

bool CFilterUpgrade::MapFilterField(const std::string& fieldName, const CFieldList& oldList,
                                    const CFieldList& newList, int* newIndex)
{
    const int old = oldList.FindByName(fieldName);
    if (old < 0) {
        return false;
    }
    const uint32_t id = oldList.FieldId(old);
    const int found = IsUserDefinedFieldId(id) ? newList.FindByLabel(oldList.Label(old), oldList.Group(old), false)
                                               : newList.FindById(id);
    if (found < 0) {
        return false;
    }
    if (newIndex != nullptr) {
        *newIndex = found;
    }
    return true;
}

} // namespace cu
