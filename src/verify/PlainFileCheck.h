#pragma once
#include <QString>

// True when the file is plain text of this filing whose first business number equals `ban`; false means the
// file is treated as enciphered. Only reads the file; a file that cannot be opened raises EAppError.
bool PlainFileCheck(const QString& fileName, const QString& ban);
