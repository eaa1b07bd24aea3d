// A connector library built apart from configurationupgrade: it declares the
// handler contract itself, slot by slot, as plain virtual functions.
#include <windows.h>

#include <cstdint>
#include <new>
#include <string>

namespace plain {

// Declared but never defined: this library only passes or compares pointers to them and never
// looks inside.
struct UserStorage;
struct Folder;
struct FolderMap;

// The order of the functions is the binary contract, as each call goes through its position in the
// virtual table. Adding, removing or moving one, a virtual destructor included, would send calls
// to the wrong function without a build error.
struct UpgradeInfo {
    virtual HRESULT GetSourceProfile(wchar_t* directory, uint32_t* directoryLength, wchar_t* profile,
                                     uint32_t* profileLength, UserStorage** storage) = 0;
    virtual HRESULT GetTargetProfile(wchar_t* directory, uint32_t* directoryLength, wchar_t* profile,
                                     uint32_t* profileLength, UserStorage** storage) = 0;
    virtual HRESULT GetLanguage(uint16_t* languageId) = 0;
    virtual HRESULT GetDataType(uint32_t* dataType, uint32_t* subType) = 0;
    virtual HRESULT GetConnectorIds(GUID* targetId, GUID* sourceId) = 0;
    virtual HRESULT Release() = 0;
};

// Bound to slot order in the same way. Release is the last slot, and anything a derived class adds
// comes after it.
struct UpgradeHandler {
    virtual HRESULT Initialize(UpgradeInfo* info) = 0;
    virtual HRESULT Uninitialize() = 0;
    virtual HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName) = 0;
    virtual HRESULT UpgradeSettings() = 0;
    virtual HRESULT UpgradeFolder(Folder* folder, const char* folderKey, FolderMap* sourceFolders, Folder* replacement,
                                  FolderMap* targetFolders) = 0;
    virtual HRESULT TranslateHistoryId(const char* oldId, char** newId) = 0;
    virtual HRESULT Release() = 0;
};

// The top bit is clear, so SUCCEEDED() holds although the value is not S_OK. Callers have to
// compare for it explicitly.
constexpr HRESULT kUseReplacement = 0x00043C1A;
constexpr unsigned long kFailingConnector = 0xBAD00002;

// Counts over all handlers for as long as the library stays loaded, and outlives each of them so
// that it can be read after the last release.
long g_released = 0;

// Compares only the address, so the tiny numbers passed as pointers are never dereferenced.
template <typename T>
bool Is(const T* pointer, UINT_PTR value)
{
    return reinterpret_cast<UINT_PTR>(pointer) == value;
}

class Handler : public UpgradeHandler {
public:
    HRESULT Initialize(UpgradeInfo* info)
    {
        // Stored before the check, so a null info both fails here and makes a later
        // UpgradeSettings answer E_UNEXPECTED.
        info_ = info;
        return info != nullptr ? S_OK : E_INVALIDARG;
    }
    HRESULT Uninitialize()
    {
        // Only forgets the pointer; the info's own Release is not called here.
        info_ = nullptr;
        return S_OK;
    }
    HRESULT GetOldUserName(wchar_t** userName, wchar_t** secondName)
    {
        // Both names point into this handler's members. They stay valid until it is released and
        // are not for the caller to free.
        if (userName == nullptr || secondName == nullptr) return E_POINTER;
        *userName = &user_[0];
        *secondName = &second_[0];
        return S_OK;
    }
    // Calls back into the information it was given: S_OK for language 1031
    // and data type 3 with sub type 20.
    HRESULT UpgradeSettings()
    {
        if (info_ == nullptr) return E_UNEXPECTED;
        uint16_t language = 0;
        uint32_t dataType = 0, subType = 0;
        if (FAILED(info_->GetLanguage(&language)) || FAILED(info_->GetDataType(&dataType, &subType))) return E_FAIL;
        return language == 1031 && dataType == 3 && subType == 20 ? S_OK : E_FAIL;
    }
    HRESULT UpgradeFolder(Folder* folder, const char* folderKey, FolderMap* sourceFolders, Folder* replacement,
                          FolderMap* targetFolders)
    {
        // Each pointer parameter has its own number, 1 to 4 in the order of the pointers, so two
        // swapped or shifted arguments give E_INVALIDARG instead of passing unnoticed.
        const bool expected = Is(folder, 1) && Is(sourceFolders, 2) && Is(replacement, 3) && Is(targetFolders, 4) &&
                              folderKey != nullptr && std::string(folderKey) == "folder-key";
        return expected ? kUseReplacement : E_INVALIDARG;
    }
    HRESULT TranslateHistoryId(const char* oldId, char** newId)
    {
        if (oldId == nullptr || newId == nullptr) return E_POINTER;
        try {
            // "7" becomes "plain:7". The text stays in the handler, so the next translation
            // replaces it.
            translated_ = std::string("plain:") + oldId;
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
        *newId = &translated_[0];
        return S_OK;
    }
    HRESULT Release()
    {
        // Counted before the object goes, in a variable outside it, so the total remains readable
        // afterwards.
        ++g_released;
        delete this;
        return S_OK;
    }
    // Not part of the contract above: it takes a place behind the inherited slots and leaves their
    // positions unchanged.
    virtual ~Handler() = default;

private:
    UpgradeInfo* info_ = nullptr;
    std::wstring user_ = L"Plain User";
    std::wstring second_ = L"Second";
    std::string translated_;
};

} // namespace plain

extern "C" HRESULT __cdecl GetConnectorUpgradeHandler(const GUID* connectorId, plain::UpgradeHandler** out)
{
    if (connectorId == nullptr || out == nullptr) {
        return E_INVALIDARG;
    }
    *out = new (std::nothrow) plain::Handler();
    if (*out == nullptr) {
        return E_OUTOFMEMORY;
    }
    // For the id whose Data1 is kFailingConnector the call reports E_FAIL although *out already
    // holds a live handler. The release count shows whether the caller still releases it in that
    // case.
    return connectorId->Data1 == plain::kFailingConnector ? E_FAIL : S_OK;
}

// Exported under a plain C name so that it can be looked up in the loaded library without the
// handler contract.
extern "C" long __cdecl PlainHandlersReleased() { return plain::g_released; }
