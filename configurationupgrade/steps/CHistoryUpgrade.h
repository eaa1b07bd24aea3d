// The history step: carries the synchronisation history of each profile pair
// into the new configuration. The old history file of a pair (found through
// the old profile directory's cvlink.ini) is copied into the new profile
// directory with the extension "ush", the record ids in it are translated by
// the connectors' upgrade handlers through the history translator of the
// product's history library (cvtif32.dll), and the translated file is listed
// in the new profile directory's cvlink.upg.
//
// Profile directory: {directory}\{profile} (beside the configuration
// directory {directory}\{profile}.CFG). The old configuration is only read.
#pragma once

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/steps/ProfileStageFrame.h"
#include "configurationupgrade/steps/CUpgradeBase.h"
#include "configurationupgrade/steps/IHistoryTranslator.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace cu {

class CHandlerRun;

struct IConnectorsVersionMap;
struct IConnectorUpgradeHandler;
struct IConnectorUpgradeInfo;

class CHistoryUpgrade : public CUpgradeBase {
public:
    // Loads the history library from the product directory of productId and
    // creates its translator; without either the history files are not
    // translated. languageId goes to the handlers' upgrade information.
    CHistoryUpgrade(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                    const wchar_t* newProfile, const IConnectorsVersionMap* map, const GUID& productId,
                    uint16_t languageId);
    // Gives the translator back and unloads the library.
    ~CHistoryUpgrade() override;

    // 0, or CU_E_STEP_TABLE_FILE when either table file cannot be opened.
    virtual HRESULT Upgrade();

    // The history number of the pair of own table A and partner table X (old
    // system records, with the indexes of the profile's data type): the first
    // line of section "Synchronization" of the old cvlink.ini that names both
    // sides as connector name "." data type name.
    virtual bool FindHistoryId(const CSystemRecord& systemA, int indexA, const CSystemRecord& systemX, int indexX,
                               int* number);
    // Copies old history file {number}.ish to the new profile directory as
    // {number}.ush (overwriting); *path receives the new file's path. False
    // when there is no old file, or the copy could not be written (which
    // ends the step: writeFailure).
    virtual bool CopyHistoryFile(int number, std::wstring* path);
    // Translates the ids of the history file at path through the handlers of
    // both sides (new system records A and X) and lists it in cvlink.upg.
    // reversed: the file's side A is the partner.
    virtual void TranslateHistory(const CSystemRecord& systemA, int indexA, const CSystemRecord& systemX, int indexX,
                                  const std::wstring& path, bool reversed);
    // Writes key "{A name}.{A data type}-{X name}.{X data type}" (A and X
    // exchanged when reversed) = the history file's name without extension
    // in section "Upgrade" of the new cvlink.upg (UTF-16); a failure to
    // write it ends the step (writeFailure).
    virtual void WriteUpgradeEntry(const CSystemRecord& systemA, int indexA, const CSystemRecord& systemX,
                                   int indexX, const std::wstring& path, bool reversed);
    // Describes one side's run (classId as source and target connector) and
    // initializes its handler: the information's or Initialize's failure, or 0.
    virtual HRESULT InitializeHandler(const GUID& classId, CHandlerRun& run, int16_t dataTypeId, int16_t subType);
    // Opens a history file in the translator: its result (E_FAIL without translator).
    virtual HRESULT OpenHistory(const std::wstring& path);
    // Translates the items of the open history file and closes it (saving
    // unless it has no items). Either handler may be null. 0; 0x80004005
    // when the file has no items; the translator's code when saving fails.
    virtual HRESULT TranslateHistoryItems(IConnectorUpgradeHandler* handlerA, IConnectorUpgradeHandler* handlerB);
    // The handler of a connector (handler factory).
    virtual HRESULT GetHandler(const GUID& classId, IConnectorUpgradeHandler** handler);

    bool HasTranslator() const { return translator_ != nullptr; }
    // The first write into the new profile directory that failed (a full
    // volume, say), or 0: the step ends with it rather than report a history
    // that was not carried.
    HRESULT writeFailure() const { return writeFailure_; }
    const std::wstring& oldProfileDirectory() const { return oldProfileDir_; }
    const std::wstring& newProfileDirectory() const { return newProfileDir_; }

private:
    void LoadTranslator();
    // The lines of the old section "Synchronization", read once.
    const std::vector<std::wstring>& SynchronizationLines();

    GUID productId_;
    uint16_t languageId_;
    std::wstring oldDir_, oldProfile_, newDir_, newProfile_;
    std::wstring oldProfileDir_, newProfileDir_;
    std::string oldTablesPath_, newTablesPath_;
    ProfileStageFrame frame_;
    UniqueModule library_;
    // Made by the library; given back (Release) at destruction, before the
    // library is unloaded.
    IHistoryTranslator* translator_ = nullptr;
    bool linesRead_ = false;
    std::vector<std::wstring> lines_;
    // The translation last made in full of each history number
    // (TranslationKey): both sides' handlers translated, the file saved and listed.
    std::map<int, std::string> translated_;
    bool translatedInFull_ = false;
    HRESULT writeFailure_ = CU_S_OK;
};

} // namespace cu
