// The connector library of the history tests: its handler keeps every setting
// and folder as it is and translates history ids.
#include "configurationupgrade/connectors/IConnectorUpgradeHandler.h"

#include <windows.h>

#include <cstring>
#include <new>
#include <string>

namespace {

// Put in front of each translated id: "12" becomes "H:12".
constexpr char kPrefix[] = "H:";

class HistoryHandler : public cu::IConnectorUpgradeHandler {
public:
    HRESULT Initialize(cu::IConnectorUpgradeInfo* info) override { return info != nullptr ? S_OK : E_INVALIDARG; }
    HRESULT Uninitialize() override { return S_OK; }
    HRESULT GetOldUserName(wchar_t**, wchar_t**) override { return S_OK; }
    HRESULT UpgradeSettings() override { return S_OK; }
    HRESULT UpgradeFolder(cu::IFolder*, const char*, cu::IFolderDataStorageMap*, cu::IFolder*,
                          cu::IFolderDataStorageMap*) override
    {
        return S_OK;
    }
    // The translated id stays owned by the handler until its next call.
    HRESULT TranslateHistoryId(const char* oldId, char** newId) override
    {
        if (oldId == nullptr || newId == nullptr) {
            return E_INVALIDARG;
        }
        if (std::strncmp(oldId, "keep", 4) == 0) {
            return S_OK;
        }
        try {
            // Built in the handler's own text, whose room stays from call to call.
            translated_.assign(kPrefix);
            translated_.append(oldId);
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        *newId = &translated_[0];
        return S_OK;
    }
    HRESULT Release() override
    {
        delete this;
        return S_OK;
    }
    virtual ~HistoryHandler() = default;

private:
    // The buffer behind the last id handed out. The next translation overwrites it and Release
    // destroys it, so callers copy the id if they need it longer.
    std::string translated_;
};

} // namespace

extern "C" HRESULT __cdecl GetConnectorUpgradeHandler(const GUID* connectorId, cu::IConnectorUpgradeHandler** out)
{
    if (connectorId == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    *out = new (std::nothrow) HistoryHandler();
    // On a failed allocation *out is null, since the nothrow form returns null instead of
    // throwing.
    return *out != nullptr ? S_OK : E_OUTOFMEMORY;
}
