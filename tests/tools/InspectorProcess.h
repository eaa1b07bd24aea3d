// Runs cvinspect.exe (beside the test executable) as a child process.
#pragma once

#include "tests/support/ChildProcess.h"

namespace cutest {

using InspectorRun = ProgramRun;

inline InspectorRun RunInspector(const std::vector<std::wstring>& arguments)
{
    return RunProgram(L"cvinspect.exe", arguments);
}

} // namespace cutest
