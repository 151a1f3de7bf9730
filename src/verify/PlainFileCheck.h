#pragma once
#include "services/Parallel.h"

#include <QByteArrayView>
#include <QString>
#include <functional>

// For a caller that takes the bytes as they are read in one pass (to copy them): what that pass gave.
struct TPlainRead
{
    std::function<void(QByteArrayView block)> OnBlock; // every block of the one pass, in order
    bool OnePass = false;                              // the file was read in one pass, without a read failure
    bool ValidUtf8 = false;                            // and all it gave is valid UTF-8
};

// True when the file is plain text of this filing whose first business number equals `ban`; false means the
// file is treated as enciphered. Only reads the file; a file that cannot be opened raises EAppError. Run, when
// given, tells how the file was read; read, when given, takes the blocks of a one-pass read.
bool PlainFileCheck(const QString& fileName, const QString& ban, Parallel::TSplitRun* run = nullptr,
                    TPlainRead* read = nullptr);

// What is known about a file PlainFileCheck refused, for the message that asks for the number: it is empty,
// it is not text, or the number in its name differs from the one its first line starts with. Reads only the
// start of the file; never throws.
QString NotPlainReason(const QString& fileName, const QString& ban);
// The same with a word for scripts: "cannot-open", "empty", "not-utf8", "number-differs" or "bytes-not-utf8".
struct TNotPlainReason
{
    QString cause;
    QString text;
};
TNotPlainReason NotPlainCause(const QString& fileName, const QString& ban);
