/*
 * Caches what the stages read from the old profile file. Open points each caller's object at the
 * one temporary copy, ReadHeader keeps a header per configuration number, and FirstOfType walks
 * the profiles of that configuration once and indexes them by data type. ReadHeader must come
 * first, as it sets last_, which FirstOfType and Place work on.
 */
#include "configurationupgrade/steps/OldProfileSet.h"

#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/steps/ProfileStageFrame.h"
#include "configurationupgrade/support/TextConversion.h"

namespace cu {

namespace {

OldProfileSet* g_current = nullptr;

} // namespace

OldProfileSet::OldProfileSet(const wchar_t* oldDir, const wchar_t* oldProfile, bool makeCurrent)
    : oldDir_(oldDir != nullptr ? oldDir : L""), oldProfile_(oldProfile != nullptr ? oldProfile : L"")
{
    if (makeCurrent && g_current == nullptr) {
        g_current = this;
        current_ = true;
    }
}

OldProfileSet::~OldProfileSet()
{
    // A set created while another was current never took the place, so it must not clear it for
    // the other one.
    if (current_) {
        g_current = nullptr;
    }
    RemoveTemporaryDirectory(tempDirectory_);
}

OldProfileSet* OldProfileSet::CurrentFor(const std::wstring& oldDir, const std::wstring& oldProfile)
{
    return g_current != nullptr && g_current->oldDir_ == oldDir && g_current->oldProfile_ == oldProfile ? g_current
                                                                                                       : nullptr;
}

bool OldProfileSet::Open(CCVXProfile& object)
{
    // A failed copy is remembered too: later calls answer false at once instead of copying again.
    if (!copied_ && !copyFailed_) {
        copied_ = OpenProfileFile(oldDir_.c_str(), oldProfile_.c_str(), object, true, &tempDirectory_);
        copyFailed_ = !copied_;
        copyPath_ = object.filePath();
    }
    object.SetFilePath(copyPath_);
    return copied_;
}

bool OldProfileSet::ReadHeader(CCVXProfile& object)
{
    Configuration& configuration = configurations_[object.header.configurationNumber];
    // Elements of a std::map stay where they are when others are inserted, so last_ remains valid
    // as further configuration numbers are added.
    last_ = &configuration;
    if (!configuration.headerRead) {
        // A header that cannot be read is tried again by the next stage, as a
        // stage of its own would.
        configuration.headerRead = object.ReadWriteHeader(false);
        if (configuration.headerRead) configuration.header = object.header;
        return configuration.headerRead;
    }
    object.header = configuration.header;
    object.profile.dataType = -1;
    return true;
}

int32_t OldProfileSet::FirstOfType(CCVXProfile& object, int16_t dataType)
{
    if (last_ == nullptr) return -1;
    Configuration& configuration = *last_;
    if (!configuration.indexed) {
        const int32_t count = configuration.header.profileCount;
        configuration.records.resize(count > 0 ? static_cast<size_t>(count) : 0);
        // The copy is the upgrade's own: it is held open for the walk, not
        // opened for every profile.
        const bool held = !object.holdsFile() && object.HoldFile() == 0;
        for (int32_t j = 0; j < count; ++j) {
            // A record that does not load gets no entry in firstOfType, so its index is never
            // returned. With data types 3, 5, 3 at indexes 0, 1, 2, type 3 answers 0.
            if (object.LoadProfile(ProfileStageFrame::kFirstProfileId + j, false) == 0) {
                configuration.records[static_cast<size_t>(j)] = object.profile;
                configuration.firstOfType.emplace(object.profile.dataType, j); // the first of each type stays
            }
        }
        if (held) object.ReleaseFile();
        configuration.indexed = true;
    }
    const auto found = configuration.firstOfType.find(dataType);
    return found != configuration.firstOfType.end() ? found->second : -1;
}

// Needs an index that FirstOfType returned for the configuration last read; last_ and the range
// are taken as given.
void OldProfileSet::Place(CCVXProfile& object, int32_t index) const
{
    object.PlaceProfile(ProfileStageFrame::kFirstProfileId + index, last_->records[static_cast<size_t>(index)]);
}

} // namespace cu
