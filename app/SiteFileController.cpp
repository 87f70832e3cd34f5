#include "app/SiteFileController.h"

#include "app/DeviceListModel.h"
#include "app/WindowLayout.h"
#include "app/shell/DialogBuilder.h"
#include "app/shell/FileDialog.h"
#include "app/shell/MessageBox.h"
#include "app/shell/resource.h"
#include "platform/Csv.h"
#include "platform/Translation.h"
#include "platform/WholeFile.h"
#include "site/FrontEndTypes.h"

#include <QTimer>
#include <QWidget>

namespace {

// The faults of a refused site file shown in one box: the first ones, and how
// many there are in all.
QString FaultsText(const std::vector<lynx::site::SiteFileFault>& faults)
{
    constexpr size_t kShown = 20;
    QStringList lines;
    for (size_t i = 0; i < faults.size() && i < kShown; ++i)
        lines << QString::fromStdString(lynx::site::FaultText(faults[i]));
    if (faults.size() > kShown)
        lines << lynx::platform::Tr("……共 %1 处错误").arg(faults.size());
    return lynx::platform::Tr("站点清单有错误，未载入：") + QStringLiteral("\n") + lines.join(QStringLiteral("\n"));
}

// "应有 200 台 · 正常 196 · 地址不符 1 · 未找到 3 · 多余 2": the differences
// only where there are some.
QString CountsLine(const lynx::site::AcceptanceSummary& s)
{
    QStringList parts{lynx::platform::Tr("应有 %1 台").arg(s.expected), lynx::platform::Tr("正常 %1").arg(s.ok)};
    const std::pair<const char*, size_t> differences[] = {{"地址不符 %1", s.address}, {"版本不符 %1", s.version},
                                                          {"地址冲突 %1", s.conflict}, {"未找到 %1", s.missing},
                                                          {"多余 %1", s.unexpected}};
    for (const auto& [format, count] : differences)
        if (count > 0)
            parts << lynx::platform::Tr(format).arg(count);
    return parts.join(QStringLiteral(" · "));
}

} // namespace

SiteFileController::SiteFileController(WindowParts& parts, WindowLayout& layout) : m_parts(parts), m_layout(layout)
{
    m_parts.site.AddObserver(this);
    m_refresh = new QTimer(&m_parts.window);
    m_refresh->setSingleShot(true);
    QObject::connect(m_refresh, &QTimer::timeout, m_refresh, [this] { RefreshSiteView(); });
}

SiteFileController::~SiteFileController()
{
    m_parts.site.RemoveObserver(this);
}

void SiteFileController::OnMenuLoadSiteFile()
{
    lynx::platform::FileDialogRequest request;
    request.parent = &m_parts.window;
    request.filter = QStringLiteral("(*.csv)|*.csv|");
    const QString path = lynx::platform::GetOpenFileName(request);
    if (path.isEmpty())
        return;
    std::vector<lynx::site::SiteFileFault> faults;
    std::optional<lynx::site::SiteFile> file = lynx::site::ReadSiteFile(path.toStdString(), &faults);
    if (!file) {
        // The file loaded before, if any, stays.
        lynx::platform::ShowMessageBox(&m_parts.window, FaultsText(faults));
        return;
    }
    const bool readAsCp936 = file->readAsCp936;
    m_file = std::move(file);
    SiteModeChanged();
    RefreshSiteView();
    if (readAsCp936)
        lynx::platform::ShowMessageBox(&m_parts.window, lynx::platform::Tr(lynx::site::kReadAsCp936));
}

void SiteFileController::OnMenuUnloadSiteFile()
{
    m_file.reset();
    m_parts.model.SetAcceptance(std::nullopt);
    SiteModeChanged();
    ShowCounts(QString());
}

void SiteFileController::SiteModeChanged()
{
    // Answer times matter against a plan or over time; the plain list keeps
    // its tool tips as they were.
    m_parts.model.ShowAnswerTimes(m_file.has_value() || m_parts.site.Watching());
}

void SiteFileController::ScheduleRefresh()
{
    // A burst of reports is classified once, not once a slice.
    if (m_file && !m_refresh->isActive())
        m_refresh->start(kRefreshMs);
}

void SiteFileController::RefreshSiteView()
{
    m_refresh->stop();
    if (!m_file)
        return;
    // A camera gone dark counts as not there.
    lynx::site::AcceptanceResult result = lynx::site::CheckAcceptance(
        *m_file, m_parts.site.Table(), {}, [this](int number) { return !m_parts.model.Offline(number); });
    const QString counts = CountsLine(result.summary);
    m_parts.model.SetAcceptance(std::move(result));
    ShowCounts(counts);
}

void SiteFileController::ShowCounts(const QString& counts)
{
    if (QWidget* label = lynx::res::GetDlgItem(m_parts.window, IDC_STATIC_SITE_COUNTS)) {
        label->setProperty("text", counts);
        label->setToolTip(counts);
    }
    m_layout.PlaceSiteCounts();
}

void SiteFileController::OnMenuExportList()
{
    DeviceListModel& model = m_parts.model;
    // The devices heard: a site file's planned cameras not heard are not exported.
    const int rows = model.rowCount() - model.MissingRows();
    if (rows == 0) {
        lynx::platform::ShowMessageBox(&m_parts.window, QStringLiteral("列表中没有设备！"));
        return;
    }
    lynx::platform::FileDialogRequest request;
    request.parent = &m_parts.window;
    request.filter = QStringLiteral("(*.csv)|*.csv|");
    request.defaultName = QStringLiteral("devices.csv");
    const QString path = lynx::platform::GetSaveFileName(request);
    if (path.isEmpty())
        return;
    // UTF-8 with a byte-order mark, so that spreadsheet programs read the
    // Chinese texts; every row as shown, with the card it answered on.
    std::string text = "\xEF\xBB\xBF";
    const auto line = [&text](const QStringList& cells) {
        for (int c = 0; c < cells.size(); ++c)
            text += (c ? "," : "") + lynx::platform::SpreadsheetField(cells[c].toStdString());
        text += "\r\n";
    };
    QStringList header;
    for (int c = 0; c < lynx::site::kColumnCount; ++c)
        header << model.headerData(c, Qt::Horizontal).toString();
    line(header << lynx::platform::Tr("网卡"));
    for (int row = 0; row < rows; ++row) {
        QStringList cells;
        for (int c = 0; c < lynx::site::kColumnCount; ++c)
            cells << model.index(row, c).data().toString();
        const auto arrival = m_parts.site.Table().ArrivalOf(model.DeviceAt(row));
        line(cells << (arrival ? QString::fromStdString(lynx::site::ArrivalText(*arrival)) : QString()));
    }
    // A list exported before survives whole when this one cannot be written.
    std::string error;
    if (!lynx::platform::WriteFileWhole(path.toStdString(), text, &error))
        lynx::platform::ShowMessageBox(&m_parts.window,
                                       lynx::platform::TrPrefixed("导出失败：", QString::fromStdString(error)));
}
