// The common frame of every stage that pairs profiles: the new profile storage
// file opened in place, the old one through a temporary copy (opening an old
// file of an older version converts it, and the old configuration must stay as
// it is), the old configuration chosen through the version map, and each new
// profile paired with the first old profile of its data type.
#pragma once

#include "configurationupgrade/legacy/CCVXProfile.h"

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace cu {

struct IConnectorsVersionMap;
class OldProfileSet;

// A fresh directory of the library's own form in the temporary path
// (support/OwnedTemporaryDirectory.h); false when none could be made. Once the directory is made, out names it
// without a further allocation, so that its owner always learns of it.
bool MakeTemporaryDirectory(std::wstring& out);
// Removes a directory that MakeTemporaryDirectory made, with everything in it
// (a link inside is removed as a link, never followed). It allocates nothing,
// so that the directory goes on every path out, out of memory too.
void RemoveTemporaryDirectory(const std::wstring& directory) noexcept;

// Points object at {dir}\{profile}.CFG\cvsync.psf or, with copy, at a copy of
// it in a fresh temporary directory (its name stored in *tempDirectory when
// given; a copy needs it). Answers false when the copy was asked for and could not be made: the
// object is then left without a path, and the file is never used in place.
bool OpenProfileFile(const wchar_t* dir, const wchar_t* profile, CCVXProfile& object, bool copy,
                     std::wstring* tempDirectory);

// Chooses the configuration of the old file: the first old version of the
// version map's record for the new header's connector (exact name and
// configuration number), when its system id is not 0.
bool SelectOldConfiguration(CCVXProfile& newObject, CCVXProfile& oldObject, const IConnectorsVersionMap* map);

// One stage's pair of profile files. The old file and its profiles come from
// the upgrade's OldProfileSet (a set of the frame's own when none is current),
// so that the old file is copied, and its profiles loaded, once per upgrade.
// Only a stage that works on file maps loads them (withFileMaps); the others
// load the records alone, and a new profile loaded so is saved without
// rewriting its map.
class ProfileStageFrame {
public:
    ProfileStageFrame(const wchar_t* oldDir, const wchar_t* oldProfile, const wchar_t* newDir,
                      const wchar_t* newProfile, const IConnectorsVersionMap* map, bool withFileMaps = false);
    ~ProfileStageFrame();
    ProfileStageFrame(const ProfileStageFrame&) = delete;
    ProfileStageFrame& operator=(const ProfileStageFrame&) = delete;

    // Opens both files and reads both headers (the old configuration chosen
    // between the two reads). False when the old file could not be copied:
    // then no profile pairs.
    [[nodiscard]] bool Open();

    // Keeps the new file open (and its lock held) until the frame goes: for a
    // stage that runs no other code (handlers, the engine) that might open it
    // while the stage works. With rewrite the stage works on a copy of the
    // file, which takes the file's place when the new file is let go
    // (NewFile().ReleaseFile()), for a stage that writes much of it.
    void HoldNewFile(bool rewrite = false);

    // Reads the record of every new profile once, the new file held for the
    // reads alone, so that Match takes them from memory instead of opening the
    // file for each: for a stage that runs handlers between its profiles (they
    // may open the file, so it cannot stay held) and writes no profile record.
    // The handlers of such a stage work on connector storages and history
    // files, never on the profile records that pairing reads.
    void ReadNewRecords();

    // Profiles of the new configuration (0 when its header could not be read).
    int32_t NewProfileCount() const;
    // Pairs new profile index i (id 110 + i) with the first old profile of its
    // data type (a new profile whose record does not load, or an old one, pairs
    // with nothing); the old profiles are indexed by data type once per
    // upgrade, so that pairing costs one pass over them.
    bool Match(int32_t index);

    CCVXProfile& NewFile() { return new_; }
    CCVXProfile& OldFile() { return old_; }

    static constexpr int32_t kFirstProfileId = 110;

private:
    std::wstring oldDir_, oldProfile_, newDir_, newProfile_;
    const IConnectorsVersionMap* map_;
    bool withFileMaps_;
    // Before the two files, so that a set of the frame's own (and its copy of
    // the old file) goes after them: the old file held open by old_ would
    // keep the copy's directory from being removed.
    std::unique_ptr<OldProfileSet> ownSet_;
    CCVXProfile new_;
    CCVXProfile old_;
    OldProfileSet* set_ = nullptr;
    bool opened_ = false;
    bool newHeaderRead_ = false;
    bool oldHeaderRead_ = false;
    // The new profiles' records when read at once (ReadNewRecords), by
    // profile index; false for one that could not be read.
    bool newRecordsRead_ = false;
    std::vector<std::pair<bool, ProfileRecordFields>> newRecords_;
    // The old profile index loaded with its file map, -1 when none.
    int32_t oldLoaded_ = -1;
};

} // namespace cu
