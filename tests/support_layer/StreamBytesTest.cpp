// Whole-buffer writes: every byte reaches the stream, a failed write answers
// its failure, and a short write the caller's own code.
#include "configurationupgrade/support/StreamBytes.h"

#include <objbase.h>
#include <windows.h>

#include <gtest/gtest.h>

#include <string>

namespace {

// A stream whose writes take at most limit bytes each and answer result.
class LimitedStream : public IStream {
public:
    LimitedStream(ULONG limit, HRESULT result) : limit_(limit), result_(result) {}
    std::string written;

    HRESULT STDMETHODCALLTYPE Write(const void* data, ULONG size, ULONG* done) override
    {
        const ULONG taken = size < limit_ ? size : limit_;
        written.append(static_cast<const char*>(data), taken);
        *done = taken;
        return result_;
    }
    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG STDMETHODCALLTYPE AddRef() override { return 1; }
    ULONG STDMETHODCALLTYPE Release() override { return 1; }
    HRESULT STDMETHODCALLTYPE Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Seek(LARGE_INTEGER, DWORD, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE SetSize(ULARGE_INTEGER) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override
    {
        return E_NOTIMPL;
    }
    HRESULT STDMETHODCALLTYPE Commit(DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Revert() override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
    HRESULT STDMETHODCALLTYPE Clone(IStream**) override { return E_NOTIMPL; }

private:
    ULONG limit_;
    HRESULT result_;
};

TEST(StreamBytes, WritesWholeOrAnswersTheFailure)
{
    const std::string data = "settings";
    const struct {
        ULONG limit;
        HRESULT result;
        HRESULT expected;
    } cases[] = {
        {100, S_OK, S_OK},                             // every byte taken
        {3, S_OK, STG_E_WRITEFAULT},                   // a short write: the caller's code, no retry
        {100, STG_E_ACCESSDENIED, STG_E_ACCESSDENIED}, // a failed write: its own answer
    };
    for (const auto& c : cases) {
        LimitedStream stream(c.limit, c.result);
        EXPECT_EQ(c.expected, cu::WriteAllBytes(&stream, data.data(), data.size(), STG_E_WRITEFAULT)) << c.limit;
        EXPECT_EQ(data.substr(0, c.limit), stream.written);
    }
    LimitedStream untouched(100, S_OK);
    EXPECT_EQ(S_OK, cu::WriteAllBytes(&untouched, data.data(), 0, STG_E_WRITEFAULT));
    EXPECT_TRUE(untouched.written.empty());
}

} // namespace
