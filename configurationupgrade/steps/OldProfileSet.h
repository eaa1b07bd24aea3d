// The old profile storage file of one upgrade, shared by its stages: copied
// once into a temporary directory (opening a file of an older version converts
// it, and the old configuration must stay as it is), and its profile records
// loaded once per configuration, with the first profile of every data type.
//
// UpgradeConfiguration holds one for the length of the call; while it lives it
// is the current set, and every stage frame for the same old configuration
// uses it. A frame that finds none (a stage run on its own) makes a set of its
// own. The old file is only read, so what one stage loads is what the next
// would load again. Upgrades run one at a time in a process (their context is
// process-wide), so there is at most one current set.
#pragma once

#include "configurationupgrade/legacy/CCVXProfileRecords.h"

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

namespace cu {

class CCVXProfile;

class OldProfileSet {
public:
    // The set of {oldDir}\{oldProfile}.CFG\cvsync.psf; with makeCurrent it is
    // the current set until it goes.
    OldProfileSet(const wchar_t* oldDir, const wchar_t* oldProfile, bool makeCurrent);
    ~OldProfileSet();
    OldProfileSet(const OldProfileSet&) = delete;
    OldProfileSet& operator=(const OldProfileSet&) = delete;

    // The current set when it is that of this old configuration, else null.
    static OldProfileSet* CurrentFor(const std::wstring& oldDir, const std::wstring& oldProfile);

    // Points object at the copy (made on the first call). False when the copy
    // could not be made: the object is then left without a path.
    bool Open(CCVXProfile& object);

    // Reads object's header (for the configuration number it holds, chosen by
    // the caller) once per configuration number; later calls give the header
    // read first. False when it could not be read.
    bool ReadHeader(CCVXProfile& object);

    // The index of the first old profile of dataType, or -1; the profiles of
    // the configuration last read by ReadHeader are loaded (without file maps)
    // on the first call.
    int32_t FirstOfType(CCVXProfile& object, int16_t dataType);

    // Puts the loaded record of old profile index into object, as its
    // LoadProfile without the file map would.
    void Place(CCVXProfile& object, int32_t index) const;

private:
    struct Configuration {
        bool headerRead = false;
        ProfileHeaderFields header;
        bool indexed = false;
        std::vector<ProfileRecordFields> records;   // by profile index
        std::map<int16_t, int32_t> firstOfType;
    };

    std::wstring oldDir_, oldProfile_;
    bool current_ = false;
    bool copied_ = false;
    bool copyFailed_ = false;
    std::wstring tempDirectory_;
    std::string copyPath_;
    std::map<int16_t, Configuration> configurations_;   // by configuration number asked for
    Configuration* last_ = nullptr;
};

} // namespace cu
