#include "configurationupgrade/handlers/BuiltInHandlerTable.h"

#include "configurationupgrade/handlers/ImplAcmeConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplGWConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplLNConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplOEConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplOLKConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplPDConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplPalmConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplSyncMLConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplWinCEConnectorUpgradeHandler.h"
#include "configurationupgrade/handlers/ImplXMLConnectorUpgradeHandler.h"

namespace cu {

// Each handler's source pair sets its row's creator when the handler is added
// to the library.
const BuiltInHandlerRow BuiltInHandlerTable[kBuiltInHandlerRowCount] = {
    {"Acme Connector", "SampleBridge.fil", "ImplAcmeConnectorUpgradeHandler",
     &ImplAcmeConnectorUpgradeHandler::Create},
    {"Lotus Notes 5.0/6.0 Connector", "NotesBridge.dll", "ImplLNConnectorUpgradeHandler",
     &ImplLNConnectorUpgradeHandler::Create},
    {"MS Outlook Connector", "OutlookBridge.fil", "ImplOLKConnectorUpgradeHandler",
     &ImplOLKConnectorUpgradeHandler::Create},
    {"Outlook Express Connector", "MailNewsBridge.dll", "ImplOEConnectorUpgradeHandler",
     &ImplOEConnectorUpgradeHandler::Create},
    // The Palm handheld and Palm Desktop connectors share one section and
    // are told apart by their library key.
    {"Palm handheld", "HandheldBridge.fil", "ImplPalmConnectorUpgradeHandler",
     &ImplPalmConnectorUpgradeHandler::Create},
    {"Palm handheld", "DesktopBridge.dll", "ImplPDConnectorUpgradeHandler",
     &ImplPDConnectorUpgradeHandler::Create},
    {"XML Connector", "ServerBridge.dll", "ImplXMLConnectorUpgradeHandler",
     &ImplXMLConnectorUpgradeHandler::Create},
    {"Windows Mobile Connector", "MobileBridge.dll", "ImplWinCEConnectorUpgradeHandler",
     &ImplWinCEConnectorUpgradeHandler::Create},
    {"SyncML Device Connector", "DeviceBridge.dll", "ImplSyncMLConnectorUpgradeHandler",
     &ImplSyncMLConnectorUpgradeHandler::Create},
    {"Novell GroupWise Connector", "CollabBridge.dll", "ImplGWConnectorUpgradeHandler",
     &ImplGWConnectorUpgradeHandler::Create},
};

} // namespace cu
