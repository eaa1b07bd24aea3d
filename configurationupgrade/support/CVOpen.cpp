#include "configurationupgrade/support/CVOpen.h"

namespace cu {

namespace {

struct OpenMode {
    DWORD access;
    DWORD disposition;
};

// Access and disposition of modes 1 to 4.
bool LookUpMode(int mode, OpenMode& out)
{
    switch (mode) {
    case CV_OPEN_READ:
        out = {GENERIC_READ, OPEN_EXISTING};
        return true;
    case CV_OPEN_CREATE:
        out = {GENERIC_WRITE, CREATE_ALWAYS};
        return true;
    case CV_OPEN_APPEND:
        out = {GENERIC_WRITE, OPEN_ALWAYS};
        return true;
    case CV_OPEN_READWRITE:
        out = {GENERIC_READ | GENERIC_WRITE, OPEN_EXISTING};
        return true;
    default:
        return false;
    }
}

} // namespace

int CV_OPEN(const wchar_t* path, int mode, CvErrorInfo* errorInfo, HANDLE* handleOut, const char* /*sourceFile*/,
            int /*line*/, bool* sharesWriting)
{
    if (sharesWriting != nullptr) {
        *sharesWriting = false;
    }
    if (handleOut == nullptr) {
        return -1;
    }
    *handleOut = INVALID_HANDLE_VALUE;
    OpenMode open{};
    if (path == nullptr || !LookUpMode(mode, open)) {
        return -1;
    }
    HANDLE handle = ::CreateFileW(path, open.access, FILE_SHARE_READ, nullptr, open.disposition,
                                  FILE_ATTRIBUTE_NORMAL, nullptr);
    if (handle == INVALID_HANDLE_VALUE && mode == CV_OPEN_READ && ::GetLastError() == ERROR_SHARING_VIOLATION) {
        // Another program writes the file: read it alongside.
        handle = ::CreateFileW(path, open.access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, open.disposition,
                               FILE_ATTRIBUTE_NORMAL, nullptr);
        if (handle != INVALID_HANDLE_VALUE && sharesWriting != nullptr) {
            *sharesWriting = true;
        }
    }
    if (handle == INVALID_HANDLE_VALUE) {
        if (errorInfo != nullptr) {
            errorInfo->platformError = static_cast<uint16_t>(::GetLastError() & 0xFFFF);
        }
        return -1;
    }
    if (mode == CV_OPEN_APPEND) {
        LARGE_INTEGER start{};
        ::SetFilePointerEx(handle, start, nullptr, FILE_END);
    }
    *handleOut = handle;
    return 0;
}

} // namespace cu
