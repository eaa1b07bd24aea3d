// What the settings files of a configuration hold: settings storages (user
// areas, folder areas and the compound files of compatibility mode) read
// through the library's CDataStorage, INI-style files (compatibility-mode
// settings files, AppConfig.ini, cvlink.ini, cvlink.upg) read through the
// platform's INI services, and the runtime settings file Settings.cfg read
// through CConfigRuntimeSettingsManager. Values under keys whose name says
// password are secrets (shown masked).
//
// Every function reads the file at path (a copy) into the members of content
// and answers "" when it was read, else why it could not be.
#pragma once

#include "tools/cvinspect/CInspectValue.h"

#include <string>

namespace cu {
namespace inspect {

// "sections": [{"name", "values": [{"key", "value"}]}], in the storage's order.
std::string ReadDataStorageFile(const std::wstring& path, CInspectValue& content);

// "sections": [{"name", "entries": [{"key", "value"}]}]; a line without "="
// is an entry whose key is the line and whose value is null.
std::string ReadIniFile(const std::wstring& path, CInspectValue& content);

// "globals": [{"key", "value"}], "sections": [{"number", "values": [{"key",
// "value"}]}], "strings": [{"key", "text"}].
std::string ReadRuntimeSettingsFile(const std::wstring& path, CInspectValue& content);

} // namespace inspect
} // namespace cu
