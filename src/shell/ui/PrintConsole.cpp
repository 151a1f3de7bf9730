/*
 * Answers the request for report printing with an information message.
 */
#include "PrintConsole.h"

#include "services/VerifyLIB.h"

void OpenPrintConsole() { ShowInfoMsg(QStringLiteral("列印報表功能尚未提供，敬請期待。")); }
