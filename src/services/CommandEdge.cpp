/*
 * Runs a command so that an exception it throws ends as a message box and a false result instead
 * of reaching the caller.
 */
#include "CommandEdge.h"

#include "AppError.h"
#include "PIAWSWait.h"
#include "VerifyLIB.h"

#include <QDir>
#include <new>

// Out of memory is told apart at run time, as RunAtCommandEdge catches it as a plain
// std::exception.
QString ForeignExceptionText(const std::exception& error)
{
    if (dynamic_cast<const std::bad_alloc*>(&error))
        return QStringLiteral("記憶體不足，無法完成作業。 Out of memory.");
    return QStringLiteral("程式內部錯誤，無法完成作業（%1）。 Internal error.")
        .arg(QString::fromLocal8Bit(error.what()));
}

QString OutOfMemoryMessage(const QString& file)
{
    return QStringLiteral("記憶體不足，無法完成檔案 %1 的處理（並非檔案內容有誤）。請關閉其他程式後再試一次。 "
                          "Out of memory.")
        .arg(QDir::toNativeSeparators(file));
}

// EAppError is caught first so that its own text is shown; true means the command ended without
// throwing.
bool RunAtCommandEdge(const std::function<void()>& command)
{
    QString text;
    try {
        command();
        return true;
    } catch (const EAppError& error) {
        text = error.Text();
    } catch (const std::exception& error) {
        text = ForeignExceptionText(error);
    } catch (...) {
        text = QStringLiteral("程式內部錯誤，無法完成作業。 Internal error.");
    }
    // Shown after the stack has unwound, so that the memory of a failed allocation is free again.
    CloseWaitMessage();
    ShowExceptionBox(text);
    return false;
}
