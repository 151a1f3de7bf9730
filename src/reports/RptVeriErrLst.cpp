#include "RptVeriErrLst.h"

#include "ReportFonts.h"
#include "ReportPdf.h"
#include "services/AppError.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>

namespace {

// The lines of a text box: a line ends at CR, at LF or at a CR LF pair; a final line end adds no line.
QStringList textBoxLines(const QString& text)
{
    QStringList lines;
    QString current;
    bool open = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == u'\r' || c == u'\n') {
            lines.append(current);
            current.clear();
            open = false;
            if (c == u'\r' && i + 1 < text.size() && text.at(i + 1) == u'\n')
                ++i;
        } else {
            current.append(c);
            open = true;
        }
    }
    if (open)
        lines.append(current);
    return lines;
}

void makeFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);
    if (!QFileInfo(folder).isDir())
        RaiseAppError(QStringLiteral("無法產生目錄:%1").arg(QDir::toNativeSeparators(folder)));
}

} // namespace

TQRVeriErrLst::TQRVeriErrLst() : m_font(ReportFont(QStringLiteral("標楷體"), 13)) {}

void TQRVeriErrLst::QRSubDetail1BeforePrint()
{
    m_lines = textBoxLines(m_errData);
    m_laidOut = false;
}

void TQRVeriErrLst::layout()
{
    if (m_laidOut)
        return;
    m_laidOut = true;
    m_pages.clear();
    m_pages.append(QList<TLine>());

    const QFontMetricsF metrics(m_font);
    const double lineHeight = metrics.lineSpacing();
    m_ascent = metrics.ascent();
    const double bodyHeight = (PaperSizeMm(PaperSize(), Orientation()).height() - 2 * kMarginMm) * kTextUnitsPerMm;
    const double width = kTextWidthMm * kTextUnitsPerMm;

    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    double top = 0;
    auto place = [&](const QString& text) {
        if (top + lineHeight > bodyHeight && !m_pages.last().isEmpty()) {
            m_pages.append(QList<TLine>());
            top = 0;
        }
        m_pages.last().append(TLine{text, top});
        top += lineHeight;
    };
    for (const QString& line : std::as_const(m_lines)) {
        if (line.isEmpty()) {
            place(QString());
            continue;
        }
        QTextLayout textLayout(line, m_font);
        textLayout.setTextOption(option);
        textLayout.beginLayout();
        for (QTextLine visual = textLayout.createLine(); visual.isValid(); visual = textLayout.createLine()) {
            visual.setLineWidth(width);
            place(line.mid(visual.textStart(), visual.textLength()));
        }
        textLayout.endLayout();
    }
}

int TQRVeriErrLst::PageCount()
{
    layout();
    return static_cast<int>(m_pages.size());
}

void TQRVeriErrLst::PaintPage(QPainter& painter, int index)
{
    layout();
    painter.setPen(Qt::black);
    for (const TLine& line : m_pages.at(index)) {
        if (line.text.trimmed().isEmpty())
            continue;
        const QPointF baseline(kMarginMm, kMarginMm + (line.top + m_ascent) / kTextUnitsPerMm);
        DrawReportText(painter, baseline, line.text, m_font);
    }
}

QString printErrLst(const QString& errData, const QString& mainBan, bool openAfter)
{
    // The number comes from the filing file's name; it must stay a plain file name.
    if (mainBan.isEmpty() || mainBan.contains(u'/') || mainBan.contains(u'\\') || mainBan.startsWith(u'.'))
        RaiseAppError(QStringLiteral("無法產製PDF檔案:") + mainBan + QStringLiteral("-錯誤清單.pdf"));

    QString folder = GetUploadPath() + QStringLiteral("ErrLst/");
    makeFolder(folder);
    folder += StartupSettings().DataYear + u'/';
    makeFolder(folder);

    TQRVeriErrLst report;
    CurrentPrompter().processEvents();
    report.SetErrData(errData);
    report.QRSubDetail1BeforePrint();
    const TPreparedReport prepared = PrepareReport(report);

    const QString fileName = folder + mainBan + QStringLiteral("-錯誤清單.pdf");
    if (!ReportToPdf(prepared, fileName, QString(), openAfter))
        return QString();
    return fileName;
}
