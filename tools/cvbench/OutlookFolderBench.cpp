/*
 * Times how the Outlook upgrade handler converts folders and checks that the results reached the
 * storage. RunOutlookFolderBench makes a temporary directory holding New.CFG and calls
 * ConvertFolders once per entry of kDataTypes, so the runs share one storage location while each
 * has its own upgrade information and handler. A failed conversion comes back as error text and
 * ends the run before a time is recorded. RecordedFolders opens the stored lists again only after
 * the clock has stopped, so the check adds nothing to the time.
 */
#include "tools/cvbench/OutlookFolderBench.h"

#include "configurationupgrade/connectors/IConnectorUpgradeInfo.h"
#include "configurationupgrade/handlers/ImplOLKConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/OlkFolderList.h"
#include "configurationupgrade/storage/CFolderImpl.h"
#include "configurationupgrade/storage/CStorageFactory.h"
#include "tests/support/TestFiles.h"

#include <wrl/client.h>

#include <cstdio>
#include <memory>
#include <new>

namespace cutest {

namespace {

using Microsoft::WRL::ComPtr;

constexpr uint32_t kDataTypes[] = {0, 3, 4, 6};
const GUID kOutlookId = {0xC0A1E001, 0x5EED, 0x4C0A, {0x80, 0x01, 0, 0, 0, 0, 0, 0x01}};
// A store identifier of the length Outlook's have.
constexpr const char kStore[] = "0000000038A1BB1005E5101AA1BB08002B2A56C200006D737073742E646C6C";

// Milliseconds from the performance counter; only the difference of two readings has a meaning.
// 25,000 ticks at 10,000,000 per second give 2.5 ms.
double Now()
{
    LARGE_INTEGER frequency{};
    LARGE_INTEGER counter{};
    ::QueryPerformanceFrequency(&frequency);
    ::QueryPerformanceCounter(&counter);
    return static_cast<double>(counter.QuadPart) * 1000.0 / static_cast<double>(frequency.QuadPart);
}

// One handler run of the folder order over n folders of a data type.
std::string ConvertFolders(const std::wstring& dir, uint32_t dataType, int n)
{
    cu::IConnectorUpgradeInfo* created = nullptr;
    if (FAILED(cu::CreateConnectorUpgradeInfo(dir.c_str(), L"Old", dir.c_str(), L"New", &kOutlookId, &kOutlookId,
                                              dataType, 0, 1033, &created))) {
        return "no upgrade information";
    }
    // The deleter calls Release, so every return below gives the information back. It outlives the
    // handler, which is released by hand at the end.
    std::unique_ptr<cu::IConnectorUpgradeInfo, void (*)(cu::IConnectorUpgradeInfo*)> info(
        created, [](cu::IConnectorUpgradeInfo* p) { p->Release(); });
    cu::IConnectorUpgradeHandler* handler = nullptr;
    if (FAILED(cu::ImplOLKConnectorUpgradeHandler::Create(&handler))) {
        return "no handler";
    }
    std::string error;
    if (FAILED(handler->Initialize(info.get()))) {
        error = "Initialize failed";
    }
    for (int i = 0; i < n && error.empty(); ++i) {
        char name[32];
        char key[160];
        std::snprintf(name, sizeof(name), "Folder %d", i);
        // The data type and the index make the key unique: type 3, folder 10 ends in
        // 000000030000000A.
        std::snprintf(key, sizeof(key), "%s;00000000A1B2C3D4E5F60718293A4B5C6D7E8F90%08X%08X", kStore, dataType,
                      static_cast<unsigned>(i));
        cu::FolderRecordFields fields;
        fields.name = name;
        fields.folderIdText = "1";
        fields.folderValue = static_cast<uint32_t>(i);
        const ComPtr<cu::CFolderImpl> folder(new (std::nothrow) cu::CFolderImpl(&fields, 0));
        const ComPtr<cu::CFolderImpl> replacement(new (std::nothrow) cu::CFolderImpl(nullptr, 0));
        // An ordinary success code is not enough here: any other result than this one counts as
        // not converted and ends the loop.
        if (!folder || !replacement ||
            handler->UpgradeFolder(folder.Get(), key, nullptr, replacement.Get(), nullptr) !=
                cu::CU_S_USE_REPLACEMENT_FOLDER) {
            error = "a folder key was not converted";
        }
    }
    // The measurement is made: how the handler ends changes nothing.
    cu::IgnoreResult(handler->Uninitialize());
    handler->Release();
    return error;
}

// Returns -1 when the storage or the list cannot be opened, which matches no folder count, so the
// caller reports it as not carried.
int RecordedFolders(const std::wstring& dir, uint32_t dataType)
{
    cu::CStorageFactory factory;
    ComPtr<cu::IUserDataStorage2> storage;
    if (FAILED(factory.CreateUserDataStorage((dir + L"\\New.CFG").c_str(), &kOutlookId, false,
                                             storage.GetAddressOf(), false))) {
        return -1;
    }
    std::unique_ptr<cu::OlkFolderList> list;
    return SUCCEEDED(cu::OlkFolderList::Load(storage.Get(), dataType, list)) ? list->GetCount() : -1;
}

} // namespace

OutlookBenchResult RunOutlookFolderBench(int foldersPerType)
{
    OutlookBenchResult result;
    result.folders = foldersPerType;
    TempDirectory root;
    if (root.path().empty() || !CreateDirectories(root / L"New.CFG")) {
        result.error = "no temporary directory";
        return result;
    }
    const double start = Now();
    for (uint32_t dataType : kDataTypes) {
        result.error = ConvertFolders(root.path(), dataType, foldersPerType);
        if (!result.error.empty()) {
            return result;
        }
    }
    result.totalMs = Now() - start;
    for (uint32_t dataType : kDataTypes) {
        if (RecordedFolders(root.path(), dataType) != foldersPerType) {
            result.error = "not carried: folder list of data type " + std::to_string(dataType);
        }
    }
    return result;
}

} // namespace cutest
