// Deciphers one filing file envelope the way the verification run does and prints the process's peak
// resident memory in KiB, so that a test can hold the decipherment to a memory bound.
#include "services/AESEncrypt.h"
#include "services/AppError.h"

#include <QCoreApplication>
#include <QFile>
#include <cstdio>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    const QStringList args = QCoreApplication::arguments();
    if (args.size() != 4) {
        std::fprintf(stderr, "usage: decipher_probe SOURCE DESTINATION NUMBER\n");
        return 64;
    }
    try {
        DecryptFilingFile(args[1], args[2], args[3]);
    } catch (const EAppError& e) {
        std::fprintf(stderr, "%s\n", e.what());
        return 1;
    }
    // VmHWM belongs to this program's memory map; the peak that getrusage gives also counts the process
    // that started it, before the exec.
    QFile status(QStringLiteral("/proc/self/status"));
    if (!status.open(QIODevice::ReadOnly))
        return 2;
    for (const QByteArray& line : status.readAll().split('\n'))
        if (line.startsWith("VmHWM:"))
            std::printf("%lld\n", line.mid(6).trimmed().split(' ').value(0).toLongLong());
    return 0;
}
