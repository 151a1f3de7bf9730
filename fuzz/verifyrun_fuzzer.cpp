// The whole verification run on a chosen file of any bytes, in a temporary installation tree, with a
// scripted prompter that gives the fuzz targets' tax registration number and answers No to every question.
// Whatever the bytes, the run must end with an outcome, leave no scratch copy and leave the chosen file
// as it was.
#include "FuzzSupport.h"
#include "formatdefs/TableDefinitions.h"
#include "services/Platform.h"
#include "services/Prompter.h"
#include "services/VerifyLIB.h"
#include "verify/BaseLib.h"
#include "verify/ClassPageAB0.h"
#include "verify/DmPage.h"
#include "verify/VerifyRun.h"

#include <QDir>
#include <QFile>

namespace {

QByteArray ReadAll(const QString& path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    static const QJsonObject definitions = [] {
        const QString bin = X01Fuzz::ScratchPath(QStringLiteral("Zelmar/ZAD/BIN"));
        if (!QDir().mkpath(bin) || !QDir().mkpath(X01Fuzz::ScratchPath(QStringLiteral("chosen"))))
            X01Fuzz::Fail("cannot make the installation tree");
        Platform::SetExecutablePathOverride(bin + QStringLiteral("/Quarnel"));
        const std::optional<QJsonObject> loaded = LoadTableDefinitions();
        if (!loaded)
            X01Fuzz::Fail("the embedded table definitions do not load");
        return *loaded;
    }();

    const QByteArray content = X01Fuzz::Bytes(data, size);
    const QString chosen = X01Fuzz::WriteScratchFile(QStringLiteral("chosen/12345675.X01"), content);

    ScriptedPrompter prompter;
    prompter.vans = {QStringLiteral("A12345678"), QStringLiteral("A12345678")};
    prompter.buttons.assign(8, MR::No);
    PrompterScope scope(prompter);

    TdmAllPages dm;
    TVerificationSetup setup(dm, &definitions);
    setup.Run().SetCaption = [](const QString&) {};
    (void)setup.Run().Run(chosen);

    if (!QDir(ScratchFolder()).entryList(QDir::Files | QDir::Hidden | QDir::System).isEmpty())
        X01Fuzz::Fail("a scratch copy was left behind");
    if (ReadAll(chosen) != content)
        X01Fuzz::Fail("the chosen file was changed");
    int open = 0;
    for (const PromptCall& call : prompter.calls())
        open = call.kind == QStringLiteral("wait") ? 1 : call.kind == QStringLiteral("closeWait") ? 0 : open;
    if (open)
        X01Fuzz::Fail("the wait window was left open");
    return 0;
}
