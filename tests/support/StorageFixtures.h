// Fixture builders for the settings storage tests: compound files holding a
// given value stream (written through the platform's structured storage), and
// the content of a file read back through the independent compound file
// reader.
#pragma once

#include "configurationupgrade/storage/StorageInterfaces.h"
#include "tests/support/StorageCompoundFileReader.h"

#include <windows.h>
#include <wrl/client.h>

#include <string>
#include <utility>
#include <vector>

namespace cutest {

// A new compound file at path whose root holds the given streams (name, bytes).
bool WriteCompoundFileStreams(const std::wstring& path,
                              const std::vector<std::pair<std::wstring, std::string>>& streams);
// A new data storage file at path holding the value stream bytes.
bool WriteValueStreamFile(const std::wstring& path, const std::string& stream);

// The root of the compound file at path, parsed without the platform; false
// (with a failure message in error) when the file is missing or malformed.
bool ReadCompoundFileAt(const std::wstring& path, CompoundFileEntry& root, std::string& error);
// The value stream of a data storage file, or "<error>" text when the file
// does not hold exactly one stream named after the data storage.
std::string ValueStreamOf(const std::wstring& path);

// The value of section/key read with GetValue (checking its size and freeing
// the task memory), or "<missing>" when the read fails; *result gets the code.
std::string StorageValue(cu::IDataStorage2* storage, const char* section, const char* key,
                         HRESULT* result = nullptr);

// The identifier of a braced GUID text; the null GUID when it does not parse.
GUID GuidOf(const char* text);
// The user settings storage of connector id (braced text) in a configuration
// directory, opened through the library's storage factory; null when it
// cannot be opened.
Microsoft::WRL::ComPtr<cu::IUserDataStorage2> OpenUserArea(const std::wstring& configDirectory, const char* id,
                                                            bool readOnly);
// section/key of that storage, opened read-only: the value, "<missing>", or
// "<no storage>".
std::string UserAreaValue(const std::wstring& configDirectory, const char* id, const char* section,
                          const char* key);

// The names of the root's elements.
std::vector<std::wstring> RootElementNames(const CompoundFileEntry& root);

} // namespace cutest
