// The password protection against independent computations: the CryptoAPI
// base provider's MD5 + RC2 derivation redone with Crypto++, texts of
// Crypto++'s legacy pass-phrase encryptor, and published TEA vectors.
#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/PasswordKeyMaterial.h"
#include "configurationupgrade/handlers/PasswordProtection.h"
#include "configurationupgrade/handlers/TeaCipher.h"
#include "configurationupgrade/support/TextConversion.h"
#include "tests/support/TestFiles.h"

#include "tests/handlers/PasswordReference.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace cutest;

namespace {

// Yields 3, 10, 17 and so on, cut to 8 bits. The step is odd, so no value recurs within 256
// positions, and a prefix that is shifted or reordered changes the MD5 input and the key hash.
std::vector<uint8_t> TestPrefix()
{
    std::vector<uint8_t> prefix(cu::kPasswordKeyPrefixSize);
    for (size_t i = 0; i < prefix.size(); ++i) {
        prefix[i] = static_cast<uint8_t>(i * 7 + 3);
    }
    return prefix;
}

const std::array<uint32_t, 4> kZeroKey = {0, 0, 0, 0};
// Published TEA vector: key, plaintext, ciphertext.
const std::array<uint32_t, 4> kVectorKey = {0x41ea3a0a, 0x4e8e7829, 0xc88ba95e, 0xb84e28af};

} // namespace

TEST(PasswordProtectionTest, ProtectPasswordMatchesTheBaseProvidersDerivation)
{
    const std::vector<uint8_t> prefix = TestPrefix();
    const std::string seed = "Seed of a test";
    // The derivation hashes the prefix first, then the seed without its NUL. The references must
    // be fed the same bytes in that order, or both the hexadecimal text and the hash differ.
    std::vector<uint8_t> material(prefix);
    material.insert(material.end(), seed.begin(), seed.end());
    // Lengths around the block size, the NUL enciphered or not, the longest that fits.
    const std::string plains[] = {std::string(), std::string("secret"), std::string("secret\0", 7),
                                  std::string("8 bytes!"), std::string(255, 'p')};
    // PKCS#5 padding adds 1 to 8 bytes, so 0, 6 and 7 bytes fill one 8-byte RC2 block (16 digits),
    // 8 bytes need a second block, and 255 become 256. The length goes in separately, which lets
    // the empty text and the embedded NUL through unchanged.
    for (const std::string& plain : plains) {
        SCOPED_TRACE(plain.size());
        std::string hex;
        uint32_t hash = 0;
        EXPECT_EQ(S_OK, cu::ProtectPassword(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), prefix,
                                            reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), hex, &hash));
        EXPECT_EQ(ReferenceProtection(plain, material), hex);
        EXPECT_EQ(ReferenceKeyHash(material), hash);
    }
    // One that does not fit the declared capacity is refused.
    const std::string tooLong(256, 'p');
    // With padding, 256 bytes would grow to 264. The text starts non-empty so that the check below
    // shows a failure clears it; the null hash pointer also exercises a caller that wants no hash.
    std::string hex = "left over";
    EXPECT_TRUE(FAILED(cu::ProtectPassword(reinterpret_cast<const uint8_t*>(tooLong.data()), tooLong.size(), prefix,
                                           reinterpret_cast<const uint8_t*>(seed.data()), seed.size(), hex,
                                           nullptr)));
    EXPECT_EQ("", hex);
}

TEST(PasswordProtectionTest, XmlPasswordsOfTheLegacyEncryptor)
{
    const std::string phrase = "A pass phrase";
    std::string plain;
    // The encryptor's output carries a salt that varies from call to call, so the test deciphers
    // fresh text instead of comparing with a fixed one.
    EXPECT_EQ(S_OK, cu::DecryptXmlPassword(LegacyEncrypt("Open Sesame", phrase), phrase, plain));
    EXPECT_EQ("Open Sesame", plain);
    EXPECT_EQ(S_OK, cu::DecryptXmlPassword(LegacyEncrypt("", phrase), phrase, plain));
    EXPECT_EQ("", plain);

    std::string tampered = LegacyEncrypt("Open Sesame", phrase);
    // Swapping to '0', or to '1' where a '0' stood, always changes the digit and keeps it
    // hexadecimal. The refusal therefore has to come from the decryption's own checks, not from
    // the hexadecimal parsing.
    tampered[tampered.size() - 3] = tampered[tampered.size() - 3] == '0' ? '1' : '0';
    // An empty text is refused, while the encrypted form of an empty password above succeeds with
    // an empty result. "ABCD" decodes well but its two bytes are too short to be an encrypted
    // text.
    const std::string refused[] = {tampered, LegacyEncrypt("Open Sesame", "another phrase"), "not hexadecimal", "",
                                   "ABCD"};
    for (const std::string& text : refused) {
        SCOPED_TRACE(text);
        plain = "left over";
        EXPECT_EQ(cu::CU_NTE_BAD_DATA, cu::DecryptXmlPassword(text, phrase, plain));
        EXPECT_EQ("", plain);
    }
}

TEST(PasswordProtectionTest, ReprotectXmlPasswordLeavesTheNulOut)
{
    cu::PasswordKeyMaterial material = cu::DefaultPasswordKeyMaterial();
    material.keyPrefix = TestPrefix();
    std::vector<uint8_t> keyMaterial(material.keyPrefix);
    // The seed comes from the same material object that is passed to the call, so the reference
    // follows the default seed if that changes.
    keyMaterial.insert(keyMaterial.end(), material.xmlKeySeed.begin(), material.xmlKeySeed.end());
    std::string hex;
    uint32_t hash = 0;
    EXPECT_EQ(S_OK, cu::ReprotectXmlPassword(LegacyEncrypt("pw", material.xmlPassPhrase), material, hex, hash));
    EXPECT_EQ(ReferenceProtection("pw", keyMaterial), hex);
    // "pw" with and without its NUL both pad to one block, 16 digits either way. The length cannot
    // tell them apart, hence this comparison of contents.
    EXPECT_NE(ReferenceProtection(std::string("pw\0", 3), keyMaterial), hex);
    EXPECT_EQ(ReferenceKeyHash(keyMaterial), hash);
    // The text still holds the successful result from above, so finding it empty afterwards proves
    // that a refusal clears it.
    EXPECT_EQ(cu::CU_NTE_BAD_DATA, cu::ReprotectXmlPassword("0011", material, hex, hash));
    EXPECT_EQ("", hex);
}

TEST(PasswordProtectionTest, TeaKnownVectors)
{
    struct Vector {
        std::array<uint32_t, 4> key;
        uint32_t plain[2];
        uint32_t cipher[2];
    };
    // The vectors chain: the first ciphertext, 41ea3a0a 94baa940, supplies the last key word and
    // the first plaintext word of the second, whose own first cipher word, 4e8e7829, is in turn
    // the second word of the third key.
    const Vector vectors[] = {
        {kZeroKey, {0, 0}, {0x41ea3a0a, 0x94baa940}},
        {{0, 0, 0, 0x41ea3a0a}, {0x94baa940, 0}, {0x4e8e7829, 0x7d8236d8}},
        {kVectorKey, {0xb6b62088, 0}, {0xa0a47295, 0x8fadf3b3}},
    };
    for (const Vector& v : vectors) {
        // Both cipher functions work in place, so the constant vector is copied. Deciphering then
        // starts from the enciphered block and must restore the plaintext.
        uint32_t block[2] = {v.plain[0], v.plain[1]};
        cu::TeaEncipher(block, v.key);
        EXPECT_EQ(v.cipher[0], block[0]);
        EXPECT_EQ(v.cipher[1], block[1]);
        cu::TeaDecipher(block, v.key);
        EXPECT_EQ(v.plain[0], block[0]);
        EXPECT_EQ(v.plain[1], block[1]);
    }
}

TEST(PasswordProtectionTest, GroupWisePasswords)
{
    uint8_t plain[16];
    // The published vector's ciphertext as two words: the plaintext words
    // come out little-endian.
    EXPECT_EQ(0, cu::DecryptGroupWisePassword("A0ED0B452C5DF93D", kVectorKey, plain, sizeof(plain)));
    // The 12 bytes not listed are zero. Four belong to the second plaintext word; the last eight
    // lie beyond the deciphered block in an array not initialised here, so the call itself has to
    // clear them.
    const uint8_t expected[16] = {0x88, 0x20, 0xb6, 0xb6};
    EXPECT_EQ(0, memcmp(expected, plain, sizeof(plain)));

    struct Refusal {
        std::string text;
        size_t capacity;
        long expected;
    };
    const Refusal refusals[] = {
        {"A0A472958FAD", 16, cu::CU_PASSWORD_BAD_LENGTH},      // not whole words
        {"A0A47295", 16, cu::CU_PASSWORD_BAD_LENGTH},          // 4 bytes, no whole block
        {"A0G13044LJCVF8R6", 16, cu::CU_PASSWORD_BAD_LENGTH},  // not hexadecimal
        {"A0ED0B452C5DF93D", 7, cu::CU_PASSWORD_TOO_LONG},
    };
    for (const Refusal& r : refusals) {
        SCOPED_TRACE(r.text);
        // The filler makes the zero check below meaningful: a refusal must leave an empty string,
        // not the old contents. A capacity of 7 is one byte short of the single block.
        memset(plain, 0x55, sizeof(plain));
        EXPECT_EQ(r.expected, cu::DecryptGroupWisePassword(r.text, kVectorKey, plain, r.capacity));
        EXPECT_EQ(0, plain[0]);
    }
}

TEST(PasswordProtectionTest, SyncMLPasswordsChangeForm)
{
    // The old form: big-endian words; "Pass1234" as one block.
    uint32_t block[2] = {0x50617373, 0x31323334};
    cu::TeaEncipher(block, kVectorKey);
    char oldText[17];
    snprintf(oldText, sizeof(oldText), "%08X%08X", block[0], block[1]);
    // The new form: little-endian words, the last chunk zero-padded. The
    // old text below holds the bytes 88 20 B6 B6, which as little-endian words
    // are the published vector's plaintext.
    uint32_t oldBlock[2] = {0x8820b6b6, 0};
    cu::TeaEncipher(oldBlock, kVectorKey);
    char oldFour[17];
    // Lower-case digits here and upper-case ones above exercise both spellings of the old form.
    // Padding to 8 digits keeps a word with leading zeros from shifting the next.
    snprintf(oldFour, sizeof(oldFour), "%08x%08x", oldBlock[0], oldBlock[1]);

    wchar_t newText[cu::kSyncMLPasswordCapacity];
    EXPECT_EQ(S_OK, cu::ConvertSyncMLPassword(cu::Utf8ToWide(oldFour).c_str(), newText, kVectorKey));
    EXPECT_EQ(L"a0a472958fadf3b3", std::wstring(newText));

    // Round trip of an ASCII password: decipher the new form by hand.
    EXPECT_EQ(S_OK, cu::ConvertSyncMLPassword(cu::Utf8ToWide(oldText).c_str(), newText, kVectorKey));
    ASSERT_EQ(16u, std::wstring(newText).size());  // 8 bytes: one chunk
    uint32_t back[2] = {};
    // The width of 8 splits the 16 digits into two words; without it the first conversion would
    // swallow them all. The assertion stops the test before words that were not read are
    // deciphered.
    ASSERT_EQ(2, swscanf(newText, L"%8x%8x", &back[0], &back[1]));
    cu::TeaDecipher(back, kVectorKey);
    EXPECT_EQ(0x73736150u, back[0]);  // "Pass" little-endian
    // '1' is 0x31 and sits in the lowest byte, whereas the old form held the same four characters
    // as 0x31323334.
    EXPECT_EQ(0x34333231u, back[1]);

    // Refused: not whole blocks, not hexadecimal, longer than the buffer.
    const std::wstring refused[] = {L"0123456789ab", L"0123456789abcdeX", std::wstring(8 * 33, L'0')};
    for (const std::wstring& text : refused) {
        newText[0] = L'x';
        // Unreadable text counts as success with an empty password; only the null pointers below
        // yield an error code.
        EXPECT_EQ(S_OK, cu::ConvertSyncMLPassword(text.c_str(), newText, kVectorKey));
        EXPECT_EQ(L"", std::wstring(newText));
    }
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, cu::ConvertSyncMLPassword(nullptr, newText, kVectorKey));
    EXPECT_EQ(cu::CU_E_INVALID_ARGUMENT, cu::ConvertSyncMLPassword(L"", nullptr, kVectorKey));
}

TEST(PasswordProtectionTest, NotesPasswordsUnscramble)
{
    EXPECT_EQ("", cu::UnscrambleNotesPassword("", 0x5A));
    // 0x3B ^ 0x5A is 0x61, 'a', and 0x38 ^ 0x5A is 0x62, 'b'.
    EXPECT_EQ("ab", cu::UnscrambleNotesPassword(std::string("\x3B\x38", 2), 0x5A));
    // A byte equal to the mask ends the text.
    EXPECT_EQ("a", cu::UnscrambleNotesPassword(std::string("\x3B\x5A\x38", 3), 0x5A));
}

TEST(PasswordProtectionTest, KeyMaterialSettings)
{
    TempDirectory dir;
    const std::wstring file = dir / L"passwordkeys.cfg";
    const cu::PasswordKeyMaterial defaults = cu::DefaultPasswordKeyMaterial();
    EXPECT_EQ(cu::kPasswordKeyPrefixSize, defaults.keyPrefix.size());
    EXPECT_EQ(std::string("\x07\x02", 2), std::string(defaults.keyPrefix.begin(), defaults.keyPrefix.begin() + 2));
    EXPECT_EQ("Quartz Meadow 9", defaults.xmlKeySeed);
    EXPECT_EQ("Mild Rain Over Far Hill", defaults.xmlPassPhrase);
    // The extra parentheses keep the macro from taking the commas inside the braces as argument
    // separators.
    EXPECT_EQ((std::array<uint32_t, 4>{0x5A1C7E30u, 0x9B24D6F1u, 0x0E83C75Au, 0x62F9B04Du}), defaults.teaKey);

    std::string prefixHex;
    for (const uint8_t b : TestPrefix()) {
        char digits[3];
        // Two digits per byte, so that the first byte, 3, is written "03" and the pairs stay
        // aligned.
        snprintf(digits, sizeof(digits), "%02x", b);
        prefixHex += digits;
    }
    ASSERT_TRUE(WriteFileText(file, "[Password Protection]\r\nKeyPrefix=" + prefixHex +
                                        "\r\nXmlKeySeed=seed\r\nXmlPassPhrase=phrase\r\n"
                                        "TeaKey=00000001000000020000000300000004\r\nNotesMask=3c\r\n"));
    cu::PasswordKeyMaterial read = cu::ReadPasswordKeyMaterial(cu::WideToUtf8(file));
    EXPECT_EQ(TestPrefix(), read.keyPrefix);
    EXPECT_EQ("seed", read.xmlKeySeed);
    EXPECT_EQ("phrase", read.xmlPassPhrase);
    // The 32 digits are read as four words of 8, most significant digit first.
    EXPECT_EQ((std::array<uint32_t, 4>{1, 2, 3, 4}), read.teaKey);
    EXPECT_EQ(0x3C, read.notesMask);

    // Malformed values keep their defaults; absent ones too.
    ASSERT_TRUE(WriteFileText(file, "[Password Protection]\r\nKeyPrefix=0102\r\nTeaKey=xyz\r\nNotesMask=100\r\n"));
    // The prefix decodes to two bytes, not the required size, the key is not hexadecimal, and the
    // mask, read as hexadecimal like "3c" above, is 256 and exceeds a byte. The values from the
    // first reading must not survive either.
    read = cu::ReadPasswordKeyMaterial(cu::WideToUtf8(file));
    EXPECT_EQ(defaults.keyPrefix, read.keyPrefix);
    EXPECT_EQ(defaults.teaKey, read.teaKey);
    EXPECT_EQ(defaults.notesMask, read.notesMask);
    EXPECT_EQ(defaults.xmlKeySeed, read.xmlKeySeed);
}
