// The temporary directories of the library (and of the tools around it): one
// recognisable form in the platform's temporary path,
//
//     cuw-PPPPPPPP-SSSSSSSSSSSSSSSS-N.tmp
//
// where P is the owning process's id and S its start time (both in
// hexadecimal), so that a later process can tell a directory whose owner has
// ended (killed in the middle of an upgrade, say) from one in use. Each is
// made under a fresh name with one call that fails when the name is taken
// (then the next name is drawn): no name is reserved first and given up, so
// no other program's entry is ever taken over.
#pragma once

#include <windows.h>

#include <cstddef>
#include <string>

namespace cu {

// Makes a new directory of the form above; false when none could be made.
// Once it is made, out names it without a further allocation, so that its
// owner always learns of it.
[[nodiscard]] bool MakeOwnedTemporaryDirectory(std::wstring& out);

// Removes every directory of the form above in the temporary path whose
// owning process has ended, with what is in it (links inside are left, with
// what holds them); never one of a process that runs, and nothing of another
// form. Answers how many were removed.
size_t RemoveAbandonedTemporaryDirectories();

// Whether name (without a directory) has the form above; when it has, the
// owner's process id and start time.
[[nodiscard]] bool ParseOwnedTemporaryName(const std::wstring& name, DWORD& processId, ULONGLONG& startTime);

} // namespace cu
