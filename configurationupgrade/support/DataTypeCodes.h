// Data type codes of a profile or of one side of a sync pair, as the profile
// storage file, the table file and the connector handlers store and test them.
#pragma once

#include <cstdint>

namespace cu {

enum DataTypeCode : uint32_t {
    kDataTypeAppointments = 0,
    kDataTypeContacts = 3,
    kDataTypeTasks = 4,
    kDataTypeMemos = 6,
    kDataTypeMail = 7,
};

// What an information reports for both values when a whole connector is meant
// (the path that only asks for the old user name).
constexpr uint32_t kDataTypeWholeConnector = 0xFFFFFFFFu;

} // namespace cu
