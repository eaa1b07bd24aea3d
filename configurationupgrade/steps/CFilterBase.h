// Base of the nodes of a user filter: a kind and a text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace cu {

class CFilterBase {
public:
    CFilterBase() = default;
    CFilterBase(int32_t kind, const std::string& text);
    virtual ~CFilterBase() = default;
    CFilterBase(const CFilterBase&) = default;
    CFilterBase& operator=(const CFilterBase&) = default;
    CFilterBase(CFilterBase&&) = default;
    CFilterBase& operator=(CFilterBase&&) = default;

    // Replaces the text, cut to kFilterNodeTextMax bytes.
    virtual void SetText(const std::string& text);

    int32_t Kind() const { return kind_; }
    void SetKind(int32_t kind) { kind_ = kind; }
    const std::string& Text() const { return text_; }

private:
    int32_t kind_ = 0;
    std::string text_;
};

// text cut to at most maxBytes bytes. A cut never leaves half of a UTF-8
// sequence at the end (in 8-bit code page texts this may drop up to three more
// characters of a text that had to be cut anyway).
std::string CutFilterText(const std::string& text, size_t maxBytes);

} // namespace cu
