// The launcher's reading of its hand-off document, on a document of any bytes. Nothing is started.
#include "FuzzSupport.h"
#include "services/AppError.h"
#include "tools/vorlane/VorlaneLaunch.h"

#include <QFileInfo>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    X01Fuzz::Init();
    const QString path = X01Fuzz::WriteScratchFile(QStringLiteral("TAX.xml"), X01Fuzz::Bytes(data, size));
    try {
        const QString program = VorlaneProgramOf(path);
        if (!QFileInfo(program).isExecutable())
            X01Fuzz::Fail("a program that cannot be started was accepted");
    } catch (const EAppError&) {
        // A broken document is reported to the user; that is the expected way out.
    }
    return 0;
}
