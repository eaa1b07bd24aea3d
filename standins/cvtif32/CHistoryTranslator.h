// The stand-in library's history translator: the items of one history file
// (HistoryFileFormat.h) held in memory between Open and Close.
//
// The file's bytes are read once and its ids are handed out where they lie in
// them (each moved one byte back over its length field, so that a NUL can end
// it); an id set longer than the room it had goes into blocks of the
// translator's own. A file of hundreds of thousands of items thus costs two
// allocations, not two per item.
#pragma once

#include "configurationupgrade/steps/IHistoryTranslator.h"
#include "standins/cvtif32/HistoryFileFormat.h"

#include <cstddef>
#include <cstdint>
#include <memory>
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

    // Where an item's two ids lie: side 0 is A, 1 is B. Each text is followed
    // by a NUL and has room for capacity bytes before it.
    struct Item {
        char* id[2];
        uint16_t length[2];
        uint16_t capacity[2];
    };

    // Writes the items to a temporary file beside path_ and moves it over path_.
    HRESULT Save() const;
    void Discard();
    // Room for size bytes and a NUL in the translator's blocks (std::bad_alloc).
    char* Allocate(size_t size);

    bool open_ = false;
    std::wstring path_;
    std::vector<uint8_t> bytes_; // the file as read, its ids moved in place
    std::vector<Item> items_;
    std::vector<std::unique_ptr<char[]>> blocks_; // room of the ids set longer
    size_t blockUsed_ = 0;                        // bytes taken of the last block
    size_t blockSize_ = 0;                        // its size
    std::string given_;                           // SetItem's copy of its arguments
};

} // namespace cu
