#include "TAXFunSys.h"
#include "services/TAXCom.h"
#include "services/VerifyLIB.h"

// The text of the id with the arguments inserted, captioned by the message of the id's first six
// characters. Without a table entry the id and its arguments are shown, never an empty box.
int MsgBoxById(const QString& id, const QStringList& args, unsigned flags)
{
    QString text;
    QString caption;
    if (const TMessagesManager* table = ProgramMsgManager()) {
        const QString key = DelphiTrim(id);
        text = table->GetMsg(key, args);
        caption = table->GetMsg(key.left(6));
    }
    if (text.isEmpty())
        text = (QStringList{DelphiTrim(id)} + args).join(u' ');
    if (caption.isEmpty())
        caption = DelphiTrim(id).left(6);
    return MsgBox(text, caption, flags);
}
