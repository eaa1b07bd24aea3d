#include "tools/msiaction/UpgradeRun.h"

#include "configurationupgrade/EarlierConfigurations.h"
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tools/cvinspect/CConfigurationDiff.h"
#include "tools/cvinspect/CConfigurationInspector.h"
#include "tools/cvinspect/DocumentRendering.h"
#include "tools/cvinspect/InspectMessages.h"
#include "tools/cvupgrade/CStageReporter.h"
#include "tools/cvupgrade/CTraceOptionsForRun.h"
#include "tools/cvupgrade/CUpgradeLibrary.h"
#include "tools/cvupgrade/FailureCauses.h"
#include "tools/cvupgrade/UpgradeSummary.h"
#include "tools/msiaction/ActionLines.h"
#include "tools/toolsupport/ToolCommandLine.h"
#include "tools/toolsupport/ToolConsole.h"

#include <nlohmann/json.hpp>

#include <objbase.h>

#include <set>
#include <sstream>

namespace cu {
namespace msiaction {

namespace {

using inspect::CInspectValue;

// Moves the installer's bar through kUpgradeProgressTicks as the library
// reports, never backwards (a rebuild of the configuration reports the
// engine's progress again).
class CProgressBar {
public:
    explicit CProgressBar(CInstallerSession& session) : session_(session) {}

    void Report(const tools::StageReport& report)
    {
        int target = 0;
        if (!report.stage) {
            const uint32_t percent = report.code > 100 ? 100 : report.code;
            target = static_cast<int>(percent) * kProgressSliceTicks / 100;
        } else {
            const int slice = static_cast<int>(report.code - 2000) + 1;
            const size_t count = report.count == 0 ? 1 : report.count;
            const size_t index = report.index < count ? report.index : count - 1;
            target = slice * kProgressSliceTicks + static_cast<int>(index * kProgressSliceTicks / count);
        }
        MoveTo(target);
    }

    void Finish() { MoveTo(kUpgradeProgressTicks); }

private:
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

std::string ComponentText(const std::vector<uint32_t>& components)
{
    std::string text;
    for (const uint32_t component : components) {
        text += (text.empty() ? "" : ",") + std::to_string(component);
    }
    return text;
}

// The inspection of a location; an empty object when nothing could be inspected.
CInspectValue Inspect(const std::wstring& directory, const std::wstring& profile)
{
    CInspectValue document;
    inspect::CConfigurationInspector inspector(directory, profile);
    if (inspector.Inspect(document) != 0) {
        document = CInspectValue::Object();
    }
    return document;
}

// Writes the report, replacing a file of that name; never through a link.
bool WriteReport(const std::wstring& path, const std::string& text)
{
    const DWORD attributes = ::GetFileAttributesW(path.c_str());
    if (attributes != INVALID_FILE_ATTRIBUTES &&
        (attributes & (FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY)) != 0) {
        return false;
    }
    UniqueFile file(::CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                  FILE_ATTRIBUTE_NORMAL | FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    DWORD written = 0;
    return file && ::WriteFile(file.get(), text.data(), static_cast<DWORD>(text.size()), &written, nullptr) &&
           written == text.size();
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
    tools::CUpgradeLibrary library;
    const DWORD loadError = library.Load(data.library);
    if (loadError != 0) {
        const HRESULT hr = ResultFromWin32(static_cast<long>(loadError));
        session.Info(Narrow(data.library) + " cannot be loaded: " + inspect::Win32Message(loadError));
        session.Info(ResultLine(hr));
        return ERROR_INSTALL_FAILURE;
    }
    const tools::LogFiles logFiles = tools::FindLogFiles(library.module(), tools::ProgramDirectory());

    CProgressBar bar(session);
    HRESULT hr = CU_S_OK;
    tools::FailedCall failedCall = tools::FailedCall::Operation;
    {
        tools::CStageReporter reporter(data.oldDirectory, data.oldProfile, data.newDirectory, data.newProfile,
                                       [&session, &bar](const std::string& line, const tools::StageReport& report) {
                                           const std::string text = line.substr(0, line.find('\n'));
                                           session.Info(text);
                                           if (report.stage) {
                                               session.ActionData(text);
                                           }
                                           bar.Report(report);
                                       });
        hr = library.initialize(&request.product, static_cast<uint32_t>(data.components.size()), data.components.data(),
                                data.language);
        if (FAILED(hr)) {
            failedCall = tools::FailedCall::Initialize;
        } else {
            library.setProgress(&tools::CStageReporter::OnProgress);
            const std::set<std::wstring> before = ListEarlierConfigurations(data.newDirectory, data.newProfile);
            hr = library.upgrade(data.oldDirectory.c_str(), data.oldProfile.c_str(), data.newDirectory.c_str(),
                                 data.newProfile.c_str());
            for (const std::wstring& aside : ListEarlierConfigurations(data.newDirectory, data.newProfile)) {
                if (before.count(aside) == 0) {
                    session.Info("set aside: " + Narrow(aside));
                }
            }
        }
        // UpgradeUninitialize always answers success.
        IgnoreResult(library.uninitialize());
    }
    bar.Finish();

    const std::string cause = FAILED(hr) ? tools::ExplainFailure(hr, request, failedCall) : std::string();
    nlohmann::ordered_json summaryJson, diffJson;
    if (SUCCEEDED(hr)) {
        const CInspectValue oldDocument = Inspect(data.oldDirectory, data.oldProfile);
        const CInspectValue newDocument = Inspect(data.newDirectory, data.newProfile);
        inspect::CConfigurationDiff diff(oldDocument, newDocument);
        const CInspectValue diffDocument = diff.Build(true);
        // The connector directories as the upgrade's record names them (all of them without one).
        UpgradeRecord record;
        const bool recorded =
            SUCCEEDED(ReadUpgradeRecord(UpgradeRecordPath(data.newDirectory, data.newProfile), record));
        const tools::UpgradeSummary summary =
            tools::SummarizeUpgrade(newDocument, diffDocument, recorded ? &record : nullptr);
        std::istringstream lines(tools::SummaryText(summary));
        for (std::string line; std::getline(lines, line);) {
            session.Info(line);
        }
        session.Info("new configuration: " + Narrow(newConfiguration));
        if (summary.paired.empty()) {
            session.Info("warning: the upgrade succeeded but carried no profile: no new profile has an old profile "
                         "of its data type");
        }
        if (!data.report.empty()) {
            summaryJson = tools::SummaryJson(summary);
            diffJson = inspect::ToJson(diffDocument);
        }
    }
    session.Info("log: " + Narrow(logFiles.log));
    session.Info(ResultLine(hr));
    if (!cause.empty()) {
        session.Info("cause: " + cause);
    }

    if (!data.report.empty()) {
        nlohmann::ordered_json document = nlohmann::ordered_json::object();
        document["tool"] = "cvmsiaction";
        document["version"] = tools::ToolVersion();
        document["command"] = "upgrade";
        document["product"] = Narrow(data.product);
        document["old"] = {{"directory", Narrow(data.oldDirectory)}, {"profile", Narrow(data.oldProfile)}};
        document["new"] = {{"directory", Narrow(data.newDirectory)},
                           {"profile", Narrow(data.newProfile)},
                           {"configurationDirectory", Narrow(newConfiguration)}};
        document["result"] = {{"code", HexCode(hr)}, {"meaning", DescribeResult(hr)}, {"cause", cause}};
        document["log"] = Narrow(logFiles.log);
        document["summary"] = std::move(summaryJson);
        document["diff"] = std::move(diffJson);
        const std::string text = document.dump(2, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
        if (WriteReport(data.report, text)) {
            session.Info("report: " + Narrow(data.report));
        } else {
            // The upgrade's own result stands: the installation goes on without the report.
            session.Info("warning: the report " + Narrow(data.report) + " cannot be written");
        }
    }
    return SUCCEEDED(hr) ? ERROR_SUCCESS : ERROR_INSTALL_FAILURE;
}

} // namespace msiaction
} // namespace cu
