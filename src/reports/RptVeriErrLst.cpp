#include "RptVeriErrLst.h"

#include "ReportFonts.h"
#include "ReportPdf.h"
#include "services/AppError.h"
#include "services/PIAWSWait.h"
#include "services/Prompter.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFileInfo>
#include <QFontMetricsF>
#include <QPainter>
#include <QTextLayout>
#include <QTextOption>
#include <algorithm>
#include <functional>
#include <memory>
#include <utility>

namespace {

// The lines of a text box, as views into its text: a line ends at CR, at LF or at a CR LF pair; a final
// line end adds no line.
QList<QStringView> textBoxLines(const QString& text)
{
    QList<QStringView> lines;
    const QStringView all(text);
    qsizetype start = 0;
    for (qsizetype i = 0; i < all.size(); ++i) {
        const QChar c = all.at(i);
        if (c != u'\r' && c != u'\n')
            continue;
        lines.append(all.mid(start, i - start));
        if (c == u'\r' && i + 1 < all.size() && all.at(i + 1) == u'\n')
            ++i;
        start = i + 1;
    }
    if (start < all.size())
        lines.append(all.mid(start));
    return lines;
}

void makeFolder(const QString& folder)
{
    if (!QFileInfo(folder).isDir())
        QDir().mkdir(folder);
    if (!QFileInfo(folder).isDir())
        RaiseAppError(QStringLiteral("無法產生目錄:%1").arg(QDir::toNativeSeparators(folder)));
}

bool isBlank(QChar c) { return c == u' ' || c == QChar(0x3000); }

// A "=" rule of the list's frame: "=" only, between blanks.
bool isRule(QStringView line)
{
    const QStringView text = line.trimmed();
    return !text.isEmpty() && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c == u'='; });
}

// The last line of the list's heading: its second rule, within the first lines; -1 without one.
int headingEnd(const QList<QStringView>& lines)
{
    int rules = 0;
    for (int i = 0; i < std::min<int>(int(lines.size()), 16); ++i)
        if (isRule(lines.at(i)) && ++rules == 2)
            return i;
    return -1;
}

// Start and length of the text without its blanks at both ends.
std::pair<int, int> trimmedSpan(QStringView text, int from, int to)
{
    while (from < to && isBlank(text.at(from)))
        ++from;
    while (to > from && isBlank(text.at(to - 1)))
        --to;
    return {from, to - from};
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
    m_heading.clear();

    const QFontMetricsF metrics(m_font);
    m_lineHeight = metrics.lineSpacing();
    m_ascent = metrics.ascent();
    const double bodyHeight = (PaperSizeMm(PaperSize(), Orientation()).height() - 2 * kMarginMm) * kTextUnitsPerMm;
    const double width = kTextWidthMm * kTextUnitsPerMm;
    // The page number takes the last line of every page.
    m_footTop = bodyHeight - m_lineHeight;

    QTextOption option(Qt::AlignLeft);
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    // The visual lines of one line of the list, as the text box wraps it into the text width, handed to
    // `place` as start and length. Blanks at the end print nothing and never wrap, so they are left out
    // of the measuring.
    auto wrap = [&](int index, const std::function<void(int, int)>& place) {
        const QStringView text = m_lines.at(index);
        int end = int(text.size());
        while (end > 0 && text.at(end - 1) == u' ')
            --end;
        const QString measured = text.left(end).toString();
        if (end == 0 || metrics.horizontalAdvance(measured) <= width) {
            place(0, end);
            return;
        }
        QTextLayout textLayout(measured, m_font);
        textLayout.setTextOption(option);
        textLayout.beginLayout();
        for (QTextLine visual = textLayout.createLine(); visual.isValid(); visual = textLayout.createLine()) {
            visual.setLineWidth(width);
            place(visual.textStart(), visual.textLength());
        }
        textLayout.endLayout();
    };

    // The heading, laid out to fit the text width: the title lines centred, the version and the date
    // flush right on their lines.
    const int lastHeading = headingEnd(m_lines);
    double top = 0;
    const auto headingLine = [&](int index) {
        wrap(index, [&](int start, int length) {
            m_heading.append(TLine{index, start, length, top, 0});
            top += m_lineHeight;
        });
    };
    for (int i = 0; i <= lastHeading; ++i) {
        const QStringView text = m_lines.at(i);
        const auto [from, length] = trimmedSpan(text, 0, int(text.size()));
        const QString content = text.mid(from, length).toString();
        const double contentWidth = metrics.horizontalAdvance(content);
        qsizetype right = text.indexOf(QStringLiteral("版本："));
        if (right < 0)
            right = text.indexOf(QStringLiteral("列印日期："));
        if ((content.contains(kTitle) || (content.startsWith(u'【') && content.endsWith(u'】'))) &&
            contentWidth <= width) {
            m_heading.append(TLine{i, from, length, top, (width - contentWidth) / 2});
            top += m_lineHeight;
            continue;
        }
        if (right > 0) {
            const auto [leftFrom, leftLength] = trimmedSpan(text, 0, int(right));
            const int leftEnd = leftFrom + leftLength; // the left part keeps its own indent
            const auto [rightFrom, rightLength] = trimmedSpan(text, int(right), int(text.size()));
            const double rightWidth = metrics.horizontalAdvance(text.mid(rightFrom, rightLength).toString());
            if (metrics.horizontalAdvance(text.left(leftEnd).toString()) + m_lineHeight + rightWidth <= width) {
                if (leftLength > 0)
                    m_heading.append(TLine{i, 0, leftEnd, top, 0});
                m_heading.append(TLine{i, rightFrom, rightLength, top, width - rightWidth});
                top += m_lineHeight;
                continue;
            }
        }
        headingLine(i);
    }
    // A heading that leaves no room for the list is not repeated.
    if (top + 2 * m_lineHeight > m_footTop) {
        m_heading.clear();
        top = 0;
    }
    m_bodyTop = top;

    m_pages.append(QList<TLine>());
    const int first = m_heading.isEmpty() ? 0 : lastHeading + 1;
    for (int i = first; i < m_lines.size(); ++i) {
        if (m_stop && i % 1024 == 0 && m_stop->load()) {
            m_laidOut = false;
            return;
        }
        wrap(i, [&](int start, int length) {
            if (top + m_lineHeight > m_footTop && !m_pages.last().isEmpty()) {
                m_pages.append(QList<TLine>());
                top = m_bodyTop;
            }
            m_pages.last().append(TLine{i, start, length, top, 0});
            top += m_lineHeight;
        });
    }
}

QString TQRVeriErrLst::footText(int index) const
{
    return QStringLiteral("第 %1 頁 / 共 %2 頁").arg(index + 1).arg(m_pages.size());
}

int TQRVeriErrLst::PageCount()
{
    layout();
    return static_cast<int>(m_pages.size());
}

QList<TQRVeriErrLst::TPrintedLine> TQRVeriErrLst::PageLines(int index)
{
    layout();
    QList<TPrintedLine> printed;
    auto add = [&](const TLine& line) {
        printed.append(TPrintedLine{
            lineText(line), QPointF(kMarginMm + line.left / kTextUnitsPerMm, kMarginMm + line.top / kTextUnitsPerMm)});
    };
    for (const TLine& line : std::as_const(m_heading))
        add(line);
    for (const TLine& line : m_pages.at(index))
        add(line);
    const QString foot = footText(index);
    const double footWidth = QFontMetricsF(m_font).horizontalAdvance(foot);
    printed.append(TPrintedLine{foot, QPointF(kMarginMm + (kTextWidthMm - footWidth / kTextUnitsPerMm) / 2,
                                              kMarginMm + m_footTop / kTextUnitsPerMm)});
    return printed;
}

void TQRVeriErrLst::PaintPage(QPainter& painter, int index)
{
    // Plain black text on white: the page picture stays black and white and is stored at one bit a
    // pixel, an eighth of the grey one, which matters for lists of thousands of pages.
    QFont font = m_font;
    font.setStyleStrategy(QFont::NoAntialias);
    painter.setPen(Qt::black);
    for (const TPrintedLine& line : PageLines(index)) {
        if (line.text.trimmed().isEmpty())
            continue;
        DrawReportText(painter, line.topLeftMm + QPointF(0, m_ascent / kTextUnitsPerMm), line.text, font);
    }
}

bool ErrLstToPdf(const QString& errData, const QString& fileName, bool openAfter)
{
    auto report = std::make_shared<TQRVeriErrLst>();
    report->SetErrData(errData);
    report->QRSubDetail1BeforePrint();
    // A list of many thousand lines takes seconds to lay out: that runs beside the wait window.
    const bool laidOut = RunBesideWaitWindow(QStringLiteral("排列錯誤清單頁面…"), [&](const std::atomic<bool>& stop) {
        report->SetStopFlag(&stop);
        report->PageCount();
        report->SetStopFlag(nullptr);
    });
    if (!laidOut)
        return false;
    return ReportToPdf(PrepareReportOnDemand(report), fileName, QString(), openAfter);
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

    const QString fileName = folder + mainBan + QStringLiteral("-錯誤清單.pdf");
    if (!ErrLstToPdf(errData, fileName, openAfter))
        return QString();
    return fileName;
}
