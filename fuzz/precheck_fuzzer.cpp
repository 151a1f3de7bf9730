// The format pre-check on a filing file of any bytes, against the embedded table definitions: once by
// table group, as the verification runs it, and once by the table code in each line, fields checked.
#include "FuzzSupport.h"
#include "formatdefs/PreCheck.h"
#include "formatdefs/TableDefinitions.h"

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
    for (const QString& group : {QStringLiteral("X00"), QString()}) {
        int calls = 0;
        QString report;
        const int result = PreCheckDataFile(path, &document, true, group, [&](QObject*, const QString& msg) {
            ++calls;
            report = msg;
        });
        // One report exactly when something was found and the file could be read as text.
        const bool reported = result != pcrPassed && result != pcrNotUtf8 && result != pcrReadFailed;
        if (calls != (reported ? 1 : 0) || (reported && report.isEmpty()))
            X01Fuzz::Fail("pre-check result and report disagree");
    }
    return 0;
}
