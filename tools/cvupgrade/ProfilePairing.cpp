/*
 * Works out which new profile came from which old one. Both profile files are copied into one
 * workspace and turned into small documents, the configuration diff matches them, and the matches
 * that have an old side become the result. The order of the diff is kept, and CStageReporter
 * relies on it when it uses its report count as an index into the list.
 */
#include "tools/cvupgrade/ProfilePairing.h"

#include "configurationupgrade/support/DataTypeCodes.h"
#include "tools/cvinspect/CConfigurationDiff.h"
#include "tools/cvinspect/CInspectWorkspace.h"
#include "tools/cvinspect/ProfileFileReport.h"

namespace cu {
namespace tools {

namespace {

using inspect::CInspectValue;

// A document that holds only the "profiles" section of a location.
CInspectValue ProfilesDocument(inspect::CInspectWorkspace& workspace, const std::wstring& directory,
                               const std::wstring& profile, const wchar_t* copyName)
{
    CInspectValue document = CInspectValue::Object();
    CInspectValue& section = document.Set("profiles", CInspectValue::Object());
    std::wstring copy;
    // Any failure to copy is recorded as "missing", not just an absent file. The document is
    // returned in each case, so the diff always has two sides to compare.
    if (workspace.CopyIn(directory + L"\\" + profile + L".CFG\\cvsync.psf", copyName, &copy) != 0) {
        section.Set("status", CInspectValue::Text("missing"));
        return document;
    }
    CInspectValue content = CInspectValue::Object();
    std::vector<std::string> notes;
    if (!inspect::ReadProfileFile(copy, content, notes).empty()) {
        section.Set("status", CInspectValue::Text("unreadable"));
        return document;
    }
    section.Set("status", CInspectValue::Text("read"));
    // Names and Items run in parallel, so one index takes an entry and its name across to the
    // section.
    for (size_t i = 0; i < content.Names().size(); ++i) {
        section.Set(content.Names()[i], content.Items()[i]);
    }
    return document;
}

} // namespace

std::vector<PairedProfile> ReadPairedProfiles(const std::wstring& oldDirectory, const std::wstring& oldProfile,
                                              const std::wstring& newDirectory, const std::wstring& newProfile)
{
    std::vector<PairedProfile> paired;
    inspect::CInspectWorkspace workspace;
    if (workspace.Create() != 0) {
        return paired;
    }
    // The two copies share a workspace and therefore need different names.
    const CInspectValue oldDocument = ProfilesDocument(workspace, oldDirectory, oldProfile, L"old.psf");
    const CInspectValue newDocument = ProfilesDocument(workspace, newDirectory, newProfile, L"new.psf");
    inspect::CConfigurationDiff diff(oldDocument, newDocument);
    const CInspectValue result = diff.Build(false);
    const CInspectValue* profiles = result.Find("profiles");
    if (profiles == nullptr) {
        return paired;
    }
    for (const CInspectValue& pair : profiles->Items()) {
        const CInspectValue* old = pair.Find("old");
        const CInspectValue* identity = pair.Find("new");
        // A new profile without an old partner is left out: it would shift the positions of those
        // after it and raise the total shown in the progress lines.
        if (old == nullptr || old->IsNull() || identity == nullptr) continue;
        // A pair without a data type is kept with -1, so it still holds its place in the order.
        paired.push_back({identity->IntegerOf("id"), pair.IntegerOf("dataType", -1)});
    }
    return paired;
}

// A code without a case here keeps its number in the text, so the progress line can still be told
// apart.
std::string DataTypeName(int64_t dataType)
{
    switch (dataType) {
    case kDataTypeAppointments: return "appointments";
    case kDataTypeContacts: return "contacts";
    case kDataTypeTasks: return "tasks";
    case kDataTypeMemos: return "memos";
    case kDataTypeMail: return "e-mail";
    default: return "data type " + std::to_string(dataType);
    }
}

} // namespace tools
} // namespace cu
