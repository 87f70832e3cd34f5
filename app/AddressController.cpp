#include "app/AddressController.h"

#include "app/CProcessList.h"
#include "app/DeviceListModel.h"
#include "app/EngineDriver.h"
#include "app/dialogs/ModifyIp.h"
#include "app/dialogs/MulModifyIP.h"
#include "app/shell/MessageBox.h"
#include "platform/Translation.h"
#include "site/FrontEndTypes.h"

#include <QStringList>
#include <QTimer>
#include <QWidget>

#include <map>

namespace {

namespace msg = lynx::site::msg;
using Steps = lynx::site::ReaddressSteps;

constexpr int kIpColumn = 1;
constexpr int kMacColumn = 2;
constexpr int kGatewayColumn = 3;
constexpr int kMaskColumn = 4;

constexpr const char* kAwaitingChanges = "正在等待设备在新地址应答，请稍候再修改。";
constexpr const char* kConflictsHeading = "下列设备的新地址有冲突：";
constexpr const char* kChangeAnyway = "是否仍要修改？";
constexpr const char* kNotConfirmed = "设备未在新地址应答，修改未生效：";

QString Text(const char* utf8)
{
    return QString::fromUtf8(utf8);
}

bool Confirmed(QWidget* owner, const char* utf8)
{
    return lynx::platform::ShowMessageBox(owner, Text(utf8), lynx::platform::MB_OKCANCEL) == lynx::platform::IDOK;
}

} // namespace

AddressController::AddressController(WindowParts& parts) : m_parts(parts)
{
    m_parts.site.AddObserver(this);
}

AddressController::~AddressController()
{
    m_parts.site.RemoveObserver(this);
}

bool AddressController::SayIfAwaitingChanges()
{
    if (!AwaitingChanges())
        return false;
    lynx::platform::ShowMessageBox(&m_parts.window, lynx::platform::Tr(kAwaitingChanges));
    return true;
}

void AddressController::OnBnClickedModifyIp()
{
    if (SayIfAwaitingChanges() || m_nextRow >= 0)
        return;
    bool sawTicked = false;
    for (int i = 0; i < m_parts.list->GetItemCount(); ++i)
        sawTicked = sawTicked || m_parts.list->GetCheck(i);
    if (!sawTicked) {
        lynx::platform::ShowMessageBox(&m_parts.window, Text(msg::kSelectOne));
        return;
    }
    ModifyIpFrom(0);
}

void AddressController::ModifyIpFrom(int row)
{
    CProcessList& list = *m_parts.list;
    m_nextRow = -1;
    // The row count is read before every row: the list may change while a
    // confirmation, the dialog or a camera's restart is awaited.
    for (int i = row; i < list.GetItemCount(); ++i) {
        if (!list.GetCheck(i))
            continue;
        const int device = m_parts.model.DeviceAt(i);
        const QString ip = list.GetItemText(i, kIpColumn);
        const QString mac = list.GetItemText(i, kMacColumn);
        if (!Confirmed(&m_parts.window, msg::kConfirmRestart))
            continue;

        ModifyIp dlg(nullptr);
        dlg.m_strIp = ip;
        dlg.m_strGateway = list.GetItemText(i, kGatewayColumn);
        dlg.m_strMask = list.GetItemText(i, kMaskColumn);
        if (dlg.DoModal() != lynx::platform::IDOK)
            continue;
        const lynx::site::AddressChange change{mac.toStdString(), dlg.m_strIp.toStdString(),
                                               dlg.m_strMask.toStdString(), dlg.m_strGateway.toStdString()};
        if (!ConflictsAccepted({change}))
            continue;

        BeginReaddress(false);
        if (!m_parts.site.AddReaddress(device, ip.toStdString(), change, lynx::site::Site::Clock::now())) {
            m_parts.site.EndReaddress();
            lynx::platform::ShowMessageBox(&m_parts.window, Text(msg::kChangeFailed));
            continue;
        }
        // The next rows once this camera has answered, or its time is up.
        m_nextRow = i + 1;
        m_parts.driver.ArmTick();
        return;
    }
}

void AddressController::OnBnClickedMulModifyIp()
{
    if (SayIfAwaitingChanges() || m_nextRow >= 0)
        return;
    CProcessList& list = *m_parts.list;
    // The ticked devices in the order the list shows them, which is the
    // order the plan's addresses are given in.
    lynx::site::DevList devList;
    std::map<int, int> deviceOfRow;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        if (!list.GetCheck(i))
            continue;
        devList[i] = lynx::site::DevIpItem{list.GetItemText(i, kIpColumn).toStdString(),
                                           list.GetItemText(i, kMacColumn).toStdString()};
        deviceOfRow[i] = m_parts.model.DeviceAt(i);
    }
    if (devList.empty()) {
        lynx::platform::ShowMessageBox(&m_parts.window, Text(msg::kSelectOne));
        return;
    }
    if (!Confirmed(&m_parts.window, msg::kConfirmRestart))
        return;

    MulModifyIP dlg(nullptr);
    // In the network of the card the first of them answered on.
    if (const auto arrival = m_parts.site.Table().ArrivalOf(deviceOfRow.begin()->second))
        dlg.ProposeFromAddress(arrival->localAddress);
    if (dlg.DoModal() != lynx::platform::IDOK)
        return;

    const lynx::site::BatchPlan plan{dlg.m_nIpCount, dlg.m_byStartIp, dlg.m_strGateWay.toStdString(),
                                     dlg.m_strNetMask.toStdString()};
    // The addresses the devices would be given if every send went out: checked
    // against the list before anything is sent.
    std::vector<lynx::site::AddressChange> planned;
    const lynx::site::BatchOutcome dry = lynx::site::AssignAddresses(
        devList, plan, [&planned](const std::string& mac, const std::string& ip, const std::string& gateway,
                                  const std::string& mask) {
            planned.push_back({mac, ip, mask, gateway});
            return true;
        });
    if (!dry.refused && !ConflictsAccepted(planned))
        return;

    BeginReaddress(true);
    auto next = devList.begin();
    auto send = [&](const std::string& mac, const std::string& ip, const std::string& gateway, const std::string& mask) {
        const int device = deviceOfRow[next->first];
        const std::string oldIp = next->second.strIp;
        ++next;
        return m_parts.site.AddReaddress(device, oldIp, {mac, ip, mask, gateway}, lynx::site::Site::Clock::now());
    };
    m_inBatch = true;
    const lynx::site::BatchOutcome outcome = lynx::site::AssignAddresses(devList, plan, send);
    m_inBatch = false;
    if (outcome.refused) {
        m_parts.site.EndReaddress();
        lynx::platform::ShowMessageBox(&m_parts.window, QString::fromStdString(outcome.message));
        return;
    }
    if (m_parts.site.Readdressing()->Waiting())
        m_parts.driver.ArmTick();
    else
        TellOutcome();
}

bool AddressController::ConflictsAccepted(const std::vector<lynx::site::AddressChange>& changes)
{
    std::vector<lynx::site::PlanRow> rows;
    for (const lynx::site::AddressChange& change : changes)
        rows.push_back({static_cast<int>(rows.size()) + 1, change.mac, change.ip, change.mask, change.gateway});
    std::vector<lynx::site::FoundCamera> listed;
    for (int number = 1; number <= m_parts.site.Count(); ++number) {
        if (const DeviceRecord* r = m_parts.site.Device(number))
            listed.push_back({lynx::site::FieldText(r->mac), lynx::site::FieldText(r->deviceIp),
                              lynx::site::FieldText(r->netMask), lynx::site::FieldText(r->gatewayIp)});
    }
    QStringList lines;
    for (const lynx::site::CheckedRow& row : lynx::site::CheckPlan(rows, listed)) {
        for (const lynx::site::PlanFlag& flag : row.flags) {
            const std::string said = lynx::site::FilledIn(lynx::platform::TrUtf8(flag.text), flag.values);
            lines << QStringLiteral("%1 → %2: %3").arg(QString::fromStdString(row.row.mac),
                                                       QString::fromStdString(row.row.ip), QString::fromStdString(said));
        }
    }
    if (lines.isEmpty())
        return true;
    lines.prepend(lynx::platform::Tr(kConflictsHeading));
    lines << lynx::platform::Tr(kChangeAnyway);
    return lynx::platform::ShowMessageBox(&m_parts.window, lines.join(QStringLiteral("\r\n")),
                                          lynx::platform::MB_OKCANCEL) == lynx::platform::IDOK;
}

void AddressController::BeginReaddress(bool batch)
{
    m_parts.site.BeginReaddress([this](const std::string& mac, const std::string& ip, const std::string& gateway,
                                       const std::string& mask) {
        return ChangeDeviceIp(QString::fromStdString(mac), QString::fromStdString(ip), QString::fromStdString(gateway),
                              QString::fromStdString(mask));
    }, m_parts.settings.confirmSeconds);
    m_batch = batch;
}

void AddressController::ReaddressEnded()
{
    // The outcome is told from the event loop, not from inside a report.
    QTimer::singleShot(0, &m_parts.window, [this] {
        if (m_parts.site.Readdressing() && !m_parts.site.Readdressing()->Waiting())
            TellOutcome();
    });
}

void AddressController::TellOutcome()
{
    const Steps* steps = m_parts.site.Readdressing();
    if (!steps)
        return;
    const std::vector<lynx::site::Site::ChangedDevice> devices = m_parts.site.ChangedDevices();
    std::vector<Steps::Outcome> outcomes;
    for (std::size_t i = 0; i < steps->Size(); ++i)
        outcomes.push_back(steps->OutcomeOf(i));
    const std::string firstIp = steps->Size() ? steps->Change(0).ip : std::string();
    m_parts.site.EndReaddress();
    if (m_batch) {
        TellBatchOutcome(devices, outcomes);
        return;
    }
    if (outcomes[0] == Steps::Outcome::Confirmed)
        lynx::platform::ShowMessageBox(&m_parts.window, Text(msg::kChangeSucceeded));
    else
        lynx::platform::ShowMessageBox(
            &m_parts.window, lynx::platform::TrPrefixed(kNotConfirmed, QStringLiteral("ip=%1;mac=%2 → %3")
                                                                           .arg(QString::fromStdString(devices[0].oldIp),
                                                                                QString::fromStdString(devices[0].mac),
                                                                                QString::fromStdString(firstIp))));
    if (m_nextRow >= 0)
        ModifyIpFrom(m_nextRow);
}

void AddressController::TellBatchOutcome(const std::vector<lynx::site::Site::ChangedDevice>& devices,
                                         const std::vector<Steps::Outcome>& outcomes)
{
    // A device is listed by its address before the change, whether its change
    // did not go out or it did not answer at its new address.
    QString failed;
    for (std::size_t i = 0; i < outcomes.size(); ++i) {
        if (outcomes[i] != Steps::Outcome::Confirmed)
            failed += QStringLiteral("ip=%1;mac=%2\r\n").arg(QString::fromStdString(devices[i].oldIp),
                                                             QString::fromStdString(devices[i].mac));
    }
    if (failed.isEmpty())
        lynx::platform::ShowMessageBox(&m_parts.window, Text(msg::kAllSucceeded));
    else
        lynx::platform::ShowMessageBox(&m_parts.window, lynx::platform::TrPrefixed(msg::kSomeFailedPrefix, failed));
}

bool AddressController::ChangeDeviceIp(const QString& mac, const QString& ip, const QString& gateway, const QString& mask)
{
    // On every network card: a camera behind any of them must hear it.
    return m_parts.site.Discovery().SendChangeIp(
        lynx::site::MakeChangeIpRecord(mac.toStdString(), ip.toStdString(), gateway.toStdString(), mask.toStdString()));
}
