// The device information file of a SyncML device ("SyncDevInf.ipr" in the old
// version, the same name without ".ipr" in the new one): a little-endian u32
// length and a body of fields separated by the unit separator 0x1F. The new
// layout inserts a number after the sixth, drops the ninth, and splits the
// transport of the property set into a protocol and a physical transport.
#pragma once

#include <windows.h>

#include <cstdint>
#include <map>
#include <string>

namespace cu {

// Writes the new device information file beside the copied old one at path
// (the path without its trailing ".ipr"). Nothing is done when that file
// exists already (the device was converted before), when the old file cannot
// be read or the new one cannot be created. Answers 0 in every case.
HRESULT ConvertDeviceInfoFile(const wchar_t* path);

// The conversion of one body, for the file operation above and its tests:
// the old body text (up to its first NUL) in, the new body text out.
std::string ConvertDeviceInfoBody(const std::string& oldBody);

} // namespace cu
