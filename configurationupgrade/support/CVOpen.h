// The shared file-open routine of the legacy-format code and the log writer.
#pragma once

#include <windows.h>

#include <cstdint>

namespace cu {

// Open modes of CV_OPEN. Every open shares reading with others.
enum CvOpenMode : int {
    CV_OPEN_READ = 1,       // read, open existing
    CV_OPEN_CREATE = 2,     // write, create always (truncate)
    CV_OPEN_APPEND = 3,     // write, open always, positioned at the end
    CV_OPEN_READWRITE = 4,  // read and write, open existing
};

// Error information of a failed open: the platform's last-error code (16 bits)
// lands in the second field.
struct CvErrorInfo {
    uint16_t reserved = 0;
    uint16_t platformError = 0;
};

// Opens path (UTF-16) in mode. On failure answers -1, sets *handleOut to
// INVALID_HANDLE_VALUE and stores the last-error code in errorInfo (when given);
// on success answers 0. sourceFile and line name the caller and have no effect.
// A read open that fails with a sharing violation is tried once more sharing
// reading and writing; sharesWriting (when given) then says true: another may
// write the file while it is open. The caller closes the handle with CloseHandle.
[[nodiscard]] int CV_OPEN(const wchar_t* path, int mode, CvErrorInfo* errorInfo, HANDLE* handleOut,
                          const char* sourceFile, int line, bool* sharesWriting = nullptr);

} // namespace cu
