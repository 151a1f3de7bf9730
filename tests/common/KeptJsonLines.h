#pragma once
// Every JSON line a test gets from x01check is kept in the build tree, one file per test program, so that the
// json_schema test can check them all against the report's schema.
#include <QByteArray>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QString>

inline void keepJsonLines(const QByteArray& output)
{
#ifdef X01_JSON_LINES_DIR
    static bool started = false; // this program's file starts afresh with every run
    QDir().mkpath(QStringLiteral(X01_JSON_LINES_DIR));
    QFile file(QStringLiteral(X01_JSON_LINES_DIR) + u'/' + QCoreApplication::applicationName() +
               QStringLiteral(".jsonl"));
    if (!file.open(started ? QIODevice::Append : QIODevice::WriteOnly | QIODevice::Truncate))
        return;
    started = true;
    for (const QByteArray& line : output.split('\n'))
        if (line.trimmed().startsWith('{'))
            file.write(line.trimmed() + '\n');
#else
    Q_UNUSED(output);
#endif
}

inline void keepJsonLines(const QString& output) { keepJsonLines(output.toUtf8()); }
