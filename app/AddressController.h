// The two address commands: one device after another through the ModifyIp
// dialog, or every ticked device from one MulModifyIP plan. Both check the
// changes against the list before sending, every conflict shown and accepted
// or refused; the engine counts a change only once its camera answers at the
// new address, and the outcome is told when it has none awaited any more.
#pragma once

#include "app/WindowParts.h"
#include "site/Site.h"

#include <QString>

#include <vector>

class AddressController : private lynx::site::SiteObserver {
public:
    explicit AddressController(WindowParts& parts);
    ~AddressController() override;

    void OnBnClickedModifyIp();
    void OnBnClickedMulModifyIp();
    // Broadcasts one address change, on every card; false when it went out on none.
    bool ChangeDeviceIp(const QString& mac, const QString& ip, const QString& gateway, const QString& mask);
    // Changes are awaited, or their outcome is about to be told.
    bool AwaitingChanges() const { return m_parts.site.Readdressing() != nullptr; }
    // The plan's changes are going out.
    bool InBatch() const { return m_inBatch; }

private:
    // The single change goes on from a row once the change before it is settled.
    void ModifyIpFrom(int row);
    bool SayIfAwaitingChanges();
    // Every conflict of the changes (an address another camera holds, one
    // given twice) shown, and going on only when the user agrees.
    bool ConflictsAccepted(const std::vector<lynx::site::AddressChange>& changes);
    void BeginReaddress(bool batch);
    // The engine has no change awaited any more: its outcome told from the loop.
    void ReaddressEnded() override;
    void TellOutcome();
    void TellBatchOutcome(const std::vector<lynx::site::Site::ChangedDevice>& devices,
                          const std::vector<lynx::site::ReaddressSteps::Outcome>& outcomes);

    WindowParts& m_parts;
    bool m_inBatch = false;     // the plan's changes are going out
    bool m_batch = false;       // the changes awaited are the plan's: one message at the end
    int m_nextRow = -1;         // the single change goes on here once settled; -1: none
};
