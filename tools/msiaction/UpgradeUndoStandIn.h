// Temporary: the library's undo of a recorded upgrade is being written
// beside this code (configurationupgrade/manager/UpgradeUndo.h, with this
// declaration). Until it is there, this stand-in answers S_FALSE where
// nothing is recorded and CU_HR_E_NOTIMPL where something is; the two files
// go when the library's function comes.
#pragma once

#include <windows.h>

#include <string>

namespace cu {

// Undoes the upgrade recorded at the new location (its journal, else its
// completed record): CU_S_OK when it undid a run, S_FALSE when none is
// recorded, a failure code when something could not be undone.
[[nodiscard]] HRESULT UndoRecordedUpgrade(const std::wstring& newDirectory, const std::wstring& newProfile);

} // namespace cu
