// The rules of address changes as the front ends use them, from the engine:
// the single change's and the plan dialog's checks, the address plan file and
// its check against the cameras found, and the assignment of a range to the
// ticked cameras. The rules themselves are the addressing core's.
#pragma once

#include "addressing/AddressRules.h"
#include "addressing/BatchAssignment.h"
#include "addressing/IpFields.h"
#include "addressing/Messages.h"
#include "addressing/PlanFile.h"

namespace lynx::site {

// The messages of the address dialogs, the system's own texts.
namespace address_msg = addressing::msg;

using addressing::AssignAddresses;
using addressing::BatchOutcome;
using addressing::BatchPlan;
using addressing::ChangeIpSender;
using addressing::CheckedRow;
using addressing::CheckPlan;
using addressing::DevIpItem;
using addressing::DevList;
using addressing::FilledIn;
using addressing::FormatOctets;
using addressing::FoundCamera;
using addressing::IpFields;
using addressing::kMaxPlanBytes;
using addressing::NetworkPrefix;
using addressing::ParseIpFields;
using addressing::ParsePlanCsv;
using addressing::PlanEntries;
using addressing::PlanFlag;
using addressing::PlanHoldsDevices;
using addressing::PlanProposal;
using addressing::PlanRow;
using addressing::PlanValues;
using addressing::ProposePlan;
using addressing::ValidatePlan;
using addressing::ValidateSingleChange;
using addressing::WritePlanCsv;

} // namespace lynx::site
