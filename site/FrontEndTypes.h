// The values, types and texts of the cores that a front end shows or hands
// over, named in the engine's namespace: a front end includes the engine's
// headers alone, and speaks of "site::DuplicateFilter" or "site::msg::…"
// whichever core the thing comes from.
#pragma once

#include "addressing/AddressRules.h"
#include "addressing/BatchAssignment.h"
#include "addressing/IpFields.h"
#include "addressing/LocalAddresses.h"
#include "addressing/Messages.h"
#include "addressing/PlanFile.h"
#include "protocol/DiscoverySession.h"
#include "protocol/JsonMessages.h"
#include "protocol/Messages.h"
#include "protocol/SearchTiming.h"
#include "protocol/Transport.h"
#include "upgrade/FirmwareFile.h"
#include "upgrade/Messages.h"
#include "upgrade/UpgradeFileServer.h"
#include "upgrade/UpgradeRun.h"

namespace lynx::site {

// The transport and the search.
using protocol::InitTransport;
using protocol::ParseSearchSeconds;
using protocol::SetReceiveBufferSize;
using protocol::ShutdownTransport;

// The device list: the duplicate boxes, the records' fields and texts.
using protocol::ArrivalText;
using protocol::DatagramInbox;
using protocol::DiscoverySession;
using protocol::DeviceDetailsText;
using protocol::DeviceTable;
using protocol::DeviceUrl;
using protocol::DuplicateFilter;
using protocol::FieldText;
using protocol::MakeChangeIpRecord;
using protocol::ReportArrival;

// The batch upgrade.
using upgrade::DownloadProgress;
using upgrade::FirmwareFileFault;
using upgrade::UpgradeBatch;
using upgrade::UpgradeRun;
using upgrade::UpgradeSendHooks;

// The address fields, the rules of the two address dialogs, the PC's own
// addresses, and the batch plan with its check against the list.
using addressing::AssignAddresses;
using addressing::BatchOutcome;
using addressing::BatchPlan;
using addressing::CheckedRow;
using addressing::CheckPlan;
using addressing::DevIpItem;
using addressing::DevList;
using addressing::FilledIn;
using addressing::FormatOctets;
using addressing::FoundCamera;
using addressing::IpFields;
using addressing::IpFieldsText;
using addressing::LocalAddressProvider;
using addressing::LocalIpv4Addresses;
using addressing::NetworkEntry;
using addressing::NetworkPrefix;
using addressing::Octets;
using addressing::ParseIpFields;
using addressing::PlanEntries;
using addressing::PlanFlag;
using addressing::PlanProposal;
using addressing::PlanRow;
using addressing::PlanValues;
using addressing::ProposePlan;
using addressing::SetLocalAddressProvider;
using addressing::ValidatePlan;
using addressing::ValidateSingleChange;

// The system's texts of the three cores, in one namespace: no name is in two.
namespace msg {
using namespace protocol::msg;
using namespace upgrade::msg;
using namespace addressing::msg;
} // namespace msg

} // namespace lynx::site
