#include "TAXXSVorlane.h"

#include "services/AppError.h"
#include "services/Platform.h"
#include "services/StartupSettings.h"
#include "services/VerifyLIB.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>

namespace {
bool isSeparator(QChar c) { return c == u'/' || c == u'\\'; }

// Gives -1 when there is no separator; PathPart counts on this, because -1 + 1 takes zero
// characters.
qsizetype lastSeparator(const QString& path)
{
    for (qsizetype i = path.size() - 1; i >= 0; --i)
        if (isSeparator(path.at(i)))
            return i;
    return -1;
}

// "/", "\", "C:\" and "C:/" are roots.
bool isRoot(const QString& path)
{
    if (path.size() == 1)
        return isSeparator(path.at(0));
    return path.size() == 3 && path.at(1) == u':' && isSeparator(path.at(2));
}

QString native(const QString& path) { return QDir::toNativeSeparators(path); }
} // namespace

QString XmlBoolText(bool value) { return value ? QStringLiteral("true") : QStringLiteral("false"); }

// Ignores case and surrounding blanks. Everything other than "true" and "1" is false, including
// the empty text that ChildText and Attr give for something missing.
bool XmlBoolValue(const QString& text)
{
    const QString t = text.trimmed();
    return t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0 || t == u'1';
}

// With an empty order every name ranks -1, so ChildElement appends new children in the order they
// are first asked for. The result is a reference, so overrides also have to return a list that
// outlives the call.
const QStringList& TXMLNode::ChildOrder() const
{
    static const QStringList none;
    return none;
}

// Finds the child or creates it at its declared place. With "ID" and "ExePath" present, asking for
// "Version" (rank 3) passes "ID" (rank 0) and inserts before "ExePath" (rank 5).
QDomElement TXMLNode::ChildElement(const QString& name)
{
    QDomElement child = m_element.firstChildElement(name);
    if (!child.isNull())
        return child;
    child = m_element.ownerDocument().createElement(name);
    // Before the first existing sibling that is declared after this one.
    const QStringList& order = ChildOrder();
    const qsizetype rank = order.indexOf(name);
    if (rank >= 0) {
        for (QDomElement e = m_element.firstChildElement(); !e.isNull(); e = e.nextSiblingElement()) {
            // A sibling that is not in the declared order ranks -1, so it is passed over and never
            // becomes the insertion point.
            const qsizetype other = order.indexOf(e.tagName());
            if (other > rank)
                return m_element.insertBefore(child, e).toElement();
        }
    }
    return m_element.appendChild(child).toElement();
}

// Unlike ChildElement this creates nothing: a missing child reads as empty text and the document
// stays unchanged.
QString TXMLNode::ChildText(const QString& name) const { return m_element.firstChildElement(name).text(); }

// Replaces the whole content of the child, nested elements included. An empty value leaves an
// empty element in the document instead of removing it.
void TXMLNode::SetChildText(const QString& name, const QString& value)
{
    QDomElement child = ChildElement(name);
    while (!child.firstChild().isNull())
        child.removeChild(child.firstChild());
    if (!value.isEmpty())
        child.appendChild(m_element.ownerDocument().createTextNode(value));
}

bool TXMLNode::ChildBool(const QString& name) const { return XmlBoolValue(ChildText(name)); }

void TXMLNode::SetChildBool(const QString& name, bool value) { SetChildText(name, XmlBoolText(value)); }

bool TXMLNode::AttrBool(const QString& name) const { return XmlBoolValue(Attr(name)); }

void TXMLNode::SetAttrBool(const QString& name, bool value) { SetAttr(name, XmlBoolText(value)); }

const QStringList& TXMLSysInfoType::ChildOrder() const
{
    // The names must match those the accessors pass to ChildElement letter for letter; a name not
    // found here is appended at the end instead of being placed.
    static const QStringList order{
        QStringLiteral("ID"),      QStringLiteral("ChineseName"), QStringLiteral("EnglishName"),
        QStringLiteral("Version"), QStringLiteral("VerDate"),     QStringLiteral("ExePath"),
        QStringLiteral("ExeName"), QStringLiteral("DocPath"),     QStringLiteral("DBPath"),
        QStringLiteral("LibPath"), QStringLiteral("Debug")};
    return order;
}

const QStringList& TXMLSysUpdateType::ChildOrder() const
{
    static const QStringList order{QStringLiteral("UpdateURL"), QStringLiteral("ProxyServer"),
                                   QStringLiteral("HTTPResultType"), QStringLiteral("QuestionTag")};
    return order;
}

const QStringList& TXMLSetProxyServerType::ChildOrder() const
{
    static const QStringList order{QStringLiteral("RegRoot"), QStringLiteral("RegPath")};
    return order;
}

const QStringList& TXMLTAXVorlaneType::ChildOrder() const
{
    static const QStringList order{
        QStringLiteral("SysInfo"),        QStringLiteral("SysUpdate"),       QStringLiteral("SysPublish"),
        QStringLiteral("ChkDirAuthList"), QStringLiteral("ChkFileAuthList"), QStringLiteral("ChkCompRegList"),
        QStringLiteral("ChkCompVerList"), QStringLiteral("SetPorxyServer"),  QStringLiteral("OpenFileList")};
    return order;
}

// The returned binding refers to the root inside doc, so filling it fills doc. Only a document
// without a root is changed here.
TXMLTAXVorlaneType GetTAXVorlane(QDomDocument& doc)
{
    QDomElement root = doc.documentElement();
    if (root.isNull()) {
        root = doc.createElement(kTAXVorlaneRootName);
        doc.appendChild(root);
    } else if (root.tagName() != kTAXVorlaneRootName) {
        throw EAppError(QStringLiteral("啟動程式設定檔的根元素不是 %1：%2").arg(kTAXVorlaneRootName, root.tagName()));
    }
    return TXMLTAXVorlaneType(root);
}

// Examples: "C:/a/b.exe" gives "C:/a", "C:/a" gives "C:/", "/a" gives "/", and a bare "b.exe"
// gives an empty text.
QString FolderPart(const QString& path)
{
    if (isRoot(path))
        return path;
    const qsizetype i = lastSeparator(path);
    if (i < 0)
        return {};
    const QString folder = path.left(i);
    if (folder.isEmpty())
        return path.left(1);
    // A bare "C:" would mean the drive's current folder on Windows, so the separator is kept.
    if (folder.size() == 2 && folder.at(1) == u':')
        return path.left(3);
    return folder;
}

QString PathPart(const QString& path) { return path.left(lastSeparator(path) + 1); }

void FillTAXVorlane(TXMLTAXVorlaneType root, const TStartupSettings& settings, const QString& executablePath)
{
    // For "C:/one/two/three/four/x.exe" the program folder is "C:/one/two/three/four",
    // installationRoot is "C:/one/two/three" and fourUp is "C:/one". DocPath then becomes "C:/",
    // DBPath "C:/one/two/three/DB/" and LibPath "C:/one/two/LIB/", each with native separators.
    const QString programFolder = FolderPart(executablePath);
    const QString installationRoot = FolderPart(programFolder);
    const QString fourUp = FolderPart(FolderPart(installationRoot));

    TXMLSysInfoType info = root.SysInfo();
    info.SetID(settings.SystemId);
    info.SetChineseName(settings.SystemName);
    info.SetVersion(settings.TaxVersion);
    info.SetVerDate(settings.TaxVerDate);
    info.SetExePath(native(PathPart(executablePath)));
    info.SetExeName(kTAXVorlaneExeName);
    info.SetDocPath(native(PathPart(fourUp)));
    info.SetDBPath(native(installationRoot + QStringLiteral("/DB/")));
    info.SetLibPath(native(PathPart(installationRoot) + QStringLiteral("LIB/")));
    info.SetDebug(false);

    TXMLSysUpdateType update = root.SysUpdate();
    // "ver=" is joined on directly, so the base address must already end where a query parameter
    // can begin.
    update.SetUpdateURL(settings.UpdateBaseURL + QStringLiteral("ver=") + settings.TaxVersion +
                        QStringLiteral("&verdate=") + settings.TaxVerDate);
    // A proxy needs both address and port; with either one empty, an empty ProxyServer element is
    // written.
    const bool proxy = !settings.ProxyIP.isEmpty() && !settings.ProxyPort.isEmpty();
    update.SetProxyServer(proxy ? settings.ProxyIP + u':' + settings.ProxyPort : QString());
    update.SetHTTPResultType(QStringLiteral("2"));
    update.SetQuestionTag(true);
}

void SaveTAXVorlane(const QDomDocument& doc, const QString& fileName)
{
    const QByteArray bytes = doc.toByteArray(-1);
    // Unbuffered, so that a short write is seen before the old file is replaced.
    QSaveFile file(fileName);
    bool ok = file.open(QIODevice::WriteOnly | QIODevice::Unbuffered);
    qint64 written = 0;
    // A write may take only part of the data: if 600 of 1000 bytes are accepted, the next round
    // offers the remaining 400 from offset 600. A result of zero or less ends the loop as a
    // failure.
    while (ok && written < bytes.size()) {
        const qint64 n = file.write(bytes.constData() + written, bytes.size() - written);
        ok = n > 0;
        written += ok ? n : 0;
    }
    // Nothing replaces the old file before commit; when an error is thrown first, QSaveFile
    // discards its temporary file.
    if (!ok || !file.commit())
        throw EAppError(QStringLiteral("無法寫入檔案：%1\r\n%2").arg(native(fileName), file.errorString()));
}

QString WriteTAXVorlane(const QString& workPath, const TStartupSettings& settings, const QString& executablePath,
                        const QStringList& files)
{
    QDomDocument doc;
    TXMLTAXVorlaneType root = GetTAXVorlane(doc);
    FillTAXVorlane(root, settings, executablePath);
    if (!files.isEmpty()) {
        TXMLOpenFileList list = root.OpenFileList();
        for (const QString& file : files)
            list.Add().SetPath(native(file));
    }
    QString fileName = workPath;
    if (!fileName.isEmpty() && !isSeparator(fileName.back()))
        fileName += u'/';
    fileName += kTAXVorlaneFileName;
    SaveTAXVorlane(doc, fileName);
    return fileName;
}

QDomDocument ReadTAXVorlane(const QString& fileName)
{
    QFile file(fileName);
    if (!file.open(QIODevice::ReadOnly))
        throw EAppError(QStringLiteral("無法讀取檔案：%1\r\n%2").arg(native(fileName), file.errorString()));
    QDomDocument doc;
    QString message;
    int line = 0;
    int column = 0;
    if (!doc.setContent(&file, &message, &line, &column))
        throw EAppError(QStringLiteral("檔案格式有誤：%1\r\n第 %2 行第 %3 字：%4")
                            .arg(native(fileName))
                            .arg(line)
                            .arg(column)
                            .arg(message));
    // Called only for its check of the root element's name; a document that parsed already has a
    // root, so nothing is added.
    GetTAXVorlane(doc);
    return doc;
}

QString LauncherPath()
{
#ifdef Q_OS_WIN
    return IncludeBackslash(InstallationRoot()) + QStringLiteral("LIB/Vorlane.exe");
#else
    return IncludeBackslash(InstallationRoot()) + QStringLiteral("LIB/vorlane");
#endif
}

QString LauncherCopyPath()
{
#ifdef Q_OS_WIN
    return ProgramFolder() + QStringLiteral("VorlaneXML.exe");
#else
    return ProgramFolder() + QStringLiteral("VorlaneXML");
#endif
}

bool StartLauncher(const QStringList& files)
{
    const QString document =
        WriteTAXVorlane(StartupSettings().WorkPath, StartupSettings(), Platform::ExecutablePath(), files);

    const QString launcher = LauncherPath();
    const QString copy = LauncherCopyPath();
    // A copy that fails leaves whatever copy exists; starting that one may still work.
    if (QFileInfo(launcher).isFile()) {
        if (QFileInfo::exists(copy)) {
            Platform::SetNormalAttributes(copy);
            QFile::remove(copy);
        }
        if (QFile::copy(launcher, copy))
            QFile::setPermissions(copy, QFile::permissions(launcher) | QFileDevice::ReadOwner | QFileDevice::ExeOwner);
    }
    if (Platform::StartProgramWithParameters(copy, native(document), {native(document)}))
        return true;

    // Without the launcher nothing would ever appear; the user must learn why.
    const QString missing = QFileInfo(launcher).isFile() ? copy : launcher;
    WriteActionLog(QStringLiteral("無法啟動啟動程式: ") + native(missing));
    ShowErrorMsg(QStringLiteral("無法啟動系統的啟動程式：\r\n") + native(missing) +
                 QStringLiteral("\r\n\r\n請重新安裝營所稅申報系統"));
    return false;
}
