#pragma once
// What the fuzz targets share: one application object, the built-in secrets, a private scratch folder
// for the inputs that must arrive as files, and a reader of option bytes at the front of an input.
#include <QByteArray>
#include <QString>
#include <cstddef>
#include <cstdint>

namespace X01Fuzz {

// Sets up once per process; every target calls it first.
void Init();

// A file name in the process's scratch folder (removed at exit).
QString ScratchPath(const QString& name);

// Writes the bytes to the scratch file of that name (replacing it) and returns its path. Aborts when it
// cannot, since every later result would be meaningless.
QString WriteScratchFile(const QString& name, const QByteArray& bytes);

inline QByteArray Bytes(const uint8_t* data, size_t size)
{
    return QByteArray(reinterpret_cast<const char*>(data), static_cast<qsizetype>(size));
}

// Fails the run with a message: a broken property is a finding just like a crash.
[[noreturn]] void Fail(const char* what);

} // namespace X01Fuzz
