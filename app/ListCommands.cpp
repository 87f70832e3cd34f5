#include "app/ListCommands.h"

#include "app/CProcessList.h"
#include "app/DeviceListModel.h"
#include "app/shell/Browser.h"
#include "app/shell/MessageBox.h"
#include "platform/Translation.h"
#include "site/FrontEndTypes.h"

#include <QHeaderView>
#include <QStringList>
#include <QThread>

#include <string>

// Set while a batch upgrade is being sent (app/UpgradeController.cpp).
extern int g_bUpgrading;

void ListCommands::OnLvnColumnclickList(int column)
{
    if (g_bUpgrading || column < 0 || column >= lynx::site::kColumnCount)
        return;
    // A column's first click sorts it descending, the next one ascending.
    int& last = column == 0 ? m_nLastNumSortCol : m_nLastTextSortCol;
    const bool ascending = last == column;
    last = ascending ? -1 : column;
    m_parts.model.SortRows(static_cast<lynx::site::Column>(column), ascending);
    // The arrow says which column the rows follow, and which way.
    m_parts.list->horizontalHeader()->setSortIndicatorShown(true);
    m_parts.list->horizontalHeader()->setSortIndicator(column, ascending ? Qt::AscendingOrder : Qt::DescendingOrder);
}

void ListCommands::OnBnClickedSelectAll(bool checked)
{
    if (m_parts.list->GetItemCount() == m_parts.model.MissingRows()) {
        lynx::platform::ShowMessageBox(&m_parts.window, QStringLiteral("列表中没有设备！"));
        return;
    }
    m_parts.site.TickAll(checked);
}

DeviceRecord* ListCommands::GetDeviceByRow(int row)
{
    return m_parts.site.Table().ByNumber(m_parts.model.DeviceAt(row));
}

void ListCommands::OnMenuIeBrowse(int row)
{
    DeviceRecord* record = GetDeviceByRow(row);
    if (!record)
        return;
    if (const QString unreachable = UnreachableAt(row); !unreachable.isEmpty())
        lynx::platform::ShowMessageBox(&m_parts.window, unreachable);
    else if (!OpenWebPage(*record))
        SayNoBrowser();
}

QString ListCommands::UnreachableAt(int row) const
{
    const int device = m_parts.model.DeviceAt(row);
    const std::string why = m_parts.site.UnreachableReason(device);
    if (why.empty())
        return {};
    return QString::fromStdString(lynx::site::FieldText(m_parts.site.Device(device)->deviceIp)) +
           lynx::platform::Tr("：") + QString::fromStdString(why);
}

void ListCommands::SayNoBrowser()
{
    // Several pages asked for at once fail together: one box says it.
    if (m_browserBoxUp)
        return;
    m_browserBoxUp = true;
    lynx::platform::ShowMessageBox(&m_parts.window, QString::fromUtf8(kNoBrowser));
    m_browserBoxUp = false;
}

bool ListCommands::OpenWebPage(const DeviceRecord& record)
{
    // A PC without a browser would otherwise do nothing at all.
    return lynx::platform::OpenInBrowser(QString::fromStdString(lynx::site::DeviceUrl(record)),
                                         [this] { SayNoBrowser(); });
}

void ListCommands::OnMenuMoreInfo(int row)
{
    DeviceRecord* record = GetDeviceByRow(row);
    if (!record)
        return;
    // Modeless: the main window stays usable while it is shown. Owned by the
    // main window, so that it opens over it and closes while that runs modally.
    lynx::platform::MessageBoxRequest request;
    request.owner = &m_parts.window;
    request.text = QString::fromStdString(lynx::site::DeviceDetailsText(*record));
    // The details are the camera's report, not asked of its address: said as
    // they are, with why nothing else can be asked of it.
    if (const QString unreachable = UnreachableAt(row); !unreachable.isEmpty())
        request.text += unreachable + QStringLiteral("\n");
    request.caption = QStringLiteral("更多信息");
    request.modeless = true;
    lynx::platform::ShowMessageBox(request);
}

void ListCommands::OnBnClickedOpen()
{
    CProcessList& list = *m_parts.list;
    int opened = 0;
    bool noBrowser = false;
    QStringList unreachable;
    for (int i = 0; i < list.GetItemCount(); ++i) {
        if (!list.IsRowSelected(i) && !list.GetCheck(i))
            continue;
        DeviceRecord* record = GetDeviceByRow(i);
        if (!record)
            continue;
        ++opened;
        if (const QString why = UnreachableAt(i); !why.isEmpty()) {
            unreachable << why;
            continue;
        }
        if (!OpenWebPage(*record))
            noBrowser = true;
        QThread::msleep(2);
    }
    if (noBrowser)
        SayNoBrowser();
    if (!unreachable.isEmpty())
        lynx::platform::ShowMessageBox(&m_parts.window, unreachable.join(QStringLiteral("\n")));
    if (opened == 0)
        lynx::platform::ShowMessageBox(&m_parts.window, QStringLiteral("请至少选择一个设备！"));
}
