// INI access with UTF-8 arguments over the platform's wide INI services.
#pragma once

#include <windows.h>

#include <string>

namespace cu {

// Reads section/key of file (all UTF-8; a null text stays null, so a null
// section or key enumerates names as the INI services do). Reads at most
// outSize characters, converts a non-empty result to UTF-8 and copies at most
// outSize bytes of it into out, always NUL-terminated within outSize. Answers
// the byte length of out; when nothing was read out is "" and the result 0.
DWORD ReadIniStringUtf8(const char* section, const char* key, const char* defaultValue,
                        char* out, DWORD outSize, const char* file);

// Convenience form: the value as a UTF-8 string, read with a buffer of
// maxChars characters.
std::string ReadIniStringUtf8(const char* section, const char* key, const char* defaultValue,
                              const char* file, DWORD maxChars = 1024);

// Writes value (null deletes the key) to section/key of file. A file that does
// not exist is first created holding only the UTF-16 little-endian byte-order
// mark, so that the INI services keep it in UTF-16. Answers the INI service's
// success flag.
BOOL WriteIniStringUtf8(const char* section, const char* key, const char* value, const char* file);

// Reads section/key of iniFile (UTF-8 texts) as a braced GUID; anything missing
// or unparsable gives the null GUID.
void ReadGuidFromIni(GUID* out, const char* section, const char* key, const char* iniFile);

} // namespace cu
