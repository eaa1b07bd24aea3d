// Warnings of the running upgrade: what it skipped or did in a way that its
// user should know of although the upgrade went on (a connector setting not
// carried, a password protected with placeholder key material, an old file
// that is a link and was not read). Code anywhere below the manager notes
// them; the upgrade writes them into its record (UpgradeRecord.h), where the
// host finds them after a success. A warning is one line of text, names
// files and keys but never a secret, and is noted once however often the
// same text comes.
#pragma once

#include <string>
#include <vector>

namespace cu {

// Notes a warning of the running upgrade. Never throws: a warning that finds
// no memory is lost, and the refused allocation fails the upgrade anyway.
void NoteUpgradeWarning(const std::string& text) noexcept;
// Whether text is among the warnings noted since the list was last taken or
// cleared (so that a caller logs a warning once when it first notes it).
bool IsUpgradeWarningNoted(const std::string& text) noexcept;
// The warnings noted since the list was last taken or cleared, in the order
// first noted; the list is empty afterwards.
std::vector<std::string> TakeUpgradeWarnings();
// Empties the list (at the start of an upgrade).
void ClearUpgradeWarnings() noexcept;

} // namespace cu
