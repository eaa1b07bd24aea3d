/*
 * Carries out the upgrade from the decoded action data and reports it to the installer. RunUpgrade
 * loads the library, initializes it, registers the progress callback, upgrades and uninitializes.
 * Meanwhile CStageReporter passes each line to a lambda that feeds the log, the action data and
 * CProgressBar. Afterwards the result is explained, logged and, if asked for, written to a report,
 * whose failure does not change the answer.
 */
#include "tools/msiaction/UpgradeRun.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tools/cvinspect/InspectMessages.h"
#include "tools/cvupgrade/CStageReporter.h"
#include "tools/cvupgrade/CTraceOptionsForRun.h"
#include "tools/cvupgrade/CUpgradeLibrary.h"
#include "tools/cvupgrade/FailureCauses.h"
#include "tools/cvupgrade/ReportFile.h"
#include "tools/cvupgrade/UpgradeOutcome.h"
#include "tools/msiaction/ActionLines.h"
#include "tools/toolsupport/ToolCommandLine.h"
#include "tools/toolsupport/ToolConsole.h"

#include <objbase.h>

#include <utility>

namespace cu {
namespace msiaction {

namespace {

// Moves the installer's bar through kUpgradeProgressTicks as the library
// reports, never backwards (a rebuild of the configuration reports the
// engine's progress again).
class CProgressBar {
public:
    explicit CProgressBar(CInstallerSession& session) : session_(session) {}

    // Maps a report to an absolute position. Without a stage the code is a percentage of the first
    // slice: 50 gives 50 * 1000 / 100 = 500. With a stage, code 2003 is slice 4, and index 1 of 4
    // gives 4000 + 1 * 1000 / 4 = 4250.
    void Report(const tools::StageReport& report)
    {
        int target = 0;
        if (!report.stage) {
            // Capped so that the percentage cannot run into the slice of stage 2000, which starts
            // at 1000.
            const uint32_t percent = report.code > 100 ? 100 : report.code;
            target = static_cast<int>(percent) * kProgressSliceTicks / 100;
        } else {
            const int slice = static_cast<int>(report.code - 2000) + 1;
            // A count of 0 becomes 1 to avoid a division by zero, and the index is held below the
            // count, so that the target stays under the next slice.
            const size_t count = report.count == 0 ? 1 : report.count;
            const size_t index = report.index < count ? report.index : count - 1;
            target = slice * kProgressSliceTicks + static_cast<int>(index * kProgressSliceTicks / count);
        }
        MoveTo(target);
    }

    // Also used after a failed upgrade, so that the ticks reserved by PrepareUpgrade are used up
    // either way.
    void Finish() { MoveTo(kUpgradeProgressTicks); }

private:
    // The session takes increments, not positions, so the last position is kept here. After 4250 a
    // target of 500 is dropped, and one of 5000 advances by 750.
    void MoveTo(int target)
    {
        if (target > position_) {
            session_.AdvanceProgress(target - position_);
            position_ = target;
        }
    }

    CInstallerSession& session_;
    int position_ = 0;
};

std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

// Joins the numbers in the form that CU_COMPONENTS has: {0, 3, 7} becomes "0,3,7".
std::string ComponentText(const std::vector<uint32_t>& components)
{
    std::string text;
    for (const uint32_t component : components) {
        text += (text.empty() ? "" : ",") + std::to_string(component);
    }
    return text;
}

} // namespace

UINT RunUpgrade(CInstallerSession& session, const UpgradeActionData& data)
{
    const std::wstring oldConfiguration = JoinPath(data.oldDirectory, data.oldProfile + L".CFG");
    const std::wstring newConfiguration = JoinPath(data.newDirectory, data.newProfile + L".CFG");
    session.Info("upgrade: old " + Narrow(oldConfiguration) + ", new " + Narrow(newConfiguration) + ", product " +
                 Narrow(data.product) + ", language " + std::to_string(data.language) + ", components " +
                 ComponentText(data.components));

    tools::UpgradeRequest request;
    // The text was checked by the immediate action; here it is converted to the binary GUID that
    // the library's initialize call takes.
    if (FAILED(::CLSIDFromString(const_cast<wchar_t*>(data.product.c_str()), &request.product))) {
        session.Info("the product " + Narrow(data.product) + " is not a braced GUID");
        return ERROR_INSTALL_FAILURE;
    }
    request.upgrade = true;
    request.oldDirectory = data.oldDirectory;
    request.oldProfile = data.oldProfile;
    request.newDirectory = data.newDirectory;
    request.newProfile = data.newProfile;

    // The library reads its upgrade description through MSXML's COM classes.
    const ComInitialization com;
    // Declared after com and therefore destroyed before it, so COM's initialization outlasts the
    // library object.
    tools::CUpgradeLibrary library;
    const DWORD loadError = library.Load(data.library);
    if (loadError != 0) {
        // The Win32 code is turned into an HRESULT so that ResultLine can log it in the same form
        // as a result of the library.
        const HRESULT hr = ResultFromWin32(static_cast<long>(loadError));
        session.Info(Narrow(data.library) + " cannot be loaded: " + inspect::Win32Message(loadError));
        session.Info(ResultLine(hr));
        return ERROR_INSTALL_FAILURE;
    }
    // Needs the loaded module, so it cannot move above Load.
    const tools::LogFiles logFiles = tools::FindLogFiles(library.module(), tools::ProgramDirectory());

    CProgressBar bar(session);
    HRESULT hr = CU_S_OK;
    // Remembers which call hr came from, for ExplainFailure; it changes only when initialize
    // fails.
    tools::FailedCall failedCall = tools::FailedCall::Operation;
    {
        // The lambda holds references to session and bar, which are declared outside this block
        // and so outlive the reporter. The block also keeps the reporter alive until uninitialize
        // has returned.
        tools::CStageReporter reporter(data.oldDirectory, data.oldProfile, data.newDirectory, data.newProfile,
                                       [&session, &bar](const std::string& line, const tools::StageReport& report) {
                                           // Only the first line is passed on; without a line
                                           // break find gives npos, and substr takes the whole
                                           // text.
                                           const std::string text = line.substr(0, line.find('\n'));
                                           session.Info(text);
                                           // Percentages of the first slice go to the log and the
                                           // bar but not to the action data.
                                           if (report.stage) {
                                               session.ActionData(text);
                                           }
                                           bar.Report(report);
                                       });
        hr = library.initialize(&request.product, static_cast<uint32_t>(data.components.size()), data.components.data(),
                                data.language);
        // After a failed initialize neither the callback is set nor the upgrade called, but
        // uninitialize below still runs.
        if (FAILED(hr)) {
            failedCall = tools::FailedCall::Initialize;
        } else {
            library.setProgress(&tools::CStageReporter::OnProgress);
            hr = library.upgrade(data.oldDirectory.c_str(), data.oldProfile.c_str(), data.newDirectory.c_str(),
                                 data.newProfile.c_str());
        }
        // UpgradeUninitialize always answers success.
        IgnoreResult(library.uninitialize());
    }
    bar.Finish();

    const std::string cause = FAILED(hr) ? tools::ExplainFailure(hr, request, failedCall) : std::string();
    tools::UpgradeOutcome outcome = tools::DescribeUpgrade(request, hr);
    // The lines must be logged before the report is written, because outcome is moved into
    // UpgradeReport.
    for (const std::string& line : outcome.lines) {
        session.Info(line);
    }
    session.Info("log: " + Narrow(logFiles.log));
    session.Info(ResultLine(hr));
    if (!cause.empty()) {
        session.Info("cause: " + cause);
    }

    if (!data.report.empty()) {
        tools::ReportHeader header;
        header.tool = "cvmsiaction";
        header.command = "upgrade";
        // The header keeps a pointer, so request must live until the report has been written.
        header.request = &request;
        header.result = hr;
        header.cause = cause;
        header.log = logFiles.log;
        if (tools::WriteReportFile(data.report, tools::UpgradeReport(header, std::move(outcome)))) {
            session.Info("report: " + Narrow(data.report));
        } else {
            // The upgrade's own result stands: the installation goes on without the report.
            session.Info("warning: the report " + Narrow(data.report) + " cannot be written");
        }
    }
    // Success codes other than CU_S_OK also let the installation go on.
    return SUCCEEDED(hr) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

} // namespace msiaction
} // namespace cu
