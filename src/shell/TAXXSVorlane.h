#pragma once
// The launcher hand-off document "TAX.xml": typed bindings over QDomDocument elements, and writing and
// reading the document. A binding holds a shared handle to its element; accessing a child element creates
// it when missing, always in the place the element declares for it, so the saved order never depends on
// the order in which the values were set.
#include <QDomDocument>
#include <QDomElement>
#include <QStringList>

struct TStartupSettings;

inline const QString kTAXVorlaneFileName = QStringLiteral("TAX.xml");
inline const QString kTAXVorlaneRootName = QStringLiteral("TAXVorlane");
// The executable name the document names, whatever the running file is called.
inline const QString kTAXVorlaneExeName = QStringLiteral("Quarnel.exe");
// The only argument the launcher passes when it starts the program again.
inline const QString kVorlaneSuccess = QStringLiteral("VorlaneSuccess");

class TXMLNode
{
public:
    TXMLNode() = default;
    explicit TXMLNode(QDomElement element) : m_element(std::move(element)) {}
    virtual ~TXMLNode() = default;

    QDomElement DOMElement() const { return m_element; }
    bool IsNull() const { return m_element.isNull(); }
    QString NodeName() const { return m_element.tagName(); }
    bool HasChild(const QString& name) const { return !m_element.firstChildElement(name).isNull(); }

protected:
    // The child element names in their declared order.
    virtual const QStringList& ChildOrder() const;
    QDomElement ChildElement(const QString& name); // created when missing
    QString ChildText(const QString& name) const;
    void SetChildText(const QString& name, const QString& value);
    bool ChildBool(const QString& name) const;
    void SetChildBool(const QString& name, bool value);
    QString Attr(const QString& name) const { return m_element.attribute(name); }
    void SetAttr(const QString& name, const QString& value) { m_element.setAttribute(name, value); }
    bool AttrBool(const QString& name) const;
    void SetAttrBool(const QString& name, bool value);

    QDomElement m_element;
};

// Truth values are written "true" and "false".
QString XmlBoolText(bool value);
bool XmlBoolValue(const QString& text);

class TXMLSysInfoType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    QString ID() const { return ChildText(QStringLiteral("ID")); }
    void SetID(const QString& v) { SetChildText(QStringLiteral("ID"), v); }
    QString ChineseName() const { return ChildText(QStringLiteral("ChineseName")); }
    void SetChineseName(const QString& v) { SetChildText(QStringLiteral("ChineseName"), v); }
    QString EnglishName() const { return ChildText(QStringLiteral("EnglishName")); }
    void SetEnglishName(const QString& v) { SetChildText(QStringLiteral("EnglishName"), v); }
    QString Version() const { return ChildText(QStringLiteral("Version")); }
    void SetVersion(const QString& v) { SetChildText(QStringLiteral("Version"), v); }
    QString VerDate() const { return ChildText(QStringLiteral("VerDate")); }
    void SetVerDate(const QString& v) { SetChildText(QStringLiteral("VerDate"), v); }
    QString ExePath() const { return ChildText(QStringLiteral("ExePath")); }
    void SetExePath(const QString& v) { SetChildText(QStringLiteral("ExePath"), v); }
    QString ExeName() const { return ChildText(QStringLiteral("ExeName")); }
    void SetExeName(const QString& v) { SetChildText(QStringLiteral("ExeName"), v); }
    QString DocPath() const { return ChildText(QStringLiteral("DocPath")); }
    void SetDocPath(const QString& v) { SetChildText(QStringLiteral("DocPath"), v); }
    QString DBPath() const { return ChildText(QStringLiteral("DBPath")); }
    void SetDBPath(const QString& v) { SetChildText(QStringLiteral("DBPath"), v); }
    QString LibPath() const { return ChildText(QStringLiteral("LibPath")); }
    void SetLibPath(const QString& v) { SetChildText(QStringLiteral("LibPath"), v); }
    bool Debug() const { return ChildBool(QStringLiteral("Debug")); }
    void SetDebug(bool v) { SetChildBool(QStringLiteral("Debug"), v); }

protected:
    const QStringList& ChildOrder() const override;
};

class TXMLSysUpdateType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    QString UpdateURL() const { return ChildText(QStringLiteral("UpdateURL")); }
    void SetUpdateURL(const QString& v) { SetChildText(QStringLiteral("UpdateURL"), v); }
    QString ProxyServer() const { return ChildText(QStringLiteral("ProxyServer")); }
    void SetProxyServer(const QString& v) { SetChildText(QStringLiteral("ProxyServer"), v); }
    QString HTTPResultType() const { return ChildText(QStringLiteral("HTTPResultType")); }
    void SetHTTPResultType(const QString& v) { SetChildText(QStringLiteral("HTTPResultType"), v); }
    bool QuestionTag() const { return ChildBool(QStringLiteral("QuestionTag")); }
    void SetQuestionTag(bool v) { SetChildBool(QStringLiteral("QuestionTag"), v); }

protected:
    const QStringList& ChildOrder() const override;
};

class TXMLSysPublishType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    QString PublishURL() const { return ChildText(QStringLiteral("PublishURL")); }
    void SetPublishURL(const QString& v) { SetChildText(QStringLiteral("PublishURL"), v); }
};

class TXMLSetProxyServerType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    QString RegRoot() const { return ChildText(QStringLiteral("RegRoot")); }
    void SetRegRoot(const QString& v) { SetChildText(QStringLiteral("RegRoot"), v); }
    QString RegPath() const { return ChildText(QStringLiteral("RegPath")); }
    void SetRegPath(const QString& v) { SetChildText(QStringLiteral("RegPath"), v); }

protected:
    const QStringList& ChildOrder() const override;
};

// List items carry their values as attributes.
class TXMLChkDirAuthType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    static QString ItemName() { return QStringLiteral("ChkDirAuth"); }
    bool FatalErr() const { return AttrBool(QStringLiteral("FatalErr")); }
    void SetFatalErr(bool v) { SetAttrBool(QStringLiteral("FatalErr"), v); }
    QString DirPath() const { return Attr(QStringLiteral("DirPath")); }
    void SetDirPath(const QString& v) { SetAttr(QStringLiteral("DirPath"), v); }
};

class TXMLChkFileAuthType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    static QString ItemName() { return QStringLiteral("ChkFileAuth"); }
    bool FatalErr() const { return AttrBool(QStringLiteral("FatalErr")); }
    void SetFatalErr(bool v) { SetAttrBool(QStringLiteral("FatalErr"), v); }
    QString FilePath() const { return Attr(QStringLiteral("FilePath")); }
    void SetFilePath(const QString& v) { SetAttr(QStringLiteral("FilePath"), v); }
};

class TXMLChkCompRegType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    static QString ItemName() { return QStringLiteral("ChkCompReg"); }
    bool FatalErr() const { return AttrBool(QStringLiteral("FatalErr")); }
    void SetFatalErr(bool v) { SetAttrBool(QStringLiteral("FatalErr"), v); }
    QString CompName() const { return Attr(QStringLiteral("CompName")); }
    void SetCompName(const QString& v) { SetAttr(QStringLiteral("CompName"), v); }
    QString RegRoot() const { return Attr(QStringLiteral("RegRoot")); }
    void SetRegRoot(const QString& v) { SetAttr(QStringLiteral("RegRoot"), v); }
    QString RegPath() const { return Attr(QStringLiteral("RegPath")); }
    void SetRegPath(const QString& v) { SetAttr(QStringLiteral("RegPath"), v); }
};

class TXMLChkCompVerType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    static QString ItemName() { return QStringLiteral("ChkCompVer"); }
    bool FatalErr() const { return AttrBool(QStringLiteral("FatalErr")); }
    void SetFatalErr(bool v) { SetAttrBool(QStringLiteral("FatalErr"), v); }
    QString CompName() const { return Attr(QStringLiteral("CompName")); }
    void SetCompName(const QString& v) { SetAttr(QStringLiteral("CompName"), v); }
    QString CompVer() const { return Attr(QStringLiteral("CompVer")); }
    void SetCompVer(const QString& v) { SetAttr(QStringLiteral("CompVer"), v); }
    QString CompPath() const { return Attr(QStringLiteral("CompPath")); }
    void SetCompPath(const QString& v) { SetAttr(QStringLiteral("CompPath"), v); }
};

// A list element holding items of one element name, reached by index.
template <typename Item> class TXMLNodeCollection : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    int Count() const
    {
        int n = 0;
        for (QDomElement e = m_element.firstChildElement(Item::ItemName()); !e.isNull();
             e = e.nextSiblingElement(Item::ItemName()))
            ++n;
        return n;
    }
    // A null item when the index is out of range.
    Item Items(int index) const
    {
        QDomElement e = m_element.firstChildElement(Item::ItemName());
        for (int i = 0; i < index && !e.isNull(); ++i)
            e = e.nextSiblingElement(Item::ItemName());
        return Item(index < 0 ? QDomElement() : e);
    }
    Item Add() { return Item(m_element.appendChild(NewItem()).toElement()); }
    // Inserts before the item at the index; at or past the end it appends.
    Item Insert(int index)
    {
        const Item before = Items(index);
        if (before.IsNull())
            return Add();
        return Item(m_element.insertBefore(NewItem(), before.DOMElement()).toElement());
    }

private:
    QDomElement NewItem() { return m_element.ownerDocument().createElement(Item::ItemName()); }
};

// A file the program was started with, carried through the hand-off: its absolute path as the item's text.
class TXMLOpenFileType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    static QString ItemName() { return QStringLiteral("File"); }
    QString Path() const { return m_element.text(); }
    void SetPath(const QString& v)
    {
        while (m_element.hasChildNodes())
            m_element.removeChild(m_element.firstChild());
        m_element.appendChild(m_element.ownerDocument().createTextNode(v));
    }
};

using TXMLChkDirAuthList = TXMLNodeCollection<TXMLChkDirAuthType>;
using TXMLChkFileAuthList = TXMLNodeCollection<TXMLChkFileAuthType>;
using TXMLChkCompRegList = TXMLNodeCollection<TXMLChkCompRegType>;
using TXMLChkCompVerList = TXMLNodeCollection<TXMLChkCompVerType>;
using TXMLOpenFileList = TXMLNodeCollection<TXMLOpenFileType>;

class TXMLTAXVorlaneType : public TXMLNode
{
public:
    using TXMLNode::TXMLNode;
    TXMLSysInfoType SysInfo() { return TXMLSysInfoType(ChildElement(QStringLiteral("SysInfo"))); }
    TXMLSysUpdateType SysUpdate() { return TXMLSysUpdateType(ChildElement(QStringLiteral("SysUpdate"))); }
    TXMLSysPublishType SysPublish() { return TXMLSysPublishType(ChildElement(QStringLiteral("SysPublish"))); }
    TXMLChkDirAuthList ChkDirAuthList() { return TXMLChkDirAuthList(ChildElement(QStringLiteral("ChkDirAuthList"))); }
    TXMLChkFileAuthList ChkFileAuthList()
    {
        return TXMLChkFileAuthList(ChildElement(QStringLiteral("ChkFileAuthList")));
    }
    TXMLChkCompRegList ChkCompRegList() { return TXMLChkCompRegList(ChildElement(QStringLiteral("ChkCompRegList"))); }
    TXMLChkCompVerList ChkCompVerList() { return TXMLChkCompVerList(ChildElement(QStringLiteral("ChkCompVerList"))); }
    // The element is spelled "SetPorxyServer" in the document.
    TXMLSetProxyServerType SetPorxyServer()
    {
        return TXMLSetProxyServerType(ChildElement(QStringLiteral("SetPorxyServer")));
    }
    // Written only when the program was started with files; the launcher passes them on after VorlaneSuccess.
    TXMLOpenFileList OpenFileList() { return TXMLOpenFileList(ChildElement(QStringLiteral("OpenFileList"))); }
    bool HasOpenFiles() const { return HasChild(QStringLiteral("OpenFileList")); }

protected:
    const QStringList& ChildOrder() const override;
};

// The root binding; creates the root element in an empty document. EAppError when the document holds
// another root element.
TXMLTAXVorlaneType GetTAXVorlane(QDomDocument& doc);

// Path terms of a path with "/" or "\" separators.
QString FolderPart(const QString& path); // without the last element; a root is its own folder part
QString PathPart(const QString& path);   // up to and including the last separator

// Fills "SysInfo" and "SysUpdate" from the start-up settings and the executable's full path, in order.
void FillTAXVorlane(TXMLTAXVorlaneType root, const TStartupSettings& settings, const QString& executablePath);
// Saves without declaration or indentation, replacing an older file only once the new one is complete.
// EAppError when it cannot be written.
void SaveTAXVorlane(const QDomDocument& doc, const QString& fileName);
// Builds the whole document and saves it as workPath + "TAX.xml"; returns that file name. `files` (absolute
// paths) go into "OpenFileList".
QString WriteTAXVorlane(const QString& workPath, const TStartupSettings& settings, const QString& executablePath,
                        const QStringList& files = {});
// Reads a document back. EAppError when it is missing, not well-formed or has another root element.
QDomDocument ReadTAXVorlane(const QString& fileName);

// The launcher in the "LIB" folder of the installation root, and its working copy in the program folder.
QString LauncherPath();
QString LauncherCopyPath();

// The hand-off: writes "TAX.xml" into the work folder, copies the launcher beside the program and starts
// the copy with the document's path, without waiting. A launcher that cannot be started is written to the
// action log and shown in an error box; the result is false then. `files` (absolute paths) travel in the
// document, for the launcher to pass on.
bool StartLauncher(const QStringList& files = {});
