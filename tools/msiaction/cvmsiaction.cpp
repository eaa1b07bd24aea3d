// cvmsiaction.dll: the custom actions through which a Windows Installer
// package runs a configuration upgrade (README.md, "The upgrade inside an
// installer"):
//   PrepareConfigurationUpgrade   immediate: checks the public properties and
//                                 hands them to the two actions below
//   RunConfigurationUpgrade       deferred: the upgrade through the installed
//                                 configurationupgrade.dll
//   RollBackConfigurationUpgrade  rollback, scheduled before the deferred
//                                 action: undoes a successful upgrade when a
//                                 later action of the installation fails
// Each answers ERROR_SUCCESS or ERROR_INSTALL_FAILURE; no exception leaves one.
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tools/msiaction/CInstallerSession.h"
#include "tools/msiaction/UpgradeActionData.h"
#include "tools/msiaction/UpgradePreparation.h"
#include "tools/msiaction/UpgradeRollback.h"
#include "tools/msiaction/UpgradeRun.h"

#include <new>

namespace {

using namespace cu::msiaction;

typedef UINT (*DeferredWork)(CInstallerSession&, const UpgradeActionData&);

// The data that the immediate action handed over; none when it found nothing to upgrade.
UINT RunDeferred(MSIHANDLE install, const char* name, DeferredWork work)
{
    CInstallerSession session(install);
    const std::wstring text = session.Property(L"CustomActionData");
    if (text.empty()) {
        session.Info(std::string(name) + ": nothing to do (no upgrade was scheduled)");
        return ERROR_SUCCESS;
    }
    UpgradeActionData data;
    std::string problem;
    if (!DecodeActionData(text, data, problem)) {
        session.Info(std::string(name) + ": the action data cannot be read: " + problem);
        return ERROR_INSTALL_FAILURE;
    }
    return work(session, data);
}

template <typename Work>
UINT Guarded(MSIHANDLE install, Work work)
{
    // The library's code linked in here reads configurations through
    // temporary copies (the summary, the causes) and undoes a recorded
    // upgrade: what it meets is in the installer's log, never in a log of the
    // library beside the installer's own program.
    cu::SwitchLogOffForProcess();
    try {
        return work();
    } catch (const std::bad_alloc&) {
        CInstallerSession(install).Info("out of memory");
    } catch (...) {
        CInstallerSession(install).Info("unexpected failure");
    }
    return ERROR_INSTALL_FAILURE;
}

} // namespace

extern "C" UINT __stdcall PrepareConfigurationUpgrade(MSIHANDLE install)
{
    return Guarded(install, [install] {
        CInstallerSession session(install);
        return PrepareUpgrade(session);
    });
}

extern "C" UINT __stdcall RunConfigurationUpgrade(MSIHANDLE install)
{
    return Guarded(install, [install] { return RunDeferred(install, "upgrade", &RunUpgrade); });
}

extern "C" UINT __stdcall RollBackConfigurationUpgrade(MSIHANDLE install)
{
    return Guarded(install, [install] { return RunDeferred(install, "rollback", &RollBackUpgrade); });
}
