/*
 * Writes a tool's text straight to the Windows handles, bypassing the C runtime and its line-end
 * translation, and supplies the arguments and program directory. WriteOut and WriteError share
 * Write, which gives up silently when a handle is missing or a write fails.
 */
#include "tools/toolsupport/ToolConsole.h"

#include "configurationupgrade/support/TextConversion.h"

#include <windows.h>

#include <fcntl.h>
#include <io.h>

#include <algorithm>
#include <cstdio>

namespace cu {
namespace tools {

namespace {

void Write(DWORD which, const std::string& text)
{
    const HANDLE handle = ::GetStdHandle(which);
    if (handle == nullptr || handle == INVALID_HANDLE_VALUE) {
        return;
    }
    DWORD mode = 0;
    // Succeeds only for a console handle, so files and pipes fall through to the byte loop below.
    if (::GetConsoleMode(handle, &mode)) {
        const std::wstring wide = Utf8ToWide(text);
        size_t done = 0;
        while (done < wide.size()) {
            const DWORD piece = static_cast<DWORD>(std::min<size_t>(wide.size() - done, 16384));
            DWORD written = 0;
            // A write may take less than the piece, so the loop advances by the count reported.
            // Zero ends it, as it would otherwise never finish.
            if (!::WriteConsoleW(handle, wide.data() + done, piece, &written, nullptr) || written == 0) {
                return;
            }
            done += written;
        }
        return;
    }
    size_t done = 0;
    while (done < text.size()) {
        const DWORD piece = static_cast<DWORD>(std::min<size_t>(text.size() - done, 1u << 20));
        DWORD written = 0;
        if (!::WriteFile(handle, text.data() + done, piece, &written, nullptr) || written == 0) {
            return;
        }
        done += written;
    }
}

} // namespace

void WriteOut(const std::string& text) { Write(STD_OUTPUT_HANDLE, text); }
void WriteError(const std::string& text) { Write(STD_ERROR_HANDLE, text); }

void UseLfLineEnds()
{
    // Flushed first, so text already buffered goes out under the old mode.
    std::fflush(stdout);
    std::fflush(stderr);
    _setmode(_fileno(stdout), _O_BINARY);
    _setmode(_fileno(stderr), _O_BINARY);
}

std::vector<std::string> Utf8Arguments(int argc, wchar_t** argv)
{
    std::vector<std::string> arguments;
    for (int i = 0; i < argc; ++i) {
        arguments.push_back(WideToUtf8(argv[i]));
    }
    return arguments;
}

std::wstring ProgramDirectory()
{
    std::wstring path(MAX_PATH, L'\0');
    for (;;) {
        const DWORD n = ::GetModuleFileNameW(nullptr, &path[0], static_cast<DWORD>(path.size()));
        // A result equal to the buffer size means the path was cut off, so the buffer doubles,
        // from 260 to 520 and so on.
        if (n < path.size()) {
            path.resize(n);
            break;
        }
        path.resize(path.size() * 2);
    }
    return path.substr(0, path.find_last_of(L"\\/"));
}

} // namespace tools
} // namespace cu
