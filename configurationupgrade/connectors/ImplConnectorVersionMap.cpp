/*
 * Keeps connector records in one vector and answers lookups by scanning it from the front, so
 * among duplicates the record added first wins. Successful lookups hand out copies through a
 * shared helper, which leaves the caller's record independent of later changes to the map. The
 * Find methods accept a null out as a pure existence test, while access by index refuses it.
 */
#include "configurationupgrade/connectors/ImplConnectorVersionMap.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"

#include <new>

namespace cu {

namespace {

constexpr const char* kUnit = "ImplConnectorVersionMap";

// Copies entry to out (when given); false when memory ran out.
bool CopyOut(const ConnectorVersionInfo& entry, ConnectorVersionInfo* out)
{
    if (out == nullptr) {
        return true;
    }
    // Copying a record can allocate. If that fails midway, out may already be partly overwritten,
    // so callers must not use it after false.
    try {
        *out = entry;
    } catch (const std::bad_alloc&) {
        TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
        return false;
    }
    return true;
}

} // namespace

uint32_t ImplConnectorVersionMap::GetCount() const { return static_cast<uint32_t>(entries_.size()); }

HRESULT ImplConnectorVersionMap::GetAt(uint32_t index, ConnectorVersionInfo* out) const
{
    if (out == nullptr || index >= entries_.size()) {
        return CU_HR_E_INVALIDARG;
    }
    return CopyOut(entries_[index], out) ? CU_S_OK : CU_E_OUT_OF_MEMORY;
}

bool ImplConnectorVersionMap::FindByGuid(GUID id, ConnectorVersionInfo* out) const
{
    for (const ConnectorVersionInfo& entry : entries_) {
        if (IsEqualGUID(entry.id, id)) {
            // False here can also mean that the match was found but could not be copied; only the
            // log tells the two apart.
            return CopyOut(entry, out);
        }
    }
    return false;
}

void ImplConnectorVersionMap::Clear() { entries_.clear(); }

void ImplConnectorVersionMap::Add(const ConnectorVersionInfo& entry)
{
    try {
        entries_.push_back(entry);
    } catch (const std::bad_alloc&) {
        TkSSLog_Error_S(kUnit, __LINE__, entry.name.c_str(), CU_E_OUT_OF_MEMORY);
    }
}

bool ImplConnectorVersionMap::FindByOldVersionName(const char* name, int32_t systemId,
                                                   ConnectorVersionInfo* out) const
{
    if (name == nullptr) {
        return false;
    }
    try {
        const std::string wanted(name);
        for (const ConnectorVersionInfo& entry : entries_) {
            for (const ConnectorVersionInfo& old : entry.oldVersions) {
                if (old.systemId == systemId && EqualsNoCase(old.name, wanted)) {
                    // Hands out the current connector that owns the old version, not the old
                    // version itself. The system number must match within the same old record as
                    // the name.
                    return CopyOut(entry, out);
                }
            }
        }
    } catch (const std::bad_alloc&) {
        TkSSLog_Error(kUnit, __LINE__, 0, CU_E_OUT_OF_MEMORY);
    }
    return false;
}

bool ImplConnectorVersionMap::FindByName(const char* name, int32_t systemId, ConnectorVersionInfo* out) const
{
    if (name == nullptr) {
        return false;
    }
    for (const ConnectorVersionInfo& entry : entries_) {
        // Unlike the old-version lookup, this name comparison is exact, including case.
        if (entry.systemId == systemId && entry.name == name) {
            return CopyOut(entry, out);
        }
    }
    return false;
}

} // namespace cu
