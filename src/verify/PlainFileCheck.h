#pragma once
#include "services/Parallel.h"

#include <QString>

// True when the file is plain text of this filing whose first business number equals `ban`; false means the
// file is treated as enciphered. Only reads the file; a file that cannot be opened raises EAppError. Run, when
// given, tells how the file was read.
bool PlainFileCheck(const QString& fileName, const QString& ban, Parallel::TSplitRun* run = nullptr);

// What is known about a file PlainFileCheck refused, for the message that asks for the number: it is empty,
// it is not text, or the number in its name differs from the one its first line starts with. Reads only the
// start of the file; never throws.
QString NotPlainReason(const QString& fileName, const QString& ban);
