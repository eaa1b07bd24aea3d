#include "tools/cvbench/BenchRun.h"

#include "configurationupgrade/UpgradeHelpers.h"
#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/legacy/TableFile.h"
#include "configurationupgrade/steps/CUpgradeBase.h"
#include "configurationupgrade/steps/CUserFilterDataFileAccess.h"
#include "configurationupgrade/support/CompoundFileCheck.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/support/HistoryFileBuilder.h"
#include "tests/support/ProductInstallation.h"
#include "tests/support/TestFiles.h"
#include "tests/support/UpgradeDll.h"

#include <memory>
#include <utility>
#include <vector>

namespace cutest {

namespace {

constexpr const wchar_t kOldProfile[] = L"Old";
constexpr const wchar_t kNewProfile[] = L"New";

const char* const kPhaseNames[kBenchPhaseCount] = {"setup",     "profiles", "settings", "pairs",
                                                   "fieldmaps", "filters",  "history"};

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER value{};
        ::QueryPerformanceFrequency(&value);
        return value;
    }();
    LARGE_INTEGER counter{};
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// The reports of the running upgrade: (stage, time) of every report of a stage code.
std::vector<std::pair<int, double>>& Reports()
{
    static std::vector<std::pair<int, double>> reports;
    return reports;
}

void __cdecl RecordProgress(uint32_t code, uint32_t /*detail*/)
{
    if (code >= cu::kProgressProfiles && code <= cu::kProgressHistory) {
        Reports().emplace_back(static_cast<int>(code - cu::kProgressProfiles) + 1, Now());
    }
}

// Splits [start, end] at the first report of every stage.
void SplitPhases(double start, double end, BenchResult& result)
{
    double first[kBenchPhaseCount];
    for (double& time : first) time = -1;
    first[0] = start;
    for (const auto& report : Reports()) {
        ++result.reports[report.first];
        if (first[report.first] < 0) first[report.first] = report.second;
    }
    for (int phase = 0; phase < kBenchPhaseCount; ++phase) {
        if (first[phase] < 0) continue;
        double next = end;
        for (int later = phase + 1; later < kBenchPhaseCount; ++later) {
            if (first[later] >= 0) {
                next = first[later];
                break;
            }
        }
        result.phaseMs[phase] = next - first[phase];
    }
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
            size.bytes += (static_cast<int64_t>(found.nFileSizeHigh) << 32) | found.nFileSizeLow;
            ++size.files;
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
            ok = ::CreateDirectoryW(target.c_str(), nullptr) && CopyTree(source, target) && ok;
        } else {
            ok = ::CopyFileW(source.c_str(), target.c_str(), TRUE) && ok;
        }
    } while (::FindNextFileW(find.get(), &found));
    return ok;
}

// The new Palm handheld's system number in the stand-in product.
constexpr int16_t kNewPalmHandheldSystem = 5;
// The prefix that the history connector puts in front of a translated id.
constexpr const char kTranslatedPrefix[] = "H:";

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
        if (base.FindFieldList(table, kNewPalmHandheldSystem, 0, list, &index)) {
            carried.fields = list.Count();
        }
        cu::CloseTableFile(table);
    }
    cu::CUserFilterDataFileAccess access;
    std::unique_ptr<cu::IUserFilterRecordFile> filters;
    if (access.Open(cu::WideToUtf8(config + L"\\FILTERS.CV"), false, filters) == 0 && filters) {
        for (long n = 0; n < filters->RecordCount(); ++n) {
            carried.filters += filters->IsRecordPresent(n) ? 1 : 0;
        }
        filters->Close();
    }
    std::vector<cu::HistoryItem> items;
    const std::wstring history = std::to_wstring(BenchHistoryNumber(0)) + L".ush";
    if (SUCCEEDED(HistoryFileBuilder::Read(newRoot + L"\\" + kNewProfile + L"\\" + history, items))) {
        for (const cu::HistoryItem& item : items) {
            carried.translatedItems += item.idB.compare(0, 2, kTranslatedPrefix) == 0 ? 1 : 0;
        }
    }
    return carried;
}

// Whether the carried counts are those the shape asks for; what is short in *problem.
bool CarriedAsExpected(const BenchShape& shape, const BenchCarried& carried, std::string* problem)
{
    std::string missing;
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

const char* PhaseName(int phase) { return phase >= 0 && phase < kBenchPhaseCount ? kPhaseNames[phase] : "?"; }

BenchResult RunBenchUpgrade(const BenchShape& shape)
{
    BenchResult result;
    // The product outlives the DLL, which frees the product's libraries.
    ProductInstallation product([&shape](ProductLayout& layout) { ShapeBenchProduct(shape, layout); });
    if (!product.ok()) {
        result.error = "stand-in product: " + product.error();
        return result;
    }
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
        dll.UpgradeUninitialize();
        return result;
    }
    Reports().clear();
    dll.SetUpgradeProgress(&RecordProgress);
    const double start = Now();
    result.upgradeResult =
        dll.UpgradeConfiguration(oldRoot.path().c_str(), kOldProfile, newRoot.path().c_str(), kNewProfile);
    const double end = Now();
    dll.UpgradeUninitialize();
    result.totalMs = end - start;
    SplitPhases(start, end, result);
    if (FAILED(result.upgradeResult)) {
        result.error = "UpgradeConfiguration failed";
        return result;
    }
    MeasureTree(newRoot.path(), result.newSize);
    result.carried = CountCarried(newRoot.path());
    std::string missing;
    if (!CarriedAsExpected(shape, result.carried, &missing)) {
        result.error = "not carried:" + missing;
    }
    return result;
}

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
}

} // namespace cutest
