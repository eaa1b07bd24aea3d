// The connectors that the library's own upgrade handlers serve: one row per
// built-in handler (connectors/BuiltInHandlerRow.h). The handler registry
// reads the rows in order; when two rows read the same identifier the first
// one wins.
#pragma once

#include "configurationupgrade/connectors/BuiltInHandlerRow.h"

#include <cstddef>

namespace cu {

constexpr size_t kBuiltInHandlerRowCount = 10;
extern const BuiltInHandlerRow BuiltInHandlerTable[kBuiltInHandlerRowCount];

// The table in the form the handler registry is built from.
inline BuiltInHandlerRows BuiltInHandlers() { return {BuiltInHandlerTable, kBuiltInHandlerRowCount}; }

} // namespace cu
