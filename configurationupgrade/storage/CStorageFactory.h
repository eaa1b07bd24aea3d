// Turns a configuration directory and a connector identifier into a loaded
// user area storage or into the folder storage map of that connector.
//
// Layout under the directory:
//     {hex digits}\userarea.cfg     user area
//     {hash}.cfg                    user area in compatibility mode (an INI-style
//                                   file; its compound file is {hash}comp.cfg)
//     {hex digits}\fldarea_N.cfg    folder area of folder N
// where the hex digits are the 32 hexadecimal digits of the identifier and
// the hash is the connector file hash of its registry-form text.
#pragma once

#include "configurationupgrade/storage/StorageInterfaces.h"

#include <string>

namespace cu {

class CStorageFactory {
public:
    CStorageFactory() = default;
    CStorageFactory(const CStorageFactory&) = delete;
    CStorageFactory& operator=(const CStorageFactory&) = delete;

    // Loads the user area of identifier under directory. On success *out holds
    // the storage's IUserDataStorage2 face with one reference; on failure null.
    [[nodiscard]] virtual HRESULT CreateUserDataStorage(const wchar_t* directory, const GUID* identifier,
                                                        bool compatibility, IUserDataStorage2** out, bool readOnly);
    // The folder storage map of identifier under directory, with one reference.
    // The directory of the folder areas is not created here.
    [[nodiscard]] virtual HRESULT CreateFolderDataStorageMap(const wchar_t* directory, const GUID* identifier,
                                                             IFolderDataStorageMap** out);
    virtual ~CStorageFactory();

    // The file of the user area (UTF-8); false when the path is too long.
    [[nodiscard]] static bool UserAreaPath(const std::string& directory, const GUID& identifier, bool compatibility,
                                           std::string& path);
    // The directory of the folder areas (UTF-8); false when the path is too long.
    [[nodiscard]] static bool FolderMapDirectory(const std::string& directory, const GUID& identifier,
                                                 std::string& path);
};

} // namespace cu
