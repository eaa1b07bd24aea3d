// The localized words of user filters (operator names, the AND and OR words,
// the words for true, false, today and now), read from the language resource
// library cvcoreres.dll. The library is loaded as a data file: no code of it
// runs. Where it cannot be loaded the texts come from the host process's own
// resources.
//
// All texts are read once, when the source is chosen; lookups are then plain
// table reads.
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

namespace cu {

class CFilterLanguageResources {
public:
    // Texts of the host process's own resources.
    CFilterLanguageResources();
    CFilterLanguageResources(const CFilterLanguageResources&) = delete;
    CFilterLanguageResources& operator=(const CFilterLanguageResources&) = delete;

    // {directory of this library's module}\{languageId}\cvcoreres.dll. The
    // module is the one recorded with SetModuleInstance, or the process's
    // executable when none was recorded. Empty when the module path cannot be read.
    static std::wstring LibraryPath(uint16_t languageId);
    // {directory}\{languageId}\cvcoreres.dll; directory may end with a backslash.
    static std::wstring LibraryPath(const std::wstring& directory, uint16_t languageId);

    // Loads libraryPath as a data file and reads its texts. When it cannot be
    // loaded, falls back to the host process's resources and answers false.
    bool Load(const std::wstring& libraryPath);
    // Whether the texts come from a loaded language resource library.
    bool IsLibraryLoaded() const { return library_.valid(); }

    // The text of resource id (kResFirst to kResLast; empty for any other id or
    // a missing resource), in UTF-16, in UTF-8, or in the system's 8-bit code page.
    const std::wstring& Wide(unsigned id) const;
    const std::string& Utf8(unsigned id) const;
    const std::string& Ansi(unsigned id) const;
    // Utf8 or Ansi, after the filter's own encoding.
    const std::string& Text(unsigned id, bool utf8) const { return utf8 ? Utf8(id) : Ansi(id); }

private:
    void ReadTexts(HMODULE module);

    UniqueModule library_;
    std::vector<std::wstring> wide_;
    std::vector<std::string> utf8_;
    std::vector<std::string> ansi_;
};

} // namespace cu
