#include "configurationupgrade/steps/CFilterBase.h"

#include "configurationupgrade/steps/UserFilterFormat.h"

namespace cu {

CFilterBase::CFilterBase(int32_t kind, const std::string& text) : kind_(kind), text_(CutFilterText(text, kFilterNodeTextMax))
{
}

void CFilterBase::SetText(const std::string& text) { text_ = CutFilterText(text, kFilterNodeTextMax); }

std::string CutFilterText(const std::string& text, size_t maxBytes)
{
    if (text.size() <= maxBytes) {
        return text;
    }
    size_t cut = maxBytes;
    // Step back over UTF-8 continuation bytes (10xxxxxx) so that the lead byte
    // of a sequence goes with the rest of it.
    for (int i = 0; i < 3 && cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80; ++i) {
        --cut;
    }
    if ((static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) {
        cut = maxBytes;  // not UTF-8: an 8-bit text cuts anywhere
    }
    return text.substr(0, cut);
}

} // namespace cu
