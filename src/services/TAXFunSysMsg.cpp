#include "TAXFunSys.h"

// Interim form until the message table is read: the id and its arguments, captioned by the id's first six
// characters. Replaced by the message-table lookup.
int MsgBoxById(const QString& id, const QStringList& args, unsigned flags)
{
    return MsgBox(id + u' ' + args.join(u' '), id.left(6), flags);
}
