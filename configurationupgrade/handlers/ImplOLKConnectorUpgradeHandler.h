// Upgrade handler of the MS Outlook connector. The old connector kept three
// options per data type in an INI-style file of its own in the old
// configuration directory, and named Outlook folders by text keys
// "store;entry". The new one keeps the options in its settings storage
// ("Section_T_0") and identifies folders by a number, listing the Outlook
// folders of each data type in the stream "FoldersSection_T_0" of its
// settings storage's compound file (OlkFolderList.h).
//
// Every converted folder key appends one record to its data type's list. The
// list is read once, at the first converted key, kept while the handler
// converts more, and written back once: at Uninitialize, or before another
// Outlook handler reads a folder list, so that the stream holds every record
// of every handler and call in the order the keys were converted.
#pragma once

#include "configurationupgrade/handlers/CConnectorUpgradeHandlerBase.h"
#include "configurationupgrade/handlers/OlkFolderList.h"

#include <memory>
#include <string>

namespace cu {

class ImplOLKConnectorUpgradeHandler : public CConnectorUpgradeHandlerBase {
public:
    // The built-in creator: a new handler in *out (null when memory ran out).
    [[nodiscard]] static HRESULT Create(IConnectorUpgradeHandler** out);

    // Writes the folder list it holds, then releases the storages.
    [[nodiscard]] HRESULT Uninitialize() override;
    // Copies "UserProfile", "UserProfileUniqueId" and (appointments only)
    // "RemoveAlarmForPastAppt" of the data type's section of the old options
    // file into "Section_T_0" of the new storage. 0 whatever was found.
    [[nodiscard]] HRESULT UpgradeSettings() override;
    // A key with ";" gives the folder identifier hash of its entry part as
    // the new folder number, is recorded in the folder list and answers
    // CU_S_USE_REPLACEMENT_FOLDER; any other key answers 0. Either way replacement gets the
    // folder's name (ANSI code page to UTF-8), number, value and flag.
    // CU_E_INVALID_ARGUMENT without folder or replacement.
    [[nodiscard]] HRESULT UpgradeFolder(IFolder* folder, const char* folderKey, IFolderDataStorageMap* sourceFolders,
                                        IFolder* replacement, IFolderDataStorageMap* targetFolders) override;

    ImplOLKConnectorUpgradeHandler() = default;
    ~ImplOLKConnectorUpgradeHandler() override;

private:
    // What a converted key leaves in the folder list.
    struct ConvertedFolder {
        uint32_t folderId;
        std::string entryId;
        std::string storePart;  // the key's text before the ";", without its last character
        const std::string* name;  // null: the folder had no name
        uint32_t folderType;
    };

    // Appends the folder to the list of the handler's data type, loading the
    // list first when the handler does not hold it yet.
    void RecordFolder(const ConvertedFolder& converted);
    // Writes the held list back and lets it go.
    void WriteFolderList();

    std::unique_ptr<OlkFolderList> folders_;
    // The list could not be read (damaged stream): keys are still converted,
    // but no longer recorded.
    bool foldersUnavailable_ = false;

    // The handler that holds a list not yet written back, if any (one thread
    // runs the whole upgrade).
    static ImplOLKConnectorUpgradeHandler* listHolder_;
};

} // namespace cu
