/*
 * Turns connector passwords from their old stored forms into plain text or into the forms that the
 * new connectors read. ProtectPassword joins key prefix and seed and hands them to Encipher, which
 * hashes them, derives the key, enciphers and writes the hexadecimal text; ReprotectXmlPassword
 * feeds it what DecryptXmlPassword recovers. The SyncML conversion stays with TEA: it deciphers
 * the old text to plain bytes, then enciphers these again in another byte order. The GroupWise and
 * Notes readers stop at the plain text and leave its protection to the caller.
 */
#include "configurationupgrade/handlers/PasswordProtection.h"

#include "configurationupgrade/support/ByteOrder.h"

#include "configurationupgrade/ResultCodes.h"
#include "configurationupgrade/handlers/TeaCipher.h"
#include "configurationupgrade/storage/ConnectorFileHash.h"
#include "configurationupgrade/support/Log.h"
#include "configurationupgrade/support/TextConversion.h"
#include "configurationupgrade/support/UniqueHandle.h"

#include <cryptopp/default.h>
#include <cryptopp/filters.h>
#include <cryptopp/hex.h>

#include <algorithm>
#include <cstdio>
#include <new>
#include <vector>

namespace cu {

namespace {

constexpr const char* kUnit = "PasswordProtection";
// Encipher asks for no key length, so the provider's default for RC2 applies. Another provider may
// derive a different key from the same hash, and the same password would then give another text.
constexpr const char kBaseProvider[] = "Microsoft Base Cryptographic Provider v1.0";
// The capacity declared to CryptEncrypt: a password whose enciphered form
// needs more is refused (plaintexts of up to 255 bytes fit).
constexpr DWORD kDeclaredCipherCapacity = 256;
// The plaintext buffer holds this much beyond the password.
constexpr size_t kCipherSlack = 100;
constexpr size_t kTeaBlockSize = 8;

// Overwrites a buffer that held a password before it is given back.
class WipedBytes {
public:
    // The size never changes after this, so the wipe covers the whole buffer. The zero fill
    // matters too: it supplies the closing NUL in ReadOldSyncMLText and the padding in
    // WriteNewSyncMLText.
    explicit WipedBytes(size_t size) : bytes_(size, 0) {}
    ~WipedBytes() { ::SecureZeroMemory(bytes_.data(), bytes_.size()); }
    uint8_t* data() { return bytes_.data(); }
    size_t size() const { return bytes_.size(); }

private:
    std::vector<uint8_t> bytes_;
};

// Call this directly after the failing function, before another call can replace the thread's last
// error. A last error of 0 still becomes a failure code; NTE_BAD_KEYSET (0x80090016) is negative
// as an HRESULT and passes unchanged, while a plain Win32 code such as 5 is converted.
HRESULT LastCryptError()
{
    const DWORD error = ::GetLastError();
    // CryptoAPI reports HRESULT values through GetLastError.
    return error == 0 ? CU_HR_E_FAIL
                      : (static_cast<HRESULT>(error) < 0 ? static_cast<HRESULT>(error) : ResultFromWin32(error));
}

HRESULT AcquireBaseProvider(UniqueCryptContext& context)
{
    if (::CryptAcquireContextA(context.put(), nullptr, kBaseProvider, PROV_RSA_FULL, CRYPT_VERIFYCONTEXT)) {
        return CU_S_OK;
    }
    // Only a missing key container leads to the second attempt, which creates one; another error
    // is answered at once.
    if (::GetLastError() != static_cast<DWORD>(NTE_BAD_KEYSET)) {
        return LastCryptError();
    }
    if (::CryptAcquireContextA(context.put(), nullptr, kBaseProvider, PROV_RSA_FULL,
                               CRYPT_VERIFYCONTEXT | CRYPT_NEWKEYSET)) {
        return CU_S_OK;
    }
    return LastCryptError();
}

HRESULT Encipher(const uint8_t* plain, size_t plainLength, const std::vector<uint8_t>& keyMaterial,
                 std::string& hexText)
{
    // RC2 works on 8-byte blocks and the padding adds 1 to 8 bytes: 255 bytes become 256 and fit,
    // 256 would become 264. An empty password still gives one block, so 16 digits.
    if (plainLength >= kDeclaredCipherCapacity) {
        return CU_HR_E_INVALIDARG;
    }
    UniqueCryptContext context;
    HRESULT hr = AcquireBaseProvider(context);
    if (Failed(hr)) {
        return hr;
    }
    UniqueCryptHash hash;
    if (!::CryptCreateHash(context.get(), CALG_MD5, 0, 0, hash.put()) ||
        !::CryptHashData(hash.get(), keyMaterial.data(), static_cast<DWORD>(keyMaterial.size()), 0)) {
        return LastCryptError();
    }
    // Declared after the hash, so that it is destroyed first.
    UniqueCryptKey key;
    if (!::CryptDeriveKey(context.get(), CALG_RC2, hash.get(), 0, key.put())) {
        return LastCryptError();
    }
    // CryptEncrypt works in place and may use the whole declared capacity, so the buffer is never
    // smaller: 10 bytes of password get 256, 200 get 300.
    WipedBytes buffer(std::max<size_t>(plainLength + kCipherSlack, kDeclaredCipherCapacity));
    std::copy(plain, plain + plainLength, buffer.data());
    DWORD length = static_cast<DWORD>(plainLength);
    // The length goes in as the plaintext size and comes back as the enciphered size. TRUE marks
    // the final block, which makes the provider add the padding.
    if (!::CryptEncrypt(key.get(), 0, TRUE, 0, buffer.data(), &length, kDeclaredCipherCapacity)) {
        return LastCryptError();
    }
    std::string text(2 * static_cast<size_t>(length), '\0');
    static const char kDigits[] = "0123456789ABCDEF";
    for (DWORD i = 0; i < length; ++i) {
        text[2 * i] = kDigits[buffer.data()[i] >> 4];
        text[2 * i + 1] = kDigits[buffer.data()[i] & 0x0F];
    }
    // The result is handed over only when complete, so a failure above leaves hexText as it was.
    hexText.swap(text);
    return CU_S_OK;
}

// The value of digits hexadecimal digits at text; false for another character.
bool ParseHex(const char* text, size_t digits, uint32_t& value)
{
    // Eight digits fill the value; more would shift the first ones out. The caller makes sure that
    // this many characters exist. "1F" gives 1, then 1 * 16 + 15 = 31.
    value = 0;
    for (size_t i = 0; i < digits; ++i) {
        const int digit = HexDigitValue(static_cast<unsigned char>(text[i]));
        if (digit < 0) {
            return false;
        }
        value = (value << 4) | static_cast<uint32_t>(digit);
    }
    return true;
}

// The old SyncML form: bytes as two hexadecimal digits each, TEA blocks of two
// big-endian words. The plaintext ends at its first NUL.
long ReadOldSyncMLText(const std::string& text, const std::array<uint32_t, 4>& key, std::string& plain)
{
    if (text.size() % kTeaBlockSize != 0) {
        return CU_PASSWORD_BAD_LENGTH;
    }
    // Two digits make a byte, so a block takes 16 digits: a text of 8 passes the check above but
    // is only 4 bytes and is refused here. An empty text passes both and gives an empty password.
    const size_t count = text.size() / 2;
    if (count % kTeaBlockSize != 0) {
        return CU_PASSWORD_BAD_LENGTH;
    }
    if (count > kSyncMLPasswordCapacity) {
        return CU_PASSWORD_TOO_LONG;
    }
    // The extra byte stays zero, so the search for the first NUL below ends inside the buffer even
    // when the blocks fill the capacity.
    WipedBytes bytes(kSyncMLPasswordCapacity + 1);
    for (size_t i = 0; i < count; ++i) {
        uint32_t value = 0;
        if (!ParseHex(text.data() + 2 * i, 2, value)) {
            return CU_PASSWORD_BAD_LENGTH;
        }
        bytes.data()[i] = static_cast<uint8_t>(value);
    }
    for (size_t offset = 0; offset < count; offset += kTeaBlockSize) {
        uint32_t block[2] = {LoadU32BigEndian(bytes.data() + offset), LoadU32BigEndian(bytes.data() + offset + 4)};
        TeaDecipher(block, key);
        StoreU32BigEndian(bytes.data() + offset, block[0]);
        StoreU32BigEndian(bytes.data() + offset + 4, block[1]);
    }
    plain.assign(reinterpret_cast<const char*>(bytes.data()));
    return CU_S_OK;
}

// The new SyncML form: chunks of 8 bytes (the last zero-padded), each two
// little-endian words enciphered with TEA and written "%08x%08x".
long WriteNewSyncMLText(const std::string& plain, const std::array<uint32_t, 4>& key, std::string& text)
{
    // Rounds up to whole blocks: 10 bytes become 16, 8 stay 8, 0 stays 0. As each byte takes two
    // digits, 128 padded bytes (256 digits) are the most that pass the check below.
    const size_t padded = (plain.size() + kTeaBlockSize - 1) / kTeaBlockSize * kTeaBlockSize;
    if (2 * padded > kSyncMLPasswordCapacity) {
        return CU_PASSWORD_TOO_LONG;
    }
    WipedBytes bytes(padded);
    std::copy(plain.begin(), plain.end(), bytes.data());
    text.clear();
    for (size_t offset = 0; offset < padded; offset += kTeaBlockSize) {
        // The bytes "abcd" load as 0x64636261 here, while the old form loads them as 0x61626364.
        // ReadOldSyncMLText would therefore return a text written here with the bytes of each word
        // reversed.
        uint32_t block[2] = {LoadU32(bytes.data() + offset), LoadU32(bytes.data() + offset + 4)};
        TeaEncipher(block, key);
        char chunk[17];
        std::snprintf(chunk, sizeof(chunk), "%08x%08x", static_cast<unsigned>(block[0]),
                      static_cast<unsigned>(block[1]));
        text += chunk;
    }
    return CU_S_OK;
}

} // namespace

uint32_t PasswordKeyHash(const std::vector<uint8_t>& keyMaterial)
{
    return FolderIdentifierHash(reinterpret_cast<const char*>(keyMaterial.data()), keyMaterial.size());
}

HRESULT ProtectPassword(const uint8_t* plain, size_t plainLength, const std::vector<uint8_t>& keyPrefix,
                        const uint8_t* keySeed, size_t keySeedLength, std::string& hexText, uint32_t* keyHash)
{
    // Cleared before the password is read, so plain must not point into hexText.
    hexText.clear();
    HRESULT hr = CU_S_OK;
    try {
        std::vector<uint8_t> keyMaterial(keyPrefix);
        keyMaterial.insert(keyMaterial.end(), keySeed, keySeed + keySeedLength);
        // The hash is set before the enciphering, so it may be filled in although the call fails;
        // go by the result, not by the hash.
        if (keyHash != nullptr) {
            *keyHash = PasswordKeyHash(keyMaterial);
        }
        // A null pointer is accepted with length 0, as an empty password.
        hr = (plain == nullptr && plainLength > 0) ? CU_HR_E_INVALIDARG : Encipher(plain, plainLength, keyMaterial, hexText);
    } catch (const std::bad_alloc&) {
        hr = CU_E_OUT_OF_MEMORY;
    }
    if (Failed(hr)) {
        hexText.clear();
        return TkSSLog_Error_S(kUnit, __LINE__, "a password could not be protected", hr);
    }
    return hr;
}

HRESULT DecryptXmlPassword(const std::string& hexText, const std::string& passPhrase, std::string& plain)
{
    plain.clear();
    try {
        std::string decrypted;
        // Each filter owns the one attached to it, so the decoder frees the whole chain, also when
        // an exception leaves the block. The sink only refers to decrypted, which must outlive it.
        CryptoPP::HexDecoder decoder(
            new CryptoPP::LegacyDecryptorWithMAC(passPhrase.c_str(), new CryptoPP::StringSink(decrypted)));
        decoder.Put(reinterpret_cast<const CryptoPP::byte*>(hexText.data()), hexText.size());
        // Ends the message and completes the integrity check, which throws on a mismatch; plain is
        // therefore assigned only afterwards.
        decoder.MessageEnd();
        plain.assign(decrypted.c_str());
        ::SecureZeroMemory(&decrypted[0], decrypted.size());
    } catch (const CryptoPP::Exception&) {
        // Malformed, or the pass phrase's check failed: the message of the
        // exception is not passed on, it may quote the data.
        plain.clear();
        return CU_NTE_BAD_DATA;
    } catch (const std::bad_alloc&) {
        plain.clear();
        return CU_E_OUT_OF_MEMORY;
    }
    return CU_S_OK;
}

HRESULT ReprotectXmlPassword(const std::string& oldText, const PasswordKeyMaterial& material, std::string& hexText,
                             uint32_t& keyHash)
{
    // Cleared before oldText is read, so the two must be different strings. When the decryption
    // fails, keyHash keeps its former value.
    hexText.clear();
    std::string plain;
    HRESULT hr = DecryptXmlPassword(oldText, material.xmlPassPhrase, plain);
    if (Succeeded(hr)) {
        // The XML connector's protection leaves the NUL out.
        hr = ProtectPassword(reinterpret_cast<const uint8_t*>(plain.data()), plain.size(), material.keyPrefix,
                             reinterpret_cast<const uint8_t*>(material.xmlKeySeed.data()), material.xmlKeySeed.size(),
                             hexText, &keyHash);
    }
    if (!plain.empty()) {
        ::SecureZeroMemory(&plain[0], plain.size());
    }
    return hr;
}

long DecryptGroupWisePassword(const std::string& hexText, const std::array<uint32_t, 4>& teaKey, uint8_t* plain,
                              size_t plainCapacity)
{
    if (plain != nullptr) {
        std::fill(plain, plain + plainCapacity, 0);
    }
    constexpr size_t kWordDigits = 8;
    if (hexText.size() % kWordDigits != 0) {
        return CU_PASSWORD_BAD_LENGTH;
    }
    const size_t words = hexText.size() / kWordDigits;
    const size_t byteCount = 4 * words;
    // TEA takes two words at a time: 24 digits are three words, 12 bytes, and are refused.
    if (byteCount % kTeaBlockSize != 0) {
        return CU_PASSWORD_BAD_LENGTH;
    }
    // A text that exactly fills plainCapacity is accepted and leaves no closing NUL; a caller that
    // needs one must keep a byte beyond the capacity it passes.
    if (plain == nullptr || byteCount > plainCapacity) {
        return CU_PASSWORD_TOO_LONG;
    }
    for (size_t word = 0; word < words; word += 2) {
        uint32_t block[2] = {};
        if (!ParseHex(hexText.data() + kWordDigits * word, kWordDigits, block[0]) ||
            !ParseHex(hexText.data() + kWordDigits * (word + 1), kWordDigits, block[1])) {
            // Blocks before the bad digit are already deciphered, so they are erased again and no
            // partial password remains.
            std::fill(plain, plain + plainCapacity, 0);
            return CU_PASSWORD_BAD_LENGTH;
        }
        TeaDecipher(block, teaKey);
        StoreU32(plain + 4 * word, block[0]);
        StoreU32(plain + 4 * word + 4, block[1]);
    }
    return CU_S_OK;
}

HRESULT ConvertSyncMLPassword(const wchar_t* oldText, wchar_t* newText, const std::array<uint32_t, 4>& teaKey)
{
    if (oldText == nullptr || newText == nullptr) {
        return CU_E_INVALID_ARGUMENT;
    }
    // Emptied first, so that each refusal below leaves an empty text. The two buffers must differ,
    // or the old text would be lost here.
    newText[0] = L'\0';
    long refusal = CU_S_OK;
    try {
        std::string oldBytes;
        std::string plain;
        std::string converted;
        std::wstring wide;
        if (!WideToCodePage(oldText, CP_THREAD_ACP, oldBytes) || oldBytes.size() >= kSyncMLPasswordCapacity) {
            refusal = CU_PASSWORD_TOO_LONG;
        } else {
            refusal = ReadOldSyncMLText(oldBytes, teaKey, plain);
        }
        if (refusal == CU_S_OK) {
            refusal = WriteNewSyncMLText(plain, teaKey, converted);
        }
        if (!plain.empty()) {
            ::SecureZeroMemory(&plain[0], plain.size());
        }
        // The strict comparison keeps room for the NUL in the caller's buffer.
        if (refusal == CU_S_OK && CodePageToWide(converted, CP_THREAD_ACP, wide) &&
            wide.size() < kSyncMLPasswordCapacity) {
            std::copy(wide.begin(), wide.end(), newText);
            newText[wide.size()] = L'\0';
        } else if (refusal == CU_S_OK) {
            refusal = CU_PASSWORD_TOO_LONG;
        }
    } catch (const std::bad_alloc&) {
        newText[0] = L'\0';
        return CU_E_OUT_OF_MEMORY;
    }
    if (refusal != CU_S_OK) {
        TkSSLog_Error_S(kUnit, __LINE__, "the SyncML password cannot be converted, it is left empty", refusal);
    }
    // A refusal also answers success, so a caller can tell it only by the empty newText, which an
    // empty old password gives as well.
    return CU_S_OK;
}

HRESULT ConvertSyncMLPassword(const wchar_t* oldText, wchar_t* newText)
{
    return ConvertSyncMLPassword(oldText, newText, InstalledPasswordKeyMaterial().teaKey);
}

std::string UnscrambleNotesPassword(const std::string& stored, uint8_t mask)
{
    std::string plain;
    plain.reserve(stored.size());
    for (const char c : stored) {
        const char unscrambled = static_cast<char>(static_cast<uint8_t>(c) ^ mask);
        // A stored byte equal to the mask ends the text. With mask 0x20, the bytes 0x41 0x20 0x42
        // give "a" and the last one is ignored.
        if (unscrambled == '\0') {
            break;
        }
        plain.push_back(unscrambled);
    }
    return plain;
}

} // namespace cu
