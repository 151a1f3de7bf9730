#include "VorlaneLaunch.h"

#include "services/AppError.h"
#include "shell/TAXXSVorlane.h"

#include <QDir>
#include <QFileInfo>

namespace {

// The program named by the document. On systems whose programs carry no ".exe", the name without it
// is tried when the name as written does not exist.
QString programOf(TXMLSysInfoType info)
{
    const QString exeName = info.ExeName().trimmed();
    QString folder = QDir::fromNativeSeparators(info.ExePath().trimmed());
    if (exeName.isEmpty() || folder.isEmpty())
        throw EAppError(QStringLiteral("啟動程式設定檔缺少 ExePath 或 ExeName。"));
    // A bare file name only: the document names a program in its folder, not a path elsewhere.
    if (exeName.contains(u'/') || exeName.contains(u'\\') || exeName == QStringLiteral("..") ||
        exeName == QStringLiteral("."))
        throw EAppError(QStringLiteral("啟動程式設定檔的 ExeName 不是檔名：%1").arg(exeName));
    if (!folder.endsWith(u'/'))
        folder += u'/';
    QStringList candidates{folder + exeName};
#ifndef Q_OS_WIN
    if (exeName.endsWith(QStringLiteral(".exe"), Qt::CaseInsensitive))
        candidates.append(folder + exeName.chopped(4));
#endif
    for (const QString& candidate : std::as_const(candidates)) {
        const QFileInfo file(candidate);
        if (file.isFile() && file.isExecutable())
            return file.absoluteFilePath();
    }
    throw EAppError(QStringLiteral("找不到要啟動的程式：%1").arg(QDir::toNativeSeparators(candidates.first())));
}

} // namespace

QString VorlaneProgramOf(const QString& documentPath)
{
    QDomDocument doc = ReadTAXVorlane(documentPath);
    return programOf(GetTAXVorlane(doc).SysInfo());
}

QStringList VorlaneArgumentsOf(const QString& documentPath)
{
    QDomDocument doc = ReadTAXVorlane(documentPath);
    TXMLTAXVorlaneType root = GetTAXVorlane(doc);
    QStringList arguments{kVorlaneSuccess};
    if (!root.HasOpenFiles())
        return arguments;
    const TXMLOpenFileList files = root.OpenFileList();
    for (int i = 0; i < files.Count(); ++i) {
        const QString file = files.Items(i).Path();
        if (!QDir::isAbsolutePath(QDir::fromNativeSeparators(file)))
            throw EAppError(QStringLiteral("啟動程式設定檔的檔案不是完整路徑：%1").arg(file));
        arguments.append(file);
    }
    return arguments;
}
