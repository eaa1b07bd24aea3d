/*
 * Reads one profile storage file into document members: its version and, for each configuration
 * storage, the header, the default profile and the numbered profiles. ReadProfileFile depends on a
 * fixed order: the structural check, then ProbeFile, which notes the version and the record
 * streams present, then ReadConfiguration, which loads the records through CCVXProfile. The probe
 * has to precede the loads because loading converts a file of an older version, so the path must
 * name a copy that may be changed. Trouble within a configuration is recorded in its members and
 * in notes, while a file that fails as a whole is answered with a text.
 */
#include "tools/cvinspect/ProfileFileReport.h"

#include "configurationupgrade/legacy/CCVXProfile.h"
#include "configurationupgrade/legacy/CCVXProfileLayout.h"
#include "configurationupgrade/legacy/CCVXProfileStorage.h"
#include "configurationupgrade/support/CompoundFileCheck.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tools/cvinspect/InspectMessages.h"

#include <cstdio>
#include <cwchar>
#include <set>

namespace cu {
namespace inspect {

namespace {

using Value = CInspectValue;
namespace ps = profilestorage;

// One configuration storage of the file as found before anything is loaded.
struct ConfigurationElement {
    std::wstring name;
    // Parsed leniently and cut to 16 bits, so it identifies the storage reliably just when
    // nameReadable is set.
    int16_t number = 0;
    bool nameReadable = false;  // "Config_%d" of its own number
    std::set<int32_t> recordIds;  // profile record streams present
};

// The stored version and the configuration storages, read from the root
// without loading a profile (which would convert the file first).
HRESULT ProbeFile(const std::wstring& path, uint32_t& version, bool& versionRead,
                  std::vector<ConfigurationElement>& configurations)
{
    ps::ComPtr<IStorage> root;
    HRESULT hr = ps::OpenRoot(path, root);
    if (FAILED(hr)) {
        return hr;
    }
    ps::ComPtr<IStream> stream;
    uint8_t bytes[4] = {};
    // Compared with S_OK because S_FALSE, a usual COM answer to a short read, would pass
    // SUCCEEDED. A version that cannot be read does not fail the probe; ReadProfileFile decides on
    // it.
    versionRead = SUCCEEDED(ps::OpenStream(root.Get(), ProfileFileNames::kVersion, stream)) &&
                  ps::ReadExact(stream.Get(), sizeof(bytes), bytes) == S_OK;
    version = versionRead ? LoadU32(bytes) : 0;
    std::vector<std::wstring> names;
    hr = ps::ElementNames(root.Get(), true, names);
    if (FAILED(hr)) {
        return hr;
    }
    const std::wstring prefix = std::wstring(ProfileFileNames::kConfigPrefix) + L"_";
    for (const std::wstring& name : names) {
        // Storages with other names are skipped without a note.
        if (name.compare(0, prefix.size(), prefix) != 0) continue;
        ConfigurationElement element;
        element.name = name;
        element.number = static_cast<int16_t>(std::wcstol(name.c_str() + prefix.size(), nullptr, 10));
        // The name is rebuilt from the number and compared, which catches what the lenient parse
        // lets through: "Config_07" and "Config_7x" both parse as 7, and "Config_65537" becomes 1
        // in 16 bits, but none of them equals the rebuilt name.
        element.nameReadable = ps::ConfigStorageName(element.number) == name;
        ps::ComPtr<IStorage> config;
        std::vector<std::wstring> streams;
        // A storage that cannot be opened or listed stays in the result with no record ids. If its
        // header can be read later, its numbered profiles are then counted as missing.
        if (SUCCEEDED(ps::OpenStorage(root.Get(), name, config)) &&
            SUCCEEDED(ps::ElementNames(config.Get(), false, streams))) {
            for (const std::wstring& stream : streams) {
                wchar_t* end = nullptr;
                const long id = std::wcstol(stream.c_str(), &end, 10);
                // The same comparison for record streams: the whole name must be a number in its
                // plain decimal form. "07" is not accepted as record 7, and the test for an empty
                // name is needed because wcstol would read it as 0.
                if (!stream.empty() && end != nullptr && *end == L'\0' && ps::DecimalName(id) == stream) {
                    element.recordIds.insert(id);
                }
            }
        }
        configurations.push_back(element);
    }
    return S_OK;
}

// Given as text because Value::Integer is signed: a value with the top bit set would appear
// negative. The buffer holds "0x", 16 digits and the terminator with room to spare.
std::string Hex64(uint64_t value)
{
    char text[24];
    std::snprintf(text, sizeof(text), "0x%016llX", static_cast<unsigned long long>(value));
    return text;
}

// Value::Text stores its argument as given and expects UTF-8, so texts from the file pass through
// DisplayText first.
Value Text(const std::string& text) { return Value::Text(DisplayText(text)); }

// The profile count is reported as stored, even if fewer records exist; ReadConfiguration reports
// the difference as "missingProfiles".
Value HeaderValue(const ProfileHeaderFields& h)
{
    Value v = Value::Object();
    v.Set("connectorName", Text(h.connectorName));
    v.Set("configurationNumber", Value::Integer(h.configurationNumber));
    v.Set("profileCount", Value::Integer(h.profileCount));
    v.Set("text1", Text(h.text1));
    v.Set("text2", Text(h.text2));
    v.Set("number1", Value::Integer(h.number1));
    v.Set("text3", Text(h.text3));
    v.Set("text4", Text(h.text4));
    v.Set("text5", Text(h.text5));
    v.Set("text6", Text(h.text6));
    v.Set("number2", Value::Integer(h.number2));
    v.Set("text7", Text(h.text7));
    v.Set("flag", Value::Integer(h.flag));
    v.Set("number3", Value::Integer(h.number3));
    return v;
}

const char* RangeTypeName(int16_t type)
{
    switch (type) {
    case kRangeFixedDefault: return "1980-01-01 to 2400-12-31";
    case kRangeAsStored: return "as stored";
    case kRangeOneWeek: return "today and 6 days after";
    case kRangeTwoWeeks: return "today and 13 days after";
    case kRangeThirtyDays: return "today and 29 days after";
    case kRangeAroundToday: return "days before and after today";
    case kRangeFromToday: return "today to 2400-12-31";
    default: return "unknown (read as 1980-01-01 to 2400-12-31)";
    }
}

Value DateRange(const ProfileRecordFields& p)
{
    Value v = Value::Object();
    v.Set("type", Value::Integer(p.rangeType));
    v.Set("meaning", Value::Text(RangeTypeName(p.rangeType)));
    v.Set("daysBefore", Value::Integer(p.daysBefore));
    v.Set("daysAfter", Value::Integer(p.daysAfter));
    // Ranges relative to today are computed when the profile is loaded; only
    // the fixed ones are shown as dates, so that a report does not change with
    // the day it is made.
    const bool fixed = p.rangeType < kRangeOneWeek || p.rangeType > kRangeFromToday;
    // Codes below kRangeOneWeek or above kRangeFromToday count as fixed, which includes the
    // unknown codes that RangeTypeName describes. A new type relative to today must lie within
    // these bounds, or its dates would change the report from day to day.
    if (fixed) {
        v.Set("start", Value::Text(DayNumberText(p.rangeStart)));
        v.Set("end", Value::Text(DayNumberText(p.rangeEnd)));
    }
    return v;
}

// The member names matter to the readable text, where RoleOf finds "option7" and "option10" by
// name; renaming them here would lose their remarks. The sequence goes from option3 to option5.
Value Options(const ProfileRecordFields& p)
{
    Value v = Value::Object();
    v.Set("option1", Value::Integer(p.option1));
    v.Set("option2", Value::Integer(p.option2));
    v.Set("option3", Value::Integer(p.option3));
    v.Set("option5", Value::Integer(p.option5));
    v.Set("option6", Value::Integer(p.option6));
    v.Set("option7", Value::Integer(p.option7));
    v.Set("option8", Value::Integer(p.option8));
    v.Set("option9", Value::Integer(p.option9));
    v.Set("option10", Value::Integer(p.option10));
    v.Set("option11", Value::Integer(p.option11));
    v.Set("option12", Value::Integer(p.option12));
    v.Set("option13", Value::Integer(p.option13));
    v.Set("option14", Value::Integer(p.option14));
    v.Set("option15", Value::Integer(p.option15));
    v.Set("option16", Value::Integer(p.option16));
    v.Set("option17", Value::Integer(p.option17));
    v.Set("option18", Value::Integer(p.option18));
    return v;
}

template <size_t N>
Value Numbers(const std::array<uint32_t, N>& numbers)
{
    Value v = Value::Array();
    // Widened from unsigned 32 bits to 64 bits, so numbers above 2147483647 stay positive.
    for (uint32_t n : numbers) v.Append(Value::Integer(n));
    return v;
}

template <size_t N>
bool AllZero(const std::array<uint8_t, N>& bytes)
{
    for (uint8_t b : bytes) {
        if (b != 0) return false;
    }
    return true;
}

// The slots that hold anything other than a new record's code -1 and zero data.
Value Slots(const ProfileRecordFields& p)
{
    Value v = Value::Array();
    for (size_t i = 0; i < p.slots.size(); ++i) {
        const ProfileSlot& slot = p.slots[i];
        if (slot.code == -1 && AllZero(slot.data)) continue;
        Value s = Value::Object();
        // The index is stored because unused slots are left out: if slots 0 and 5 are in use, the
        // array has two entries, and position no longer tells the slot.
        s.Set("slot", Value::Integer(static_cast<int64_t>(i)));
        s.Set("code", Value::Integer(slot.code));
        s.Set("data", Value::Text(HexBytes(slot.data.data(), slot.data.size())));
        v.Append(std::move(s));
    }
    return v;
}

Value Entries(const std::vector<FileMapEntry>& entries)
{
    Value v = Value::Array();
    for (const FileMapEntry& e : entries) {
        Value entry = Value::Object();
        entry.Set("key", Value::Integer(e.key));
        entry.Set("name1", Text(e.name1));
        entry.Set("name2", Text(e.name2));
        entry.Set("name3", Text(e.name3));
        entry.Set("value", Value::Integer(e.value));
        entry.Set("stamp", Value::Text(Hex64(e.stamp)));
        v.Append(std::move(entry));
    }
    return v;
}

// Describes the record that the last LoadProfile left in file. The same object serves all ids of a
// configuration, so this must run after a successful load and before the next one.
Value ProfileValue(const CCVXProfile& file, int32_t id)
{
    const ProfileRecordFields& p = file.profile;
    Value v = Value::Object();
    v.Set("id", Value::Integer(id));
    // Set answers a reference into v's vector of members, which a later Set on v may reallocate. A
    // nested object or array must therefore be filled before the next member is added to v, here
    // and for the other references below.
    Value& partner = v.Set("partner", Value::Object());
    partner.Set("name", Text(p.textA));
    partner.Set("systemId", Value::Integer(p.partnerSystemId));
    v.Set("dataType", Value::Integer(p.dataType));
    v.Set("optionCode", Value::Integer(p.optionCode));
    // Repeats the code of slot 0, so that it is present even when Slots leaves that slot out as
    // unused.
    v.Set("filterSlot", Value::Integer(p.slots[0].code));
    Value& texts = v.Set("texts", Value::Object());
    texts.Set("textB", Text(p.textB));
    texts.Set("textC", Text(p.textC));
    texts.Set("textD", Text(p.textD));
    v.Set("options", Options(p));
    v.Set("dateRange", DateRange(p));
    Value& masks = v.Set("changeMasks", Value::Array());
    masks.Append(Value::Text(Hex64(p.changeMask1)));
    masks.Append(Value::Text(Hex64(p.changeMask2)));
    v.Set("slots", Slots(p));
    Value& blocks = v.Set("numberBlocks", Value::Array());
    blocks.Append(Numbers(p.numberBlock1));
    blocks.Append(Numbers(p.numberBlock2));
    blocks.Append(Numbers(p.numberBlock3));
    Value& bytes = v.Set("byteBlocks", Value::Array());
    bytes.Append(Value::Text(HexBytes(p.byteBlock1.data(), p.byteBlock1.size())));
    bytes.Append(Value::Text(HexBytes(p.byteBlock2.data(), p.byteBlock2.size())));
    Value& flags = v.Set("flags", Value::Array());
    for (uint8_t flag : p.flags) flags.Append(Value::Integer(flag));
    Value& map = v.Set("fileMap", Value::Object());
    map.Set("nextKey", Value::Integer(file.nextKey()));
    map.Set("twoListFlag", Value::Integer(file.twoListFlag()));
    map.Set("listA", Entries(file.fileMap().EntriesOfA()));
    map.Set("listB", Entries(file.fileMap().EntriesOfB()));
    return v;
}

std::string ProfileError(long code)
{
    if (code == kProfileRecordMissing) return "record missing (code 0x3AB9)";
    if (code == kProfileStorageFailure) return "storage or stream not readable (code 0x3ABA)";
    if (code == kProfileInvalid) return "profile id not valid for the header's profile count (code -1)";
    char text[64];
    // The cast shows other negative codes in two's complement: -2 becomes 0xFFFFFFFE with the
    // platform's 32-bit long.
    std::snprintf(text, sizeof(text), "not readable (code 0x%lX)", static_cast<unsigned long>(code));
    return text;
}

std::string Narrow(const std::wstring& text) { return WideToUtf8(text); }

// Reads one configuration; false when the file could not be converted (no
// later load can succeed then).
bool ReadConfiguration(const std::string& path, const ConfigurationElement& element, bool oldVersion,
                       Value& configuration, std::vector<std::string>& notes)
{
    const std::string where = Narrow(element.name);
    configuration.Set("storage", Value::Text(where));
    configuration.Set("number", Value::Integer(element.number));
    // Answers true, because a bad name concerns this storage alone and the following ones can
    // still be read.
    if (!element.nameReadable) {
        configuration.Set("error", Value::Text("the storage's name is not of the form Config_<number>"));
        notes.push_back(where + ": the storage's name is not of the form Config_<number>");
        return true;
    }
    CCVXProfile file;
    file.SetFilePath(path);
    // Set before the header is read: apart from the path, it is all that tells the object which
    // configuration is meant.
    file.header.configurationNumber = element.number;
    if (!file.ReadWriteHeader(false)) {
        configuration.Set("error", Value::Text("header not readable"));
        notes.push_back(where + ": header not readable");
        return true;
    }
    configuration.Set("header", HeaderValue(file.header));
    const int32_t count = file.header.profileCount;
    // The default profile comes first, then count consecutive ids from kFirstProfileId. A count of
    // zero or less adds none.
    std::vector<int32_t> ids;
    ids.push_back(kDefaultProfileId);
    for (int32_t i = 0; i < count; ++i) ids.push_back(kFirstProfileId + i);

    // Stays null when the default record is absent, which is not counted as missing.
    Value defaultProfile;
    Value profiles = Value::Array();
    int32_t missing = 0;
    for (const int32_t id : ids) {
        if (element.recordIds.count(id) == 0) {
            // A record that is not there is not asked for: a damaged profile
            // count would otherwise cost one open of the file per number.
            if (id != kDefaultProfileId) ++missing;
            continue;
        }
        const long code = file.LoadProfile(id);
        if (code != 0) {
            // In a file of an older version a storage failure is taken as a failed conversion. The
            // return comes before the profiles are stored, so this configuration keeps its header
            // and the error but shows none of the profiles collected so far.
            if (oldVersion && code == kProfileStorageFailure) {
                configuration.Set("error", Value::Text("the file could not be converted to the current version"));
                notes.push_back(where + ": the file could not be converted to the current version");
                return false;
            }
            // A record that fails to load keeps its place in the result, with its id and the error
            // in place of its fields, and the loop goes on.
            Value broken = Value::Object();
            broken.Set("id", Value::Integer(id));
            broken.Set("error", Value::Text(ProfileError(code)));
            notes.push_back(where + " profile " + std::to_string(id) + ": " + ProfileError(code));
            (id == kDefaultProfileId ? defaultProfile : profiles.Append(Value())) = std::move(broken);
            continue;
        }
        if (id == kDefaultProfileId) {
            defaultProfile = ProfileValue(file, id);
        } else {
            profiles.Append(ProfileValue(file, id));
        }
    }
    configuration.Set("defaultProfile", std::move(defaultProfile));
    configuration.Set("profiles", std::move(profiles));
    // The member appears just when something is missing. With a count of 5 and streams for two of
    // those ids, the note says that 3 of 5 records are missing.
    if (missing > 0) {
        configuration.Set("missingProfiles", Value::Integer(missing));
        notes.push_back(where + ": " + std::to_string(missing) + " of " + std::to_string(count) +
                        " profile records are missing");
    }
    return true;
}

} // namespace

std::string DayNumberText(uint32_t day)
{
    // Civil date of a count of days since 1 March of year 0 (1 January 1900 is
    // day 693901 of that count).
    const int64_t z = static_cast<int64_t>(day) + 693901;
    // The calendar repeats after 400 years, or 146097 days. The day is unsigned, so z is not
    // negative and plain division rounds the right way. Day 0 gives z 693901, era 4 and day 109513
    // of that era.
    const int64_t era = z / 146097;
    const int64_t doe = z - era * 146097;
    // Takes out the leap days before dividing by 365, which gives the year of the era, 0 to 399.
    // For day 0 this is (109513 - 75 + 2 - 0) / 365 = 299, and the day of the year that starts in
    // March is then 306.
    const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Counting from March puts the leap day at the end of the year, and five months from there
    // have 153 days, so months follow from a division. Day 306 gives mp 10, which is January, and
    // d 1.
    const int64_t mp = (5 * doy + 2) / 153;
    const int64_t d = doy - (153 * mp + 2) / 5 + 1;
    const int64_t m = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the next civil year, as the counted year starts in March: 299
    // + 1600 + 1 = 1900 for day 0.
    const int64_t y = yoe + era * 400 + (m <= 2 ? 1 : 0);
    char text[32];
    std::snprintf(text, sizeof(text), "%04lld-%02lld-%02lld", static_cast<long long>(y), static_cast<long long>(m),
                  static_cast<long long>(d));
    return text;
}

std::string ReadProfileFile(const std::wstring& path, CInspectValue& content, std::vector<std::string>& notes)
{
    // The platform's reader trusts the file (a cycle in its directory tree
    // makes it walk without end): it sees only a file that passed the
    // library's structural check.
    CompoundFileCheck check;
    if (!check.CheckFile(path)) {
        // Separates a file whose structure is bad from one that could not be read for another
        // reason.
        return (check.Damaged() ? "damaged: " : "cannot be read: ") + check.Problem();
    }
    uint32_t version = 0;
    bool versionRead = false;
    std::vector<ConfigurationElement> elements;
    const HRESULT hr = ProbeFile(path, version, versionRead, elements);
    if (FAILED(hr)) {
        return "not a profile storage file: " + ResultMessage(hr);
    }
    // The last of the checks that reject the whole file. They all return before content gets a
    // member, so a rejected file leaves it as it was.
    if (!versionRead) {
        return "the file has no readable \"Version\" stream";
    }
    const bool oldVersion = version < kProfileFileVersion;
    content.Set("fileVersion", Value::Integer(version, true));
    // Derived from the stored version alone, before any load is tried; it is also true when the
    // conversion then fails.
    content.Set("converted", Value::Boolean(oldVersion));
    // This reference stays valid because content gets no further member after it.
    Value& configurations = content.Set("configurations", Value::Array());
    const std::string utf8Path = WideToUtf8(path);
    bool convertible = true;
    for (const ConfigurationElement& element : elements) {
        Value& configuration = configurations.Append(Value::Object());
        // After a failed conversion the remaining storages are still listed, with the same error,
        // but no load is tried. They add nothing to notes, where the first failure already stands.
        if (!convertible) {
            configuration.Set("storage", Value::Text(Narrow(element.name)));
            configuration.Set("number", Value::Integer(element.number));
            configuration.Set("error", Value::Text("the file could not be converted to the current version"));
            continue;
        }
        convertible = ReadConfiguration(utf8Path, element, oldVersion, configuration, notes);
    }
    return std::string();
}

} // namespace inspect
} // namespace cu
