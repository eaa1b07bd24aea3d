// The connector user areas of the old configuration, read once for a stage.
//
// A stage runs a handler per profile side, and each run opens the user area of
// its source connector read-only: the same file, checked and read again for
// every run, while nothing writes the old configuration. While an object of
// this class is current, every read-only open of a user area is served from
// the values read by its first open: each run gets a storage of its own
// holding those values (so that what one run does to its storage never
// reaches the next), and a user area that is not there is answered as missing
// without looking again. Opens that fail otherwise are not kept: the next one
// tries the file afresh.
//
//     OldUserAreaShare share;   // current until it goes
//     ... handler runs ...
#pragma once

#include "configurationupgrade/storage/StorageInterfaces.h"

#include <map>
#include <string>

namespace cu {

class CUserDataStorage2;

class OldUserAreaShare {
public:
    // Becomes the current share (the one before it comes back when it goes).
    OldUserAreaShare();
    ~OldUserAreaShare();
    OldUserAreaShare(const OldUserAreaShare&) = delete;
    OldUserAreaShare& operator=(const OldUserAreaShare&) = delete;

    // The current share, or null.
    static OldUserAreaShare* Current();

    // A read-only storage of the user area file (UTF-8, as
    // CStorageFactory::UserAreaPath gives it) with one reference, as
    // CStorageFactory::CreateUserDataStorage would load it; CU_STG_E_FILENOTFOUND
    // when the file is not there. The old configuration is not read through a
    // link: a user area that is one (below base, the configuration's
    // directory) counts as missing, and is named in the log and the warnings
    // once, when it is first asked for.
    [[nodiscard]] HRESULT Open(const std::wstring& base, const std::string& file, IUserDataStorage2** out);

    // The user area file is there (and is no directory).
    static bool UserAreaExists(const std::string& file);

private:
    // The loaded user areas by file (null: the file is not there); each holds
    // one reference.
    std::map<std::string, CUserDataStorage2*> areas_;
    OldUserAreaShare* previous_;
};

} // namespace cu
