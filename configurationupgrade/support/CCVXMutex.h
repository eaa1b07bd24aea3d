// A named system mutex derived from a file's path, serialising access to the
// file or its directory across threads and processes. Every step is traced
// (LogTracef) and every failure logged (source unit "ccvxmutex").
//
// Results: 0, 15041 (time-out), 15129 (any other failure).
#pragma once

#include "configurationupgrade/support/UniqueHandle.h"

#include <windows.h>

#include <string>

namespace cu {

class CCVXMutex {
public:
    CCVXMutex() = default;
    // The owner calls Close; the destructor only closes a handle still held.
    ~CCVXMutex();
    CCVXMutex(const CCVXMutex&) = delete;
    CCVXMutex& operator=(const CCVXMutex&) = delete;

    // Creates (or opens) the mutex of path: "$_CVMTX_$" + hash of the upper-cased path.
    [[nodiscard]] long CreateForPath(const char* path);
    // Creates (or opens) the mutex "$_CVMTX_$" + objectName, upper-cased.
    [[nodiscard]] long Create(const char* objectName);
    // Waits at most timeout ms: 0 when obtained, 15041 on time-out, 15129 on failure.
    [[nodiscard]] long Lock(DWORD timeout);
    long Unlock();
    long Close();

    const std::string& name() const { return name_; }
    HANDLE handle() const { return handle_.get(); }

    // The hash text of an (upper-cased) path: h = h * 31 + signed byte, in
    // lower-case hexadecimal without leading zeros.
    static std::string HashText(const std::string& text);

private:
    std::string name_;
    UniqueHandle handle_;
};

} // namespace cu
