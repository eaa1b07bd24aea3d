#include "configurationupgrade/storage/OldUserAreaShare.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/storage/CUserDataStorage2.h"
#include "configurationupgrade/support/OldDirectoryChecks.h"
#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

#include <new>

namespace cu {

namespace {

OldUserAreaShare* g_current = nullptr;

// A new storage with one reference, or null when memory ran out.
CUserDataStorage2* NewStorage()
{
    CUserDataStorage2* storage = new (std::nothrow) CUserDataStorage2();
    if (storage != nullptr) {
        storage->AddRef();
    }
    return storage;
}

} // namespace

OldUserAreaShare::OldUserAreaShare() : previous_(g_current) { g_current = this; }

OldUserAreaShare::~OldUserAreaShare()
{
    g_current = previous_;
    for (auto& area : areas_) {
        if (area.second != nullptr) {
            area.second->Release();
        }
    }
}

OldUserAreaShare* OldUserAreaShare::Current() { return g_current; }

bool OldUserAreaShare::UserAreaExists(const std::string& file)
{
    // Any failure to read the attributes counts as not there, and Open then remembers that answer.
    const DWORD attributes = ::GetFileAttributesW(Utf8ToWide(file).c_str());
    return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY) == 0;
}

HRESULT OldUserAreaShare::Open(const std::wstring& base, const std::string& file, IUserDataStorage2** out)
{
    if (out == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    *out = nullptr;
    try {
        auto area = areas_.find(file);
        if (area == areas_.end()) {
            CUserDataStorage2* loaded = nullptr;
            if (UserAreaExists(file) && !IsOldEntryLinkChecked(base, Utf8ToWide(file))) {
                loaded = NewStorage();
                if (loaded == nullptr) {
                    return CU_E_OUT_OF_MEMORY;
                }
                const HRESULT hr = loaded->Load(file.c_str(), false, true);
                if (Failed(hr)) {
                    loaded->Release();
                    return hr;
                }
            }
            try {
                area = areas_.emplace(file, loaded).first;
            } catch (const std::bad_alloc&) {
                if (loaded != nullptr) {
                    loaded->Release();
                }
                throw;
            }
        }
        if (area->second == nullptr) {
            return CU_STG_E_FILENOTFOUND;
        }
        CUserDataStorage2* copy = NewStorage();
        if (copy == nullptr) {
            return CU_E_OUT_OF_MEMORY;
        }
        copy->TakeLoadedState(*area->second);
        *out = copy->UserFace2();
    } catch (const std::bad_alloc&) {
        return CU_E_OUT_OF_MEMORY;
    }
    return CU_S_OK;
}

} // namespace cu
