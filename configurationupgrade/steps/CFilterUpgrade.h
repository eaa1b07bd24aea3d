// The filter step: copies the user filters of the old partner tables from the
// old filter file (FILTERS.CV) into the new one. Each condition's field
// reference is rewritten to the matching field of the new partner's field
// list (conditions without one are dropped), every text is converted to UTF-8
// (record version 0x405), and a profile whose old filter was copied is
// re-pointed to the new filter record (slot 0 of the profile record).
//
// The old filter file is read through a copy in a temporary directory
// (reading converts records of older forms and stores them back); the old
// table file is only read; the new filter file is created when missing.
#pragma once

#include "configurationupgrade/steps/ProfileStageFrame.h"
#include "configurationupgrade/steps/CCVUserFilterObj.h"
#include "configurationupgrade/steps/CFilterLanguageResources.h"
#include "configurationupgrade/steps/CHeldUserFilterFileAccess.h"
#include "configurationupgrade/steps/CTemporaryDirectory.h"
#include "configurationupgrade/steps/CUpgradeBase.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/steps/CUserFilterTuple.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

namespace cu {

struct IConnectorsVersionMap;
class CCVUserFilterObj;
class CUserFilterTuple;

class CFilterUpgrade : public CUpgradeBase {
public:
    CFilterUpgrade(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir, const wchar_t* newProfile,
                   const IConnectorsVersionMap* map, uint16_t languageId);
    // The same over another access to the filter files (not owned), held
    // open for the step as the files on disk are.
    CFilterUpgrade(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir, const wchar_t* newProfile,
                   const IConnectorsVersionMap* map, uint16_t languageId, IUserFilterFileAccess& files);
    ~CFilterUpgrade() override;

    // 0, or CU_E_STEP_TABLE_FILE when either table file cannot be opened,
    // CU_STG_E_WRITEFAULT when the new filter file (its records, or its
    // directory at the close) or a re-pointed profile could not be written.
    // The filter files are closed before it answers.
    [[nodiscard]] virtual HRESULT Upgrade();

    // Copies the filters of the old partner table (its system record and the
    // index of the profile's data type in it) into the new filter file for
    // the new partner table. *newFilter receives the new record number of the
    // filter that was record oldFilter of the old file, when it was copied.
    [[nodiscard]] virtual HRESULT UpgradeProfileFilters(TableFile& oldTable, const CSystemRecord& oldPartner,
                                                        int oldIndex, TableFile& newTable,
                                                        const CSystemRecord& newPartner, int newIndex, long oldFilter,
                                                        long* newFilter);

    // The field of newList that corresponds to the field named fieldName in
    // oldList (names compare byte for byte): a user-defined field by its
    // exact label and group, any other by its application field id.
    virtual bool MapFilterField(const std::string& fieldName, const CFieldList& oldList, const CFieldList& newList,
                                int* newIndex);

    // The paths the step works on (UTF-8).
    const std::string& oldFilterPath() const { return oldFilterPath_; }
    const std::string& newFilterPath() const { return newFilterPath_; }
    const std::wstring& languageLibraryPath() const { return languageLibrary_; }

private:
    // One old partner table and data type carried to one new partner table
    // and data type: what it yields does not depend on the profile.
    using CopyKey = std::tuple<int16_t, int16_t, int16_t, int16_t, int16_t, int16_t>;

    // The work of Upgrade, with the filter files left open.
    [[nodiscard]] HRESULT UpgradeEveryProfile();
    bool CopyTuple(const CUserFilterTuple& tuple, const CFieldList& oldList, const CFieldList& newList,
                   CUserFilterTuple& out);
    // The local time zone, taken once for the step's carried conditions.
    const FilterTimeZone& LocalZone();
    bool CopyFilter(CCVUserFilterObj& oldFilter, const CFieldList& oldList, const CFieldList& newList,
                    CCVUserFilterObj& newFilter);

    CTemporaryDirectory filterCopy_;
    std::string oldFilterPath_;
    std::string newFilterPath_;
    std::string oldTablesPath_;
    std::string newTablesPath_;
    std::wstring languageLibrary_;
    ProfileStageFrame frame_;
    CUserFilterDataFileAccess disk_;
    // The filter files stay open for the step (closed before it answers).
    CHeldUserFilterFileAccess files_;
    CFilterLanguageResources resources_;
    // Per copy key: old record number -> new record number of every filter copied.
    std::map<CopyKey, std::map<long, long>> copied_;
    std::optional<FilterTimeZone> localZone_;
    // The headers of the old file's filters, read by the first profile that asks.
    std::optional<std::vector<CCVUserFilterObj::Heading>> oldHeadings_;
};

} // namespace cu
