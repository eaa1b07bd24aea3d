#include "configurationupgrade/legacy/FieldTextConversion.h"

#include "configurationupgrade/legacy/RecordFileCodes.h"
#include "configurationupgrade/support/TextConversion.h"

#include <cstring>
#include <string>

namespace cu {

namespace {

std::string FieldText(char* field, size_t size)
{
    field[size - 1] = '\0';
    return std::string(field, std::strlen(field));
}

// The text and its terminator; the bytes behind them stay as they were.
void StoreField(char* field, const std::string& text)
{
    std::memcpy(field, text.data(), text.size());
    field[text.size()] = '\0';
}

// Drops whole characters from the end of wide until its form in codePage,
// with a terminator, fits into size bytes.
bool FitToField(std::wstring wide, UINT codePage, size_t size, std::string& out)
{
    for (;;) {
        if (!WideToCodePage(wide, codePage, out)) {
            return false;
        }
        if (out.size() + 1 <= size) {
            return true;
        }
        const bool pair = wide.size() >= 2 && wide.back() >= 0xDC00 && wide.back() <= 0xDFFF &&
                          wide[wide.size() - 2] >= 0xD800 && wide[wide.size() - 2] <= 0xDBFF;
        wide.resize(wide.size() - (pair ? 2 : 1));
    }
}

int ConvertField(char* field, size_t size, UINT from, UINT to)
{
    if (field == nullptr || size == 0) {
        return TF_TEXT_CONVERSION;
    }
    std::wstring wide;
    if (!CodePageToWide(FieldText(field, size), from, wide)) {
        return TF_TEXT_CONVERSION;
    }
    std::string converted;
    if (!FitToField(wide, to, size, converted)) {
        return TF_TEXT_CONVERSION;
    }
    StoreField(field, converted);
    return DF_OK;
}

} // namespace

int AnsiToUtf8Field(char* field, size_t size) { return ConvertField(field, size, CP_THREAD_ACP, CP_UTF8); }

int Utf8ToAnsiField(char* field, size_t size) { return ConvertField(field, size, CP_UTF8, CP_THREAD_ACP); }

} // namespace cu
