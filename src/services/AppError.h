#pragma once
// The one exception for every failure a user can be told about; its text is ready to show.
#include <QByteArray>
#include <QString>
#include <exception>

class EAppError : public std::exception
{
public:
    explicit EAppError(QString text) : m_text(std::move(text)), m_utf8(m_text.toUtf8()) {}
    const QString& Text() const noexcept { return m_text; }
    const char* what() const noexcept override { return m_utf8.constData(); }

private:
    QString m_text;
    QByteArray m_utf8;
};

// Failures of the cipher and stream components.
class EStreamError : public EAppError
{
public:
    using EAppError::EAppError;
};

// A file or folder, not the filing's content, is at fault (a path that is no regular file, a file that changed
// while it was read, a folder that cannot be written); the text names it and the cause.
class EFileFault : public EAppError
{
public:
    using EAppError::EAppError;
};

// Raises EAppError with the text; used to abandon a command with a message.
[[noreturn]] void RaiseAppError(const QString& text);
