// Runs side by side on one installation tree: many x01check processes at once, the desktop program's Verify and
// Print beside x01check loops, and the desktop start emptying the work folder meanwhile. Every result must equal
// that of the same file run alone. Interrupted and killed runs leave no scratch copy and no page pictures.
#include "HostTool.h"
#include "KeptJsonLines.h"
#include "ProgramCopy.h"
#include "TestFiles.h"
#include "controls/GradBtn.h"
#include "reports/ReportFonts.h"
#include "reports/ui/VerifyPrint.h"
#include "services/AESEncrypt.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/RunScratch.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"
#include "services/ui/QtPrompter.h"
#include "shell/Startup.h"
#include "shell/ui/QuarnelWindows.h"
#include "shell/ui/ZadVerifyMenu.h"
#include "verify/DmPage.h"

#include <QDir>
#include <QDirIterator>
#include <QElapsedTimer>
#include <QFile>
#include <QMap>
#include <QProcess>
#include <QRadioButton>
#include <QRegularExpression>
#include <QTemporaryDir>
#include <QTest>
#include <memory>

#ifndef Q_OS_WIN
#include <csignal>
#include <sys/stat.h>
#endif

namespace {
// Used twice: as the password that enciphers two of the samples and as the --van argument of the
// runs that read them, so both sides change together.
const QString kVan = QStringLiteral("A12345678");
// Placeholder for a run's output folder. startJob puts the real path in its place, and finishJob
// turns the path back into it, so results from different folders can be compared byte for byte.
const QString kOut = QStringLiteral("<out>");
#ifdef Q_OS_WIN
const QString kProgram = QStringLiteral("x01check.exe");
#else
const QString kProgram = QStringLiteral("x01check");
#endif

QByteArray sample(const char* name) { return readFile(QStringLiteral(X01_SAMPLES_DIR "/") + QLatin1String(name)); }

// The password goes in as the ANSI bytes of kVan, and the returned bytes are written unchanged as
// a filing.
QByteArray enciphered(const QByteArray& plain)
{
    TAESEncrypt writer;
    writer.PW = Platform::ToAnsi(kVan);
    writer.EncryptByString(plain);
    return writer.getString();
}

// The clean sample with its detail rows repeated up to `lines` lines, so that a run takes a while.
[[maybe_unused]] QByteArray longFiling(int lines) // the interrupted run only
{
    // Row 0 is kept once as the head line; rows 1 to 3 are the pattern to repeat, so the sample
    // must have at least four lines, and its detail rows at least two fields.
    const QList<QByteArray> rows = sample("12345675.X01").split('\n');
    QByteArray out = rows.at(0) + '\n';
    for (int i = 1; i < lines; ++i) {
        // Cycles through the three detail rows: i = 1, 2, 3 take rows 1, 2, 3, and i = 4 takes row
        // 1 again.
        QList<QByteArray> pieces = rows.at(1 + (i - 1) % 3).split('|');
        // The second field is rewritten with the row's own number, padded to seven digits (i = 4
        // gives 0000004), so the repeated rows do not share one number. The 150000 lines asked for
        // below fit that width.
        pieces[1] = QByteArray::number(i).rightJustified(7, '0');
        out += pieces.join('|') + '\n';
    }
    return out;
}

// Page renderings of a PDF (poppler, low resolution, grey): equal for equal pages. (The pages are pictures, so
// pdftotext has nothing to compare.)
QByteArray pdfPages(const QString& pdf, const QString& scratch)
{
    const QString root = scratch + QStringLiteral("/page");
    // The folder is emptied first, or a PDF with fewer pages than the last one rendered here would
    // be credited with the old pages.
    QDir(scratch).removeRecursively();
    QDir().mkpath(scratch);
    // The host's pdftoppm (under Wine a Unix program).
    const HostTool::Result render = HostTool::Run(
        QStringLiteral("pdftoppm"), {QStringLiteral("-r"), QStringLiteral("20"), QStringLiteral("-gray"), pdf, root});
    QByteArray pages;
    // A failed rendering, such as a missing PDF, yields a text instead of pictures, which cannot
    // equal real pages and carries the tool's output into the report.
    if (render.exitCode != 0)
        return "unrenderable: " + render.output.toUtf8();
    // Sorted by name so that the joined bytes do not depend on the order in which the file system
    // lists them. The name goes in front of the picture, so an extra, missing or renumbered page
    // also shows as a difference.
    QStringList names = QDir(scratch).entryList(QDir::Files, QDir::Name);
    for (const QString& name : names)
        pages += "[" + name.toUtf8() + "]" + readFile(scratch + u'/' + name);
    return pages;
}

// Scratch copies (PIAX<number>, with companions) and page pictures left anywhere in the tree. This process's own
// (empty) picture folder, held until it ends, is not a leftover.
QStringList leftovers(const QString& bin, const QString& install)
{
    QStringList found;
    // This looks at the top level of BIN/Temp alone and ignores names with another beginning.
    // `bin` must end in a slash, as m_bin does.
    for (const QString& name : QDir(bin + QStringLiteral("Temp")).entryList(QDir::Files | QDir::Hidden))
        if (name.startsWith(QStringLiteral("PIAX")))
            found.append(QStringLiteral("BIN/Temp/") + name);
    const QString pictures = install + QStringLiteral("/Temp/x01PDF");
    // Folders count as well as files, so an empty run folder left behind is reported too. If the
    // picture folder does not exist, nothing is found.
    QDirIterator it(pictures, QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        // A lock file is judged by the path it belongs to: ".lock" is five characters, so x.lock
        // is looked up as x. Without this, the lock of this process's own folder would be listed
        // as a leftover.
        const QString owner = path.endsWith(QStringLiteral(".lock")) ? path.chopped(5) : path;
        if (!RunScratch::Owns(owner))
            found.append(path.mid(install.size() + 1));
    }
    return found;
}

// One kind of x01check run. The name is also the key of its reference result, so two specs must
// not share one.
struct JobSpec
{
    QString name;
    QStringList arguments; // kOut stands for the run's own output folder
    bool writesPdf = false;
};

// What a run gave, with its own output folder written as kOut: exit code, both streams, the PDFs' pages.
struct JobResult
{
    // Stays -1 for a run that timed out or crashed. The references are required to have 0 or 1, so
    // such a run cannot match.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
    QMap<QString, QByteArray> pdfs;
    bool operator==(const JobResult& o) const
    {
        return exitCode == o.exitCode && out == o.out && err == o.err && pdfs == o.pdfs;
    }
    // Both streams are cut to 600 bytes to keep a failure report readable, while the comparison
    // uses them whole. The last three texts are filled in by one arg() call, so a percent sign
    // with a digit in the program's output is not mistaken for a placeholder.
    QString describe() const
    {
        return QStringLiteral("exit %1\nout: %2\nerr: %3\npdfs: %4")
            .arg(exitCode)
            .arg(QString::fromUtf8(out.left(600)), QString::fromUtf8(err.left(600)), pdfs.keys().join(u','));
    }
};

} // namespace

// initTestCase builds the tree and runs each spec alone to fill m_reference; the later tests start
// the same specs under load and compare against it. Qt Test calls the slots in the order declared
// here, and all of them share the one tree, so what one test leaves behind would disturb the next.
class TestConcurrency : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanupTestCase();
    void manyRunsAtOnce();
    void desktopBesideCommandLine();
    void interruptedRunLeavesNothing_data();
    void interruptedRunLeavesNothing();

private:
    // Each kind has its own folder, because several kinds share one file name: "errors" gives
    // files/errors/12345675.X01. The kind must already be in m_ban, or the file name comes out
    // empty.
    QString file(const QString& name) const { return m_files + u'/' + name + QStringLiteral("/") + m_ban.value(name); }
    // startJob returns without waiting. finishJob must later get the same spec and output folder,
    // since it searches that folder for PDFs and replaces its path in the output.
    void startJob(QProcess& process, const JobSpec& spec, const QString& out);
    // `index` picks the folder in which this job's PDFs are rendered.
    JobResult finishJob(QProcess& process, const JobSpec& spec, const QString& out, int index);
    JobResult runAlone(const JobSpec& spec);

    QTemporaryDir m_dir;
    QString m_install;
    // Ends in a slash, so file names are appended directly.
    QString m_bin;
    QString m_files;
    QMap<QString, QString> m_ban; // file kind -> file name
    QList<JobSpec> m_specs;
    QMap<QString, JobResult> m_reference;
    // Counts jobs that finished in time, the reference runs included; a test that wants its own
    // number takes a difference.
    int m_runs = 0;
};

void TestConcurrency::initTestCase()
{
    QVERIFY(m_dir.isValid());
    InstallReportFontSubstitutions();
    m_install = m_dir.path() + QStringLiteral("/Zelmar/ZAD");
    m_bin = m_install + QStringLiteral("/BIN/");
    m_files = m_dir.path() + QStringLiteral("/files");
    QVERIFY(QDir().mkpath(m_bin + QStringLiteral("Temp")));
    QVERIFY(writeFile(m_bin + QStringLiteral("Dlist.dat"), "# no libraries but the platform plugins\n"));
    QVERIFY(ProgramCopy::Copy(QStringLiteral(X01_BIN_DIR "/") + kProgram, m_bin + kProgram));
    // QProcess can start the copy only if its owner may execute it.
    QFile(m_bin + kProgram).setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    for (const QString& name : {QStringLiteral("TaxAdd.dat"), QStringLiteral("x01.dat")})
        QVERIFY(QFile::copy(QStringLiteral(X01_SETTINGS_DIR) + u'/' + name, m_bin + name));
    QVERIFY(writeFile(m_bin + QStringLiteral("Quarnel"), "the desktop program's place"));

    // Two taxpayers, plain and enciphered, clean and with content errors.
    QByteArray other = sample("12345675.X01");
    // The bar in the pattern limits the replacement to places where the number ends a field. Both
    // numbers have eight digits, so field widths stay the same.
    other.replace("12345675|", "10000009|");
    const QMap<QString, QByteArray> files{
        {QStringLiteral("clean"), sample("12345675.X01")},
        {QStringLiteral("errors"), sample("errors/12345675.X01")},
        {QStringLiteral("enc-clean"), enciphered(sample("12345675.X01"))},
        {QStringLiteral("enc-errors"), enciphered(sample("errors/12345675.X01"))},
        {QStringLiteral("other"), other},
    };
    for (auto it = files.begin(); it != files.end(); ++it) {
        // The name has to be entered before file() is called below, because file() looks it up
        // here.
        m_ban[it.key()] =
            it.key() == QStringLiteral("other") ? QStringLiteral("10000009.X01") : QStringLiteral("12345675.X01");
        QVERIFY(writeFile(file(it.key()), it.value()));
    }

    const QString json = QStringLiteral("--json");
    const QString van = QStringLiteral("--van");
    const QString out = QStringLiteral("--out");
    // Nine kinds of run. The list is built after the files because file() needs m_ban. Whatever
    // passes kOut also sets writesPdf, or finishJob would not look at its PDFs.
    m_specs = {
        {QStringLiteral("verify clean"), {json, file(QStringLiteral("clean"))}},
        {QStringLiteral("verify errors"), {json, file(QStringLiteral("errors"))}},
        {QStringLiteral("verify other"), {json, file(QStringLiteral("other"))}},
        {QStringLiteral("verify enciphered clean"), {json, van, kVan, file(QStringLiteral("enc-clean"))}},
        {QStringLiteral("verify enciphered errors"), {json, van, kVan, file(QStringLiteral("enc-errors"))}},
        {QStringLiteral("error list pdf"),
         {QStringLiteral("--error-pdf"), out, kOut, file(QStringLiteral("errors"))},
         true},
        {QStringLiteral("forms 12345675"),
         {QStringLiteral("--label"), QStringLiteral("--note"), QStringLiteral("--all"), out, kOut,
          file(QStringLiteral("clean"))},
         true},
        {QStringLiteral("forms 10000009"),
         {QStringLiteral("--label"), QStringLiteral("--all"), out, kOut, file(QStringLiteral("other"))},
         true},
        {QStringLiteral("forms enciphered"),
         {QStringLiteral("--note"), QStringLiteral("--all"), van, kVan, out, kOut, file(QStringLiteral("enc-errors"))},
         true},
    };
    for (const JobSpec& spec : m_specs) {
        const JobResult alone = runAlone(spec);
        // 0 and 1 are both accepted because some samples contain errors on purpose. Anything else,
        // -1 for a crash or timeout included, would make a worthless reference.
        QVERIFY2(alone.exitCode == 0 || alone.exitCode == 1, qPrintable(spec.name + u'\n' + alone.describe()));
        // Without this, a spec that printed nothing alone would be matched by runs that print
        // nothing under load.
        if (spec.writesPdf)
            QVERIFY2(!alone.pdfs.isEmpty(), qPrintable(spec.name));
        m_reference[spec.name] = alone;
    }
    // The two taxpayers' labels must differ, or a label of the one showing the other would pass.
    const auto label = [&](const QString& spec, const QString& ban) {
        // Gives an empty array when the run produced no PDF of that name.
        return m_reference[spec].pdfs.value(kOut + QStringLiteral("/PDF/114/X01/114-") + ban +
                                            QStringLiteral("-X01-媒體外標籤.pdf"));
    };
    // Checked first, because a missing label would also differ from the other one and let the next
    // check pass.
    QVERIFY(!label(QStringLiteral("forms 12345675"), QStringLiteral("12345675")).isEmpty());
    QVERIFY(label(QStringLiteral("forms 12345675"), QStringLiteral("12345675")) !=
            label(QStringLiteral("forms 10000009"), QStringLiteral("10000009")));
    // Fixes the exit codes of the two basic outcomes, so that the references are known to tell a
    // filing with errors from one without.
    QCOMPARE(m_reference[QStringLiteral("verify errors")].exitCode, 1);
    QCOMPARE(m_reference[QStringLiteral("verify clean")].exitCode, 0);

    // The in-process desktop program works in the same tree.
    Platform::SetExecutablePathOverride(m_bin + QStringLiteral("Quarnel"));
    // Registry values go to a file in the temporary folder, so the test leaves the user's own
    // settings alone.
    Platform::SetRegistryFileOverride(m_dir.path() + QStringLiteral("/registry.ini"));
    Platform::RegWriteString(QStringLiteral("Software\\Zelmar\\Zad"), QStringLiteral("VUploadPath"),
                             m_dir.path() + QStringLiteral("/desktop-upload/"));
    Platform::SetOpenOverride([](const QString&) { return true; });
    // Set by hand because no real program start runs in this process. The system id and year
    // reappear in the PDF paths, as in PDF/114/X01/114-.
    TStartupSettings& settings = MutableStartupSettings();
    settings.ExePath = m_bin;
    settings.SystemId = QStringLiteral("x01");
    settings.DataYear = QStringLiteral("114");
    // Comes last: it takes no arguments, so the tree it works on has to be established by the
    // overrides and settings above.
    PrepareWorkFolder();
}

// Qt Test runs this before each test and each data row, so a leftover is reported at once and not
// blamed on the run that follows.
void TestConcurrency::init() { QCOMPARE(leftovers(m_bin, m_install), QStringList()); }

void TestConcurrency::cleanupTestCase()
{
    Platform::SetOpenOverride({});
    Platform::SetRegistryFileOverride({});
    Platform::SetExecutablePathOverride({});
}

void TestConcurrency::startJob(QProcess& process, const JobSpec& spec, const QString& out)
{
    QStringList arguments = spec.arguments;
    // Works on a copy of the spec's arguments, so the placeholder is still there for the next run
    // of the same spec.
    arguments.replaceInStrings(kOut, out);
    // PDFs from an earlier job in the same folder would otherwise be collected as this job's
    // output.
    QDir(out).removeRecursively();
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    // The same fixed time for every job, so that a date taken from it cannot make two runs differ.
    env.insert(QStringLiteral("SOURCE_DATE_EPOCH"), QStringLiteral("1767225600"));
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), m_dir.path() + QStringLiteral("/config"));
    process.setProcessEnvironment(env);
    process.start(m_bin + kProgram, arguments);
}

JobResult TestConcurrency::finishJob(QProcess& process, const JobSpec& spec, const QString& out, int index)
{
    JobResult result;
    // After a minute the empty result is returned with its -1, and the run is not counted in
    // m_runs.
    if (process.state() != QProcess::NotRunning && !process.waitForFinished(60000))
        return result;
    // exitCode() has no meaning as a program result after a crash, so -1 stands in for it.
    result.exitCode = process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
    // The folder as the program shows it too (native separators on Windows).
    const QByteArray shown = QDir::toNativeSeparators(out).toUtf8();
    const QByteArray printed = process.readAllStandardOutput();
    keepJsonLines(printed);
    // replace() changes the array it is called on, hence the copy of the constant output.
    result.out = QByteArray(printed).replace(out.toUtf8(), kOut.toUtf8()).replace(shown, kOut.toUtf8());
    result.err = process.readAllStandardError().replace(out.toUtf8(), kOut.toUtf8()).replace(shown, kOut.toUtf8());
    if (spec.writesPdf) {
        QDirIterator it(out, {QStringLiteral("*.pdf")}, QDir::Files, QDirIterator::Subdirectories);
        while (it.hasNext()) {
            const QString pdf = it.next();
            // The key is the path below the output folder: /t/out-3/PDF/a.pdf in /t/out-3 becomes
            // <out>/PDF/a.pdf. The map sorts by key, so the order of the directory search does not
            // matter, while a missing or extra PDF makes the maps unequal.
            result.pdfs[kOut + pdf.mid(out.size())] =
                pdfPages(pdf, m_dir.path() + QStringLiteral("/render-%1").arg(index));
        }
    }
    ++m_runs;
    return result;
}

// Waits for the end before returning, so reference runs never overlap one another.
JobResult TestConcurrency::runAlone(const JobSpec& spec)
{
    const QString out = m_dir.path() + QStringLiteral("/alone");
    QProcess process;
    startJob(process, spec, out);
    return finishJob(process, spec, out, 0);
}

void TestConcurrency::manyRunsAtOnce()
{
    // Rounds of 36 processes (4 of each kind), while the desktop program's start empties the work folder.
    constexpr int kRounds = 2;
    // A multiple of the nine specs: i = 0, 9, 18 and 27 run the same kind at the same time, each
    // with its own output folder.
    constexpr int kPerRound = 36;
    // Differences are collected rather than failing at the first, so the report shows how many
    // runs and which kinds were affected.
    QStringList wrong;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<QProcess>> processes;
        for (int i = 0; i < kPerRound; ++i) {
            processes.push_back(std::make_unique<QProcess>());
            startJob(*processes.back(), m_specs.at(i % m_specs.size()),
                     m_dir.path() + QStringLiteral("/out-%1").arg(i));
        }
        // The work folder is emptied again and again until every run of the round has ended.
        QElapsedTimer clock;
        clock.start();
        // Waits for the processes one after another. Every 25 ms without an end empties the work
        // folder once more, while the others carry on. The five minutes are one limit for the
        // whole round; a run still going then gets finishJob's own minute.
        for (const auto& process : processes)
            while (process->state() != QProcess::NotRunning && !process->waitForFinished(25) &&
                   clock.elapsed() < 300000)
                PrepareWorkFolder();
        for (int i = 0; i < kPerRound; ++i) {
            const JobSpec& spec = m_specs.at(i % m_specs.size());
            const JobResult result =
                finishJob(*processes.at(i), spec, m_dir.path() + QStringLiteral("/out-%1").arg(i), i + 1);
            if (!(result == m_reference[spec.name]))
                wrong.append(QStringLiteral("round %1, %2: %3").arg(round).arg(spec.name, result.describe()));
        }
    }
    QVERIFY2(
        wrong.isEmpty(),
        qPrintable(
            QStringLiteral("%1 of %2 runs differ from the run alone:\n").arg(wrong.size()).arg(kRounds * kPerRound) +
            wrong.join(u'\n')));
    QCOMPARE(leftovers(m_bin, m_install), QStringList());
}

void TestConcurrency::desktopBesideCommandLine()
{
    // x01check loops on the same tree for as long as the desktop program verifies and prints.
    constexpr int kLoops = 6;
    std::vector<std::unique_ptr<QProcess>> loops;
    // Which spec each slot is running now; it is needed at the end of the run to choose the
    // reference.
    std::vector<int> specOf(kLoops);
    QStringList wrong;
    // Keeps counting across all slots: the first six jobs take specs 0 to 5, the next ones 6, 7, 8
    // and then 0 again, so every kind gets its turn whichever slot falls free.
    int next = 0;
    const auto outOf = [this](int i) { return m_dir.path() + QStringLiteral("/loop-%1").arg(i); };
    for (int i = 0; i < kLoops; ++i) {
        loops.push_back(std::make_unique<QProcess>());
        specOf[i] = next++ % m_specs.size();
        startJob(*loops.back(), m_specs.at(specOf[i]), outOf(i));
    }
    // Collects the slots whose run has ended and, if `restart` is set, starts the next spec there.
    // finishJob must come before startJob, which deletes the slot's output folder.
    const auto serviceLoops = [&](bool restart) {
        for (int i = 0; i < kLoops; ++i) {
            // Polled: the desktop commands run without an event loop that would notice a finished process.
            if (loops[i]->state() != QProcess::NotRunning && !loops[i]->waitForFinished(0))
                continue;
            const JobSpec& spec = m_specs.at(specOf[i]);
            // Numbers from 100 up keep these renderings apart from those of the other test and of
            // the reference runs.
            const JobResult result = finishJob(*loops[i], spec, outOf(i), 100 + i);
            if (!(result == m_reference[spec.name]))
                wrong.append(QStringLiteral("x01check %1: %2").arg(spec.name, result.describe()));
            if (restart) {
                specOf[i] = next++ % m_specs.size();
                startJob(*loops[i], m_specs.at(specOf[i]), outOf(i));
            }
        }
    };

    QtPrompter windowed;
    TdmAllPages dm;
    TQuarnelWindows windows(windowed, dm);
    windows.Show();
    const QString okText = QStringLiteral("【 媒申檔案：12345675.X01　審  核  資  料  無  誤 】\r\n"
                                          "   申報期限截止日前，將媒體檔及遞送單交送至所在地國稅局分局或稽徵所");
    const QString contentText = QStringLiteral("【申 報 檔 案﹝資 料 內 容﹞審 核 有 誤】");
    // The desktop print of the clean file is held to the pages x01check produced for the same file
    // alone.
    const QByteArray allPdf = m_reference[QStringLiteral("forms 12345675")].pdfs.value(
        kOut + QStringLiteral("/PDF/114/X01/114-12345675-X01-全部報表.pdf"));
    // value() returns an empty array for an unknown name, which would leave nothing to compare
    // with.
    QVERIFY(!allPdf.isEmpty());
    QElapsedTimer clock;
    clock.start();
    int rounds = 0;
    const int runsBefore = m_runs;
    // Goes on until both are met: at least four rounds and at least five seconds. A fast machine
    // therefore does more rounds, and a slow one still does four.
    while (rounds < 4 || clock.elapsed() < 5000) {
        ++rounds;
        for (const QString& kind : {QStringLiteral("errors"), QStringLiteral("clean")}) {
            // A new prompter for each step, so the messages examined below come from this command
            // alone.
            ScriptedPrompter prompter;
            PrompterScope scope(prompter);
            // The answer is queued before the menu command is triggered, because the command asks
            // for its file while it runs.
            prompter.openFiles.push_back(file(kind));
            windows.ZadVerifyForm().N3->trigger();
            const QList<PromptCall> boxes = prompter.messageBoxes();
            const QString expected = kind == QStringLiteral("errors") ? contentText : okText;
            // The verdict is the last message; earlier ones are not compared. No message at all
            // counts as wrong.
            if (boxes.isEmpty() || boxes.last().text != expected)
                wrong.append(QStringLiteral("desktop Verify %1: %2")
                                 .arg(kind, boxes.isEmpty() ? QStringLiteral("no message") : boxes.last().text));
            serviceLoops(true);
        }
        {
            ScriptedPrompter prompter;
            PrompterScope scope(prompter);
            TVerifyPrinter console(dm);
            console.show();
            prompter.openFiles.push_back(file(QStringLiteral("clean")));
            console.OpenFileBtn->click();
            console.rgPrnType->Item(0)->click();
            console.rgPdfPassWd->Item(1)->click();
            const QString pdf = GetUploadPath() + QStringLiteral("PDF/114/X01/114-12345675-X01-全部報表.pdf");
            // Each round prints to the same path. With the old PDF gone, a print that writes
            // nothing cannot pass on the strength of the previous round.
            QFile::remove(pdf);
            console.AllPrintBtn->click();
            const QByteArray pages = pdfPages(pdf, m_dir.path() + QStringLiteral("/render-desktop"));
            // Unlike Verify, a good print shows no message, so any message is an error even if the
            // pages agree.
            if (pages != allPdf || !prompter.messageBoxes().isEmpty())
                wrong.append(QStringLiteral("desktop Print: ") + (prompter.messageBoxes().isEmpty()
                                                                      ? QStringLiteral("pages differ")
                                                                      : prompter.messageBoxes().last().text));
        }
        serviceLoops(true);
    }
    // No new runs are started from here; the ones still going are awaited and then collected with
    // `restart` off.
    for (auto& loop : loops)
        loop->waitForFinished(60000);
    serviceLoops(false);
    qInfo("%d desktop rounds beside %d x01check runs, %d wrong", rounds, m_runs - runsBefore, int(wrong.size()));
    QVERIFY2(wrong.isEmpty(), qPrintable(QStringLiteral("%1 wrong of %2 desktop rounds and %3 x01check runs:\n")
                                             .arg(wrong.size())
                                             .arg(rounds)
                                             .arg(m_runs - runsBefore) +
                                         wrong.join(u'\n')));
    QCOMPARE(leftovers(m_bin, m_install), QStringList());
}

void TestConcurrency::interruptedRunLeavesNothing_data()
{
    QTest::addColumn<int>("signal");
    QTest::addColumn<QString>("kind"); // what the run is doing when it is interrupted
    QTest::addColumn<QString>("nextStart");
#ifndef Q_OS_WIN
    // Nine rows. These signals can be caught, so the interrupted program has to clean up itself,
    // and nextStart stays empty.
    for (const auto& [signal, name] : {std::pair{SIGTERM, "SIGTERM"}, {SIGINT, "SIGINT"}, {SIGHUP, "SIGHUP"}})
        for (const char* kind : {"plain copy", "deciphered copy", "page pictures"})
            QTest::addRow("%s, %s", name, kind) << signal << QString::fromLatin1(kind) << QString();
    // Six more rows. SIGKILL cannot be caught, so the cleaning falls to whichever program starts
    // next, and both are tried.
    for (const char* kind : {"plain copy", "deciphered copy", "page pictures"}) {
        QTest::addRow("SIGKILL, %s, next x01check", kind)
            << int(SIGKILL) << QString::fromLatin1(kind) << QStringLiteral("x01check");
        QTest::addRow("SIGKILL, %s, next desktop start", kind)
            << int(SIGKILL) << QString::fromLatin1(kind) << QStringLiteral("desktop");
    }
#endif
}

void TestConcurrency::interruptedRunLeavesNothing()
{
#ifdef Q_OS_WIN
    QSKIP("POSIX signals");
#else
    QFETCH(int, signal);
    QFETCH(QString, kind);
    QFETCH(QString, nextStart);
    // Static, so that the 150000 lines are built and enciphered once and not again for every data
    // row.
    static const QByteArray longPlain = longFiling(150000);
    static const QByteArray longEnciphered = enciphered(longPlain);
    const QString chosen = m_files + QStringLiteral("/long/12345675.X01");
    QVERIFY(writeFile(chosen, kind == QStringLiteral("deciphered copy") ? longEnciphered : longPlain));
    // --van is passed for the plain file too, so the two copy cases differ in the file's content
    // alone.
    QStringList arguments{QStringLiteral("--json"), QStringLiteral("--van"), kVan, chosen};
    // Pictures arise when forms are printed, and the small clean file is enough for that.
    if (kind == QStringLiteral("page pictures"))
        arguments = QStringList{QStringLiteral("--all"), QStringLiteral("--out"), m_dir.path() + QStringLiteral("/sig"),
                                file(QStringLiteral("clean"))};

    // Caught while it holds what it must not leave: the copy (with its content) or a written page picture.
    QProcess process;
    process.setProcessEnvironment(QProcessEnvironment::systemEnvironment());
    process.start(m_bin + kProgram, arguments);
    QVERIFY(process.waitForStarted());
    const QString scratch = m_bin + QStringLiteral("Temp/");
    const QString pictures = m_install + QStringLiteral("/Temp/x01PDF/");
    QString held;
    QElapsedTimer clock;
    clock.start();
    // Polls without a pause, since what it looks for may exist only briefly. It gives up after 30
    // seconds.
    while (held.isEmpty() && process.state() == QProcess::Running && clock.elapsed() < 30000) {
        if (kind == QStringLiteral("page pictures")) {
            QDirIterator it(pictures, {QStringLiteral("*.png")}, QDir::Files, QDirIterator::Subdirectories);
            if (it.hasNext())
                held = it.next();
        } else {
            // The scratch copy itself has no dot in its name, which tells it from its companions.
            // A size above zero means that content has already been written.
            for (const QFileInfo& f : QDir(scratch).entryInfoList({QStringLiteral("PIAX*")}, QDir::Files))
                if (!f.fileName().contains(u'.') && f.size() > 0)
                    held = f.absoluteFilePath();
        }
    }
    QVERIFY2(!held.isEmpty(), "the run ended before it could be interrupted");
    // The process is then stopped, so that it cannot delete the held file while its permissions
    // are being read.
    const qint64 pid = process.processId();
    ::kill(pid_t(pid), SIGSTOP);
    // The file may have gone between being seen and the stop taking effect; the checks below would
    // then have nothing to examine.
    QVERIFY(QFileInfo::exists(held));

    // Readable by its owner only while it exists; the folder of every run's folder is shared like /tmp.
    struct stat st = {};
    if (kind == QStringLiteral("page pictures")) {
        // The picture's own folder belongs to one run and is closed to others, so the modes of the
        // files inside are not checked.
        QVERIFY(::stat(QFile::encodeName(QFileInfo(held).absolutePath()).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0700u);
        QVERIFY(::stat(QFile::encodeName(pictures).constData(), &st) == 0);
        // The wider mask takes in the sticky bit: everyone may create a folder here, but one user
        // cannot remove another's.
        QCOMPARE(st.st_mode & 07777, 01777u);
    } else {
        QVERIFY(::stat(QFile::encodeName(held).constData(), &st) == 0);
        QCOMPARE(st.st_mode & 0777, 0600u);
    }

    ::kill(pid_t(pid), signal);
    ::kill(pid_t(pid), SIGCONT);
    // A signal that can be caught stays pending while the process is stopped, so SIGCONT has to
    // follow it. Without that the program would not react and this wait would run out.
    QVERIFY(process.waitForFinished(120000));
    // On Unix, QProcess reports death by a signal as CrashExit with the signal number as exit
    // code. A handler that cleaned up and then called exit() would fail here.
    QCOMPARE(process.exitStatus(), QProcess::CrashExit);
    QCOMPARE(process.exitCode(), signal); // ended by the signal, as without the clean-up

    if (signal == SIGKILL) {
        // Makes sure there is something to clean; otherwise the final check would pass without the
        // next start having done anything.
        QVERIFY(!leftovers(m_bin, m_install).isEmpty()); // nothing could clean up after a kill
        if (nextStart == QStringLiteral("x01check")) {
            QProcess next;
            // --version reads no filing, so this shows that merely starting the program clears
            // what a killed run left.
            next.start(m_bin + kProgram, {QStringLiteral("--version")});
            QVERIFY(next.waitForFinished(120000));
            QCOMPARE(next.exitCode(), 0);
        } else {
            PrepareWorkFolder();
        }
    }
    QCOMPARE(leftovers(m_bin, m_install), QStringList());
#endif
}

QTEST_MAIN(TestConcurrency)
#include "TestConcurrency.moc"
