/*
 * Runs one upgrade of a generated configuration through the DLL and measures its time, memory and
 * output by stage. RunBenchUpgrade prepares the product and the old configuration, resets the
 * shared RunningUpgrade, installs the progress callback and starts the sampler, and only then
 * makes the timed call. The callback stores stage reports and the current phase in the shared
 * state, from which the sampler's thread reads the phase to file its peaks. SplitPhases then turns
 * the reports into stage figures, and CountCarried checks the result's content. The state is one
 * per process, so upgrades must run one after another.
 */
#include "tools/cvbench/BenchRun.h"

#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/steps/CUpgradeBase.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/support/CompoundFileCheck.h"
#include "configurationupgrade/support/ConfigurationPaths.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <psapi.h>

#include <memory>
#include <utility>
#include <vector>

namespace cutest {

namespace {

constexpr const wchar_t kOldProfile[] = L"Old";
constexpr const wchar_t kNewProfile[] = L"New";

// Phases are indexes into kPhaseNames: phase 0 is the set-up before the first report, and a
// stage's phase is its progress code minus kProgressProfiles plus 1.
constexpr int kPhaseProfiles = 1;
constexpr int kPhaseSettings = 2;

const char* const kPhaseNames[kBenchPhaseCount] = {"setup",     "profiles", "settings", "pairs",
                                                   "fieldmaps", "filters",  "history"};

// Milliseconds on the performance counter, useful only as differences. With a frequency of
// 10,000,000, for instance, 25,000 ticks are 2.5 ms.
double Now()
{
    // The frequency is fixed while the system runs, so it is queried once.
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER value{};
        ::QueryPerformanceFrequency(&value);
        return value;
    }();
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// Declared ahead because the progress callback measures the new configuration too.
void MeasureTree(const std::wstring& directory, BenchTreeSize& size);

// What the progress callback of the running upgrade records.
struct RunningUpgrade {
    // (stage, time) of every report of a stage code.
    std::vector<std::pair<int, double>> reports;
    // The new configuration, measured at the first report of every stage.
    std::wstring newRoot;
    // Entry 0 stays zero, as no progress code maps to phase 0; the set-up's growth is therefore
    // counted from an empty directory.
    int64_t bytesAtFirstReport[kBenchPhaseCount] = {};
    bool reported[kBenchPhaseCount] = {};
    // The time spent measuring, which the stages' clock leaves out.
    double pausedMs = 0;
    // The stage running now, for the memory sampler's thread.
    volatile LONG phase = 0;

    // Must run before the callback is installed and the sampler starts, or the reports and the
    // phase of an earlier upgrade would leak into this one. The assignment clears newRoot as well,
    // so the root is set after it.
    void Reset(const std::wstring& root)
    {
        *this = RunningUpgrade();
        newRoot = root;
    }
    // The clock of the stages: the time without the measurements.
    double Clock() const { return Now() - pausedMs; }
};

RunningUpgrade& Running()
{
    static RunningUpgrade running;
    return running;
}

// Called by the DLL during the upgrade. Codes outside the range of stages are ignored, which also
// keeps the phase a valid index into the arrays, as long as kBenchPhaseCount covers the last
// stage.
void __cdecl RecordProgress(uint32_t code, uint32_t /*detail*/)
{
    if (code < cu::kProgressProfiles || code > cu::kProgressHistory)
        return;
    RunningUpgrade& running = Running();
    const int phase = static_cast<int>(code - cu::kProgressProfiles) + 1;
    // The time is taken before the tree is measured, so the measurement falls after the stage's
    // start and is then removed through pausedMs. If a report comes at 150 ms and measuring takes
    // 20 ms, an event at 200 ms reads as 180 on the stages' clock.
    const double reportedAt = running.Clock();
    running.reports.emplace_back(phase, reportedAt);
    // Walking the tree is costly, so it is done once per stage, although every report is kept in
    // the list.
    if (!running.reported[phase]) {
        running.reported[phase] = true;
        ::InterlockedExchange(&running.phase, phase);
        const double start = Now();
        BenchTreeSize size;
        MeasureTree(running.newRoot, size);
        running.bytesAtFirstReport[phase] = size.bytes;
        running.pausedMs += Now() - start;
    }
}

// The process's private committed address space, region by region: what
// Windows counts as its commit charge (PagefileUsage). Under Wine
// PagefileUsage counts only the anonymous pages touched so far, so the
// sampler takes the larger of the two.
uint64_t PrivateCommit()
{
    uint64_t total = 0;
    MEMORY_BASIC_INFORMATION region{};
    const char* address = nullptr;
    // The walk ends when VirtualQuery no longer fills the structure, which happens for addresses
    // beyond the range open to the process.
    while (::VirtualQuery(address, &region, sizeof region) == sizeof region) {
        // Reserved regions, mapped files and loaded images are left out.
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE)
            total += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        // An address that wraps round past the top would restart the walk at the bottom and never
        // end.
        if (next <= address)
            break; // the top of the address space
        address = next;
    }
    return total;
}

// Samples the process's memory counters until stopped (BenchMemory).
class MemorySampler {
public:
    MemorySampler()
    {
        const PROCESS_MEMORY_COUNTERS start = Counters();
        memory_.startCommit = Commit(start);
        memory_.startWorkingSet = start.WorkingSetSize;
        // The system's peak counters cover the process's whole life, earlier runs included. Their
        // starting values let Stop tell whether a peak was reached during this run.
        startPeakCommit_ = start.PeakPagefileUsage;
        startPeakWorkingSet_ = start.PeakWorkingSetSize;
        Sample(start);
        // The event is manual-reset and the thread is started last, when the fields it uses are
        // set. If either cannot be made, the figures rest on the samples at the start and the end
        // plus the peak counters.
        stop_.reset(::CreateEventW(nullptr, TRUE, FALSE, nullptr));
        if (stop_)
            thread_.reset(::CreateThread(nullptr, 0, &MemorySampler::Run, this, 0, nullptr));
    }
    ~MemorySampler() { Stop(); }
    MemorySampler(const MemorySampler&) = delete;
    MemorySampler& operator=(const MemorySampler&) = delete;

    // Stops the sampling; the figures of the time since construction.
    BenchMemory Stop()
    {
        // The thread must have ended before memory_ is touched here, since Sample updates it
        // without a lock. Resetting the handle lets the destructor call Stop again without waiting
        // on a closed thread.
        if (thread_) {
            ::SetEvent(stop_.get());
            ::WaitForSingleObject(thread_.get(), INFINITE);
            thread_.reset();
        }
        const PROCESS_MEMORY_COUNTERS end = Counters();
        Sample(end);
        // A peak counter that rose holds a peak of this time, exact where the
        // platform keeps it.
        if (end.PeakPagefileUsage > startPeakCommit_ && end.PeakPagefileUsage > memory_.peakCommit) {
            memory_.peakCommit = end.PeakPagefileUsage;
        }
        if (end.PeakWorkingSetSize > startPeakWorkingSet_ && end.PeakWorkingSetSize > memory_.peakWorkingSet) {
            memory_.peakWorkingSet = end.PeakWorkingSetSize;
        }
        return memory_;
    }

private:
    static PROCESS_MEMORY_COUNTERS Counters()
    {
        PROCESS_MEMORY_COUNTERS counters{};
        counters.cb = sizeof counters;
        // On failure all counters read zero. The commit figure then comes from the region walk
        // alone, and the working set raises no peak.
        if (!::GetProcessMemoryInfo(::GetCurrentProcess(), &counters, sizeof counters)) {
            counters = PROCESS_MEMORY_COUNTERS{};
        }
        return counters;
    }

    static uint64_t Commit(const PROCESS_MEMORY_COUNTERS& counters)
    {
        // Walks the whole address space, so a sample costs more the more regions the process has.
        const uint64_t regions = PrivateCommit();
        return regions > counters.PagefileUsage ? regions : counters.PagefileUsage;
    }

    void Sample(const PROCESS_MEMORY_COUNTERS& counters)
    {
        const uint64_t commit = Commit(counters);
        if (commit > memory_.peakCommit)
            memory_.peakCommit = commit;
        // Exchanging 0 for 0 changes nothing and serves as an atomic read of the phase that the
        // callback sets.
        const LONG phase = ::InterlockedCompareExchange(&Running().phase, 0, 0);
        // A phase outside the array is filed under the set-up rather than written out of bounds.
        uint64_t& ofPhase = memory_.peakCommitOfPhase[phase >= 0 && phase < kBenchPhaseCount ? phase : 0];
        if (commit > ofPhase)
            ofPhase = commit;
        if (counters.WorkingSetSize > memory_.peakWorkingSet)
            memory_.peakWorkingSet = counters.WorkingSetSize;
    }

    static DWORD WINAPI Run(void* self)
    {
        MemorySampler& sampler = *static_cast<MemorySampler*>(self);
        // The wait is both the pause between samples, about 1 ms or longer, and the check for the
        // stop signal. Any result but a timeout ends the loop, a failed wait included.
        while (::WaitForSingleObject(sampler.stop_.get(), 1) == WAIT_TIMEOUT) {
            sampler.Sample(Counters());
        }
        return 0;
    }

    BenchMemory memory_;
    uint64_t startPeakCommit_ = 0;
    uint64_t startPeakWorkingSet_ = 0;
    cu::UniqueHandle stop_;
    cu::UniqueHandle thread_;
};

// Splits [start, end] at the first report of every stage, and the growth of
// the new configuration (endBytes at the end) likewise; the set-up's output
// starts with the working copy of the old profile file (workingCopyBytes).
void SplitPhases(double start, double end, int64_t endBytes, int64_t workingCopyBytes, BenchResult& result)
{
    const RunningUpgrade& running = Running();
    double first[kBenchPhaseCount];
    // -1 marks a stage that never reported; it cannot be mistaken for a time, since the clock does
    // not go below zero.
    for (double& time : first) time = -1;
    first[0] = start;
    for (const auto& report : running.reports) {
        ++result.reports[report.first];
        if (first[report.first] < 0) first[report.first] = report.second;
    }
    // A stage lasts until the first report of the next higher stage that reported, so the stages
    // must report in the order of their codes. With a start of 0, first reports of phase 1 at 10
    // and phase 3 at 40, and an end of 100, phases 0, 1 and 3 get 10, 30 and 60 ms, and phase 2 is
    // skipped.
    for (int phase = 0; phase < kBenchPhaseCount; ++phase) {
        if (first[phase] < 0) continue;
        double next = end;
        int64_t nextBytes = endBytes;
        for (int later = phase + 1; later < kBenchPhaseCount; ++later) {
            if (first[later] >= 0) {
                next = first[later];
                nextBytes = running.bytesAtFirstReport[later];
                break;
            }
        }
        result.phaseMs[phase] = next - first[phase];
        // The new configuration can shrink during a stage, for example when a file is rewritten
        // smaller; such a stage counts as 0 bytes of output.
        const int64_t grown = nextBytes - (phase == 0 ? 0 : running.bytesAtFirstReport[phase]);
        result.output[phase] = (grown > 0 ? grown : 0) + (phase == 0 ? workingCopyBytes : 0);
    }
    // These two stages are measured in items instead of bytes, so the growth computed above is
    // overwritten: one item per profile report, two per settings report, so that 3 settings
    // reports give 6. OutputIsItems tells callers which unit applies.
    result.output[kPhaseProfiles] = result.reports[kPhaseProfiles];
    result.output[kPhaseSettings] = 2 * static_cast<int64_t>(result.reports[kPhaseSettings]);
}

// Files and bytes below a directory.
void MeasureTree(const std::wstring& directory, BenchTreeSize& size)
{
    WIN32_FIND_DATAW found{};
    cu::UniqueFindHandle find(::FindFirstFileW((directory + L"\\*").c_str(), &found));
    if (!find) return;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            MeasureTree(directory + L"\\" + name, size);
        } else {
            // The high half is widened before the shift, which would otherwise lose it: high 1 and
            // low 5 give 4,294,967,301 bytes.
            const int64_t bytes = (static_cast<int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            size.bytes += bytes;
            ++size.files;
            // Of several files of the same largest size, the one met first keeps its name.
            if (bytes > size.largestFile) {
                size.largestFile = bytes;
                size.largestName = name;
            }
        }
    } while (::FindNextFileW(find.get(), &found));
}

// CopyFileW of every file below from into the same places below to (the
// directories made as met); false when one failed.
bool CopyTree(const std::wstring& from, const std::wstring& to)
{
    WIN32_FIND_DATAW found{};
    cu::UniqueFindHandle find(::FindFirstFileW((from + L"\\*").c_str(), &found));
    if (!find) return false;
    bool ok = true;
    do {
        const std::wstring name = found.cFileName;
        if (name == L"." || name == L"..") continue;
        const std::wstring source = from + L"\\" + name;
        const std::wstring target = to + L"\\" + name;
        if ((found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0) {
            // The copy stands before "&& ok" so that it runs even after an earlier failure; the
            // other way round, one failure would skip all that follows. A subdirectory that cannot
            // be made is not entered.
            ok = ::CreateDirectoryW(target.c_str(), nullptr) && CopyTree(source, target) && ok;
        } else {
            // TRUE makes the copy fail when the target exists, so the target tree has to start
            // empty.
            ok = ::CopyFileW(source.c_str(), target.c_str(), TRUE) && ok;
        }
    } while (::FindNextFileW(find.get(), &found));
    return ok;
}

// Size of one file, or 0 when its attributes cannot be read.
int64_t FileBytes(const std::wstring& path)
{
    WIN32_FILE_ATTRIBUTE_DATA data{};
    if (!::GetFileAttributesExW(path.c_str(), GetFileExInfoStandard, &data))
        return 0;
    return (static_cast<int64_t>(data.nFileSizeHigh) << 32) | data.nFileSizeLow;
}

// The new Palm handheld's system number in the stand-in product.
constexpr int16_t kNewPalmHandheldSystem = 5;
// The prefix that the history connector puts in front of a translated id.
constexpr const char kTranslatedPrefix[] = "H:";

// Reads the new configuration back from its files. A part that cannot be opened leaves its count
// at zero, which CarriedAsExpected reports as short wherever the shape asks for more than none.
BenchCarried CountCarried(const std::wstring& newRoot)
{
    BenchCarried carried;
    const std::wstring config = newRoot + L"\\" + kNewProfile + L".CFG";
    cu::CCVXProfile file;
    file.SetFilePath(cu::WideToUtf8(config + L"\\cvsync.psf"));
    // The platform's reader is not safe on a damaged file: it is checked first.
    cu::CompoundFileCheck check;
    if (check.CheckFile(config + L"\\cvsync.psf") && file.ReadWriteHeader(false)) {
        for (int i = 0; i < file.header.profileCount; ++i) {
            if (file.LoadProfile(cu::kFirstProfileId + i) != 0) continue;
            if (file.profile.textA == kBenchPartnerName && file.profile.slots[0].code >= 0) ++carried.profilesSaved;
            // Folders are counted in the first profile only, both sides together, so the expected
            // number is twice foldersPerSide and not multiplied by the number of profiles.
            if (i == 0) {
                carried.folders = static_cast<int>(file.fileMap().EntriesOfA().size() +
                                                   file.fileMap().EntriesOfB().size());
            }
        }
    }
    cu::TableFile table;
    if (cu::OpenTableFile(cu::WideToUtf8(config + L"\\tables.itb").c_str(), table, cu::TF_MODE_READ) == cu::DF_OK) {
        carried.maps = cu::GetUsedMapCount(table);
        cu::CUpgradeBase base;
        cu::CFieldList list;
        int index = -1;
        // One field list stands for all: that of the new Palm handheld system and data type 0.
        if (base.FindFieldList(table, kNewPalmHandheldSystem, 0, list, &index)) {
            carried.fields = list.Count();
        }
        cu::CloseTableFile(table);
    }
    cu::CUserFilterDataFileAccess access;
    std::unique_ptr<cu::IUserFilterRecordFile> filters;
    if (access.Open(cu::WideToUtf8(config + L"\\FILTERS.CV"), false, filters) == 0 && filters) {
        // Record numbers can be vacant, so the present records are counted rather than the file's
        // capacity.
        for (long n = 0; n < filters->RecordCount(); ++n) {
            carried.filters += filters->IsRecordPresent(n) ? 1 : 0;
        }
        filters->Close();
    }
    std::vector<cu::HistoryItem> items;
    // Only the history file of the first data type is read, hence the comparison with historyItems
    // alone.
    const std::wstring history = std::to_wstring(BenchHistoryNumber(0)) + L".ush";
    if (SUCCEEDED(HistoryFileBuilder::Read(newRoot + L"\\" + kNewProfile + L"\\" + history, items))) {
        for (const cu::HistoryItem& item : items) {
            // The 2 is the length of kTranslatedPrefix and must change with it. An id shorter than
            // the prefix, even an empty one, compares as different.
            carried.translatedItems += item.idB.compare(0, 2, kTranslatedPrefix) == 0 ? 1 : 0;
        }
    }
    return carried;
}

// Whether the carried counts are those the shape asks for; what is short in *problem.
bool CarriedAsExpected(const BenchShape& shape, const BenchCarried& carried, std::string* problem)
{
    std::string missing;
    // Counts must match exactly, so a surplus is reported like a shortage. With 3 profiles per
    // type, 4 data types ask for 12 saved profiles.
    if (carried.profilesSaved != kBenchDataTypeCount * shape.profilesPerType) missing += " profiles";
    if (carried.folders != 2 * shape.foldersPerSide) missing += " folders";
    if (carried.maps != kBenchDataTypeCount * shape.mapsPerType) missing += " maps";
    if (carried.fields != shape.fieldsPerList) missing += " fields";
    if (carried.filters != kBenchDataTypeCount * shape.filtersPerType) missing += " filters";
    if (carried.translatedItems != shape.historyItems) missing += " history";
    if (problem != nullptr) *problem = missing;
    return missing.empty();
}

} // namespace

// Answers "?" for a number outside the phases.
const char* PhaseName(int phase) { return phase >= 0 && phase < kBenchPhaseCount ? kPhaseNames[phase] : "?"; }

bool OutputIsItems(int phase) { return phase == kPhaseProfiles || phase == kPhaseSettings; }

// Returns at the first failure of the preparation, with error set and the later figures left at
// their defaults.
BenchResult RunBenchUpgrade(const BenchShape& shape)
{
    BenchResult result;
    // The product outlives the DLL, which frees the product's libraries.
    ProductInstallation product([&shape](ProductLayout& layout) { ShapeBenchProduct(shape, layout); });
    if (!product.ok()) {
        result.error = "stand-in product: " + product.error();
        return result;
    }
    // Declared before the DLL, so the directories are removed only after it has been released.
    TempDirectory oldRoot;
    TempDirectory newRoot;
    TempDirectory copyRoot;
    if (oldRoot.path().empty() || newRoot.path().empty() || copyRoot.path().empty()) {
        result.error = "no temporary directory";
        return result;
    }
    result.error = WriteBenchOldConfiguration(shape, oldRoot.path(), kOldProfile);
    if (!result.error.empty()) {
        result.error = "old configuration: " + result.error;
        return result;
    }
    MeasureTree(oldRoot.path(), result.oldSize);
    const std::wstring oldProfileFile = oldRoot.path() + L"\\" + kOldProfile + L".CFG\\" + cu::kProfileFileName;
    // Times a plain file copy of the same old configuration, as a measure to hold the upgrade's
    // time against. The copy itself is not used further.
    const double copyStart = Now();
    const bool copied = CopyTree(oldRoot.path(), copyRoot.path());
    result.copyMs = Now() - copyStart;
    if (!copied) {
        result.error = "raw copy of the old configuration failed";
        return result;
    }

    UpgradeDll dll;
    if (!dll.loaded()) {
        result.error = "configurationupgrade.dll not loaded";
        return result;
    }
    const uint32_t components[1] = {0};
    const HRESULT initialized = dll.UpgradeInitialize(&product.id(), 1, components, 1033);
    if (FAILED(initialized)) {
        result.error = "UpgradeInitialize failed";
        result.upgradeResult = initialized;
        // Uninitialize is called after a failed initialization too.
        dll.UpgradeUninitialize();
        return result;
    }
    Running().Reset(newRoot.path());
    dll.SetUpgradeProgress(&RecordProgress);
    MemorySampler sampler;
    const double start = Running().Clock();
    result.upgradeResult =
        dll.UpgradeConfiguration(oldRoot.path().c_str(), kOldProfile, newRoot.path().c_str(), kNewProfile);
    // The end is read before the sampler stops, so waiting for its thread is not charged to the
    // upgrade.
    const double end = Running().Clock();
    result.memory = sampler.Stop();
    MeasureTree(newRoot.path(), result.newSize);
    dll.UpgradeUninitialize();
    result.totalMs = end - start;
    // Times, sizes and memory are filled in even for a failed upgrade; only the carried counts
    // need a successful one.
    SplitPhases(start, end, result.newSize.bytes, FileBytes(oldProfileFile), result);
    if (FAILED(result.upgradeResult)) {
        result.error = "UpgradeConfiguration failed";
        return result;
    }
    result.carried = CountCarried(newRoot.path());
    std::string missing;
    if (!CarriedAsExpected(shape, result.carried, &missing)) {
        // The measurements stay in the result, but the error keeps KeepFaster from using them.
        result.error = "not carried:" + missing;
    }
    return result;
}

// Merges a further run of the same shape into best. Total and copy time are lowered independently,
// so they may come from different runs; a zero means no time has been taken yet.
void KeepFaster(BenchResult& best, const BenchResult& next)
{
    if (!next.error.empty()) {
        return;
    }
    if (best.totalMs == 0 || next.totalMs < best.totalMs) {
        best.totalMs = next.totalMs;
    }
    if (best.copyMs == 0 || next.copyMs < best.copyMs) {
        best.copyMs = next.copyMs;
    }
    for (int phase = 0; phase < kBenchPhaseCount; ++phase) {
        if (next.phaseMs[phase] < best.phaseMs[phase]) {
            best.phaseMs[phase] = next.phaseMs[phase];
        }
    }
    // Memory is kept from the run with the highest commit peak and is replaced as a whole, so that
    // its figures belong to one run.
    if (next.memory.peakCommit > best.memory.peakCommit) {
        best.memory = next.memory;
    }
}

} // namespace cutest
