// The connector library of the fault injection tests: its handler fails
// every operation but its own release.
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"

#include <windows.h>

#include <new>

namespace {

// The top bit is set, so FAILED() holds for it. The cast is needed because the value does not fit
// a positive HRESULT.
constexpr HRESULT kHandlerFailure = static_cast<HRESULT>(0x80041234UL);

class FailingHandler : public cu::IConnectorUpgradeHandler {
public:
    HRESULT Initialize(cu::IConnectorUpgradeInfo*) override { return kHandlerFailure; }
    HRESULT Uninitialize() override { return kHandlerFailure; }
    // Neither pointer is written, so the caller keeps whatever its variables held before.
    HRESULT GetOldUserName(wchar_t**, wchar_t**) override { return kHandlerFailure; }
    HRESULT UpgradeSettings() override { return kHandlerFailure; }
    HRESULT UpgradeFolder(cu::IFolder*, const char*, cu::IFolderDataStorageMap*, cu::IFolder*,
                          cu::IFolderDataStorageMap*) override
    {
        return kHandlerFailure;
    }
    HRESULT TranslateHistoryId(const char*, char**) override { return kHandlerFailure; }
    HRESULT Release() override
    {
        // The handler lives on the heap and ends itself here; the pointer is invalid once Release
        // returns.
        delete this;
        return S_OK;
    }
    virtual ~FailingHandler() = default;
};

} // namespace

// Loading succeeds for any connector id, so the failures start only with the first call on the
// handler.
extern "C" HRESULT __cdecl GetConnectorUpgradeHandler(const GUID* connectorId, cu::IConnectorUpgradeHandler** out)
{
    if (connectorId == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    *out = new (std::nothrow) FailingHandler();
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
