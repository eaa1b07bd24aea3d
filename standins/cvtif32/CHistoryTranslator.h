// The stand-in library's history translator: the items of one history file
// (HistoryFileFormat.h) held in memory between Open and Close.
#pragma once

#include "configurationupgrade/steps/IHistoryTranslator.h"
#include "standins/cvtif32/HistoryFileFormat.h"

#include <string>
#include <vector>

namespace cu {

class CHistoryTranslator final : public IHistoryTranslator {
public:
    CHistoryTranslator() = default;
    CHistoryTranslator(const CHistoryTranslator&) = delete;
    CHistoryTranslator& operator=(const CHistoryTranslator&) = delete;

    HRESULT STDMETHODCALLTYPE Open(const wchar_t* path) override;
    HRESULT STDMETHODCALLTYPE Slot1() override;
    HRESULT STDMETHODCALLTYPE Close(BOOL save) override;
    HRESULT STDMETHODCALLTYPE GetCount(uint32_t* count) override;
    HRESULT STDMETHODCALLTYPE GetItem(uint32_t index, const char** idA, const char** idB) override;
    HRESULT STDMETHODCALLTYPE SetItem(uint32_t index, const char* idA, const char* idB) override;
    HRESULT STDMETHODCALLTYPE Release() override;

private:
    ~CHistoryTranslator() = default;

    // Writes the items to a temporary file beside path_ and moves it over path_.
    HRESULT Save() const;
    void Discard();

    bool open_ = false;
    std::wstring path_;
    std::vector<HistoryItem> items_;
};

} // namespace cu
