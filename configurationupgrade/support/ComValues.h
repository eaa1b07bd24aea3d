// Owners of the values that COM automation hands out: a BSTR and a VARIANT,
// freed when their owner goes.
#pragma once

#include <oleauto.h>

#include <string>

namespace cu {

// Owner of a BSTR.
class Bstr {
public:
    Bstr() = default;
    explicit Bstr(const wchar_t* text) : value_(::SysAllocString(text)) {}
    ~Bstr() { ::SysFreeString(value_); }
    Bstr(const Bstr&) = delete;
    Bstr& operator=(const Bstr&) = delete;

    BSTR get() const { return value_; }
    BSTR* put()
    {
        ::SysFreeString(value_);
        value_ = nullptr;
        return &value_;
    }
    std::wstring text() const { return value_ != nullptr ? std::wstring(value_, ::SysStringLen(value_)) : L""; }

private:
    BSTR value_ = nullptr;
};

// Owner of a VARIANT.
class Variant {
public:
    Variant() { ::VariantInit(&value_); }
    ~Variant() { ::VariantClear(&value_); }
    Variant(const Variant&) = delete;
    Variant& operator=(const Variant&) = delete;
    VARIANT& get() { return value_; }

private:
    VARIANT value_;
};

} // namespace cu
