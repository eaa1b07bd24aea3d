// The Outlook Express handler: the identity number of the current user's
// registry (1 when there is none) and the e-mail settings.
#include "configurationupgrade/handlers/ImplOEConnectorUpgradeHandler.h"
#include "configurationupgrade/support/UniqueHandle.h"
#include "tests/handlers/HandlerFixture.h"

#include <gtest/gtest.h>

#include <windows.h>

#include <cstring>
#include <string>

using namespace cutest;

namespace {

// A registry key of this test under HKEY_CURRENT_USER, removed before and
// after use; the handler is told to read its identity number there.
class IdentityKey {
public:
    // The process id in the name keeps test programs that run at the same time out of each other's
    // key. Removing first clears a key left by an earlier process with the same id that ended
    // before its destructor ran.
    IdentityKey() : name_("Software\\cutest-OEIdentity" + std::to_string(::GetCurrentProcessId())) { Remove(); }
    ~IdentityKey() { Remove(); }

    const std::string& name() const { return name_; }

    void SetNumber(DWORD number) { Set(REG_DWORD, &number, sizeof(number)); }
    // The size of a REG_SZ value counts its terminating NUL, hence the + 1: "3" is stored as two
    // bytes.
    void SetText(const char* text) { Set(REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1)); }
    // Creates the key but no "Profile" value: withValue is false, so the type and the null data
    // are never used.
    void CreateEmpty() { Set(REG_NONE, nullptr, 0, false); }

private:
    // A failed ASSERT returns from this function only; the calling test records the failure and
    // runs on.
    void Set(DWORD type, const void* data, DWORD size, bool withValue = true)
    {
        cu::UniqueRegKey key;
        ASSERT_EQ(ERROR_SUCCESS, ::RegCreateKeyExA(HKEY_CURRENT_USER, name_.c_str(), 0, nullptr, 0, KEY_WRITE,
                                                   nullptr, key.put(), nullptr));
        if (withValue) {
            ASSERT_EQ(ERROR_SUCCESS,
                      ::RegSetValueExA(key.get(), "Profile", 0, type, static_cast<const BYTE*>(data), size));
        }
    }
    // The result is ignored because the key is often absent, as in the constructor and in the
    // NoKey case. RegDeleteKeyA refuses a key that has subkeys, and this class makes none.
    void Remove() const { ::RegDeleteKeyA(HKEY_CURRENT_USER, name_.c_str()); }

    std::string name_;
};

cu::IConnectorUpgradeHandler* NewOE(const IdentityKey& key)
{
    return new cu::ImplOEConnectorUpgradeHandler(key.name());
}

} // namespace

TEST(OEHandlerTest, IdentityNumberAndMailSettings)
{
    enum class Registry { NoKey, NoValue, Number3, Text };
    struct Case {
        const char* name;
        Registry registry;
        uint32_t dataType;
        const char* profile;
        bool mailCopied;
    };
    const Case cases[] = {
        {"no key, e-mail", Registry::NoKey, kMail, "1", true},
        {"no value, e-mail", Registry::NoValue, kMail, "1", true},
        {"number 3, appointments", Registry::Number3, kAppointments, "3", false},
        {"number 3, e-mail", Registry::Number3, kMail, "3", true},
        {"text value", Registry::Text, kAppointments, "1", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Built anew for each row, so the number 3 of one case is gone before the text case
        // begins.
        IdentityKey key;
        switch (c.registry) {
        case Registry::NoKey: break;
        case Registry::NoValue: key.CreateEmpty(); break;
        case Registry::Number3: key.SetNumber(3); break;
        // The same digit as in the number cases, but as REG_SZ: the expected profile is "1", so
        // the type of the value decides, not just what it says.
        case Registry::Text: key.SetText("3"); break;
        }
        HandlerSides sides;
        sides.SetOld("", "OE_USER", "Ann Express");
        sides.SetOld("", "OE_EMAIL", "ann@example.org");
        // Taken after the old settings are in place, so the comparison at the end of the pass
        // shows whether the handler changed the old side.
        const TreeSnapshot before = sides.OldSnapshot();
        EXPECT_EQ(S_OK, RunSettingsUpgrade(NewOE(key), sides.Info(c.dataType)));
        EXPECT_EQ(c.profile, sides.NewValue("", "Profile"));
        // The profile is expected for both data types, the two mail settings for e-mail only,
        // although the old side holds them in each case.
        EXPECT_EQ(c.mailCopied ? "Ann Express" : "<missing>", sides.NewValue("", "OE_USER"));
        EXPECT_EQ(c.mailCopied ? "ann@example.org" : "<missing>", sides.NewValue("", "OE_EMAIL"));
        EXPECT_EQ(before, sides.OldSnapshot());
    }
}

TEST(OEHandlerTest, MissingMailSettingsAreSkipped)
{
    IdentityKey key;
    HandlerSides sides;
    sides.SetOld("", "OE_EMAIL", "ann@example.org");
    // A missing name must neither fail the run nor stop the address after it from being copied.
    EXPECT_EQ(S_OK, RunSettingsUpgrade(NewOE(key), sides.Info(kMail)));
    EXPECT_EQ("1", sides.NewValue("", "Profile"));
    EXPECT_EQ("<missing>", sides.NewValue("", "OE_USER"));
    EXPECT_EQ("ann@example.org", sides.NewValue("", "OE_EMAIL"));
}
