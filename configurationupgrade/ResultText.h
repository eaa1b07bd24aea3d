// Readable meanings of the result codes, for hosts and tools that print them.
#pragma once

#include "configurationupgrade/ResultCodes.h"

namespace cu {

inline const char* DescribeResult(HRESULT hr)
{
    switch (hr) {
    case CU_S_OK: return "success";
    case CU_S_USE_REPLACEMENT_FOLDER: return "success: use the replacement folder";
    case CU_E_HANDLER_DATA_TYPE: return "a connector handler could not read its data type";
    case CU_E_OUT_OF_MEMORY: return "out of memory";
    case CU_E_TABLE_FILE: return "the table file cannot be opened or read, or the record is absent";
    case CU_E_UNKNOWN_PAIR_CONNECTOR: return "a sync pair names a connector that the upgrade description does not know";
    case CU_E_NOTIFICATION_NOT_HANDLED: return "notification not handled";
    case CU_E_NO_SETTINGS_STORAGE: return "a connector handler has no settings storage";
    case CU_E_INVALID_ARGUMENT: return "invalid argument, or the sync engine library is missing";
    case CU_E_OLD_CONFIGURATION: return "the old configuration is missing or unusable";
    case CU_E_BUFFER_TOO_SMALL: return "buffer too small";
    case CU_E_DESCRIPTION_NOT_LOADED: return "the upgrade description cannot be loaded";
    case CU_E_CONNECTOR_NOT_INSTALLED: return "a connector of the upgrade description is not installed";
    case CU_E_CONNECTOR_DIRECTORY: return "a connector directory cannot be created";
    case CU_E_STEP_TABLE_FILE: return "reading the table file failed in a data upgrade step";
    case CU_E_MISSING_SETTING: return "a required value is missing from a connector settings file";
    case CU_E_PRODUCT_NOT_REGISTERED: return "the product is not registered";
    case CU_E_DROP_SYNC_PAIR: return "drop this sync pair";
    case CU_E_INVALID_PROFILE_NAME:
        return "a profile name is not one plain file name (no separator, colon, . or .., trailing dot or space, "
               "device name)";
    case CU_E_LOCATION_TOO_LONG: return "{directory}\\{profile}.CFG does not fit in 260 characters";
    case CU_E_NEW_LOCATION_IS_OLD: return "the new location is, contains or lies inside the old configuration";
    case CU_E_SET_ASIDE_FAILED: return "the configuration already at the new location cannot be moved aside";
    case CU_E_LOCATION_NOT_FULL_PATH:
        return "a directory is not a full path (Z:, Z:name, \\name)";
    case CU_E_PROFILE_FILE_CHANGED:
        return "the new profile file was changed by another writer while a stage held it";
    case CU_E_NOT_A_CONFIGURATION:
        return "something that is not a configuration stands where the new configuration goes";
    case CU_E_LINK_IN_NEW_LOCATION: return "a link stands where the upgrade would write in the new location";
    case CU_E_UPGRADE_RUNNING: return "another upgrade into the same location is running";
    case CU_E_UNDO_INCOMPLETE: return "an earlier upgrade into the location could not be undone completely";
    case CU_E_UPGRADE_RECORD: return "the record of the upgrade cannot be written or read";
    case CU_HR_E_INVALIDARG: return "invalid argument";
    case CU_HR_E_FAIL: return "unspecified failure";
    case CU_HR_E_NOTIMPL: return "not implemented";
    case CU_HR_E_OUTOFMEMORY: return "out of memory";
    case CU_STG_E_FILENOTFOUND: return "storage file not found";
    case CU_STG_E_DOCFILECORRUPT: return "storage data damaged";
    case CU_STG_E_WRITEFAULT:
        return "a file of the new configuration could not be written";
    case CU_STG_E_ACCESSDENIED: return "storage of the old configuration is only read";
    case CU_NTE_BAD_DATA: return "a protected text does not decipher";
    default: break;
    }
    if ((static_cast<unsigned long>(hr) & 0xFFFF0000UL) == 0x80070000UL) {
        return "Windows error";
    }
    return hr >= 0 ? "success" : "failure";
}

} // namespace cu
