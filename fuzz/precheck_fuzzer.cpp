// The format pre-check on a filing file of any bytes, against the embedded table definitions: once by
// table group, as the verification runs it, and once by the table code in each line, fields checked. Each
// check is made in one pass and in pieces on several threads, which must answer the same.
#include "FuzzSupport.h"
#include "formatdefs/PreCheck.h"
#include "formatdefs/TableDefinitions.h"
#include "services/AppError.h"
#include "services/Parallel.h"

#include <QJsonObject>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    static const QJsonObject document = [] {
        const std::optional<QJsonObject> loaded = LoadTableDefinitions();
        if (!loaded)
            X01Fuzz::Fail("the embedded table definitions do not load");
        return *loaded;
    }();
    const QString path = X01Fuzz::WriteScratchFile(QStringLiteral("12345675.X01"), X01Fuzz::Bytes(data, size));
    const auto check = [&](const QString& group) {
        int calls = 0;
        QString report;
        int result = 0;
        try {
            result = PreCheckDataFile(path, &document, true, group, [&](QObject*, const QString& msg) {
                ++calls;
                report = msg;
            });
        } catch (const EAppError& e) {
            return QStringLiteral("raised ") + e.Text();
        }
        // One report exactly when something was found and the file could be read as text.
        const bool reported = result != pcrPassed && result != pcrNotUtf8 && result != pcrReadFailed;
        if (calls != (reported ? 1 : 0) || (reported && report.isEmpty()))
            X01Fuzz::Fail("pre-check result and report disagree");
        return QString::number(result) + u' ' + report;
    };
    for (const QString& group : {QStringLiteral("X00"), QString()}) {
        Parallel::SetThreadCount(1);
        const QString onePass = check(group);
        // Pieces of 1 to 64 bytes, chosen by the input, so that cuts fall everywhere.
        Parallel::SetThreadCount(3);
        Parallel::SetMinPieceBytes(size > 0 ? 1 + data[0] % 64 : 1);
        const QString inPieces = check(group);
        Parallel::SetMinPieceBytes(0);
        if (inPieces != onePass)
            X01Fuzz::Fail("the pre-check in pieces differs from one pass");
    }
    return 0;
}
