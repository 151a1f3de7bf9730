/*
 * Gives each fuzz process its one-time setup and turns input bytes into files on disk. Init must
 * run before ScratchPath or WriteScratchFile, which both depend on the folder it creates.
 */
#include "FuzzSupport.h"

#include "services/Secrets.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <cstdio>
#include <cstdlib>

namespace X01Fuzz {

namespace {

QTemporaryDir* g_scratch = nullptr;

void RemoveScratch()
{
    delete g_scratch;
    g_scratch = nullptr;
}

} // namespace

void Init()
{
    static bool done = false;
    if (done)
        return;
    done = true;
    // QCoreApplication keeps references to argc and argv, so these must live as long as it does.
    static int argc = 1;
    static char name[] = "x01fuzz";
    static char* argv[] = {name, nullptr};
    // Kept for the whole process: parts of the code ask the application for its folder.
    static QCoreApplication* app = new QCoreApplication(argc, argv);
    Q_UNUSED(app);
    SetSecrets(DefaultSecrets());
    g_scratch = new QTemporaryDir();
    if (!g_scratch->isValid())
        Fail("no scratch folder");
    std::atexit(RemoveScratch);
}

QString ScratchPath(const QString& name) { return g_scratch->filePath(name); }

QString WriteScratchFile(const QString& name, const QByteArray& bytes)
{
    const QString path = ScratchPath(name);
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly | QIODevice::Truncate) || f.write(bytes) != bytes.size())
        Fail("cannot write the scratch input file");
    // Closing f on return flushes its buffer, so the caller finds the bytes on disk.
    return path;
}

void Fail(const char* what)
{
    std::fprintf(stderr, "x01fuzz: %s\n", what);
    // Abort skips exit handlers, so the scratch folder stays behind after a failure.
    std::abort();
}

} // namespace X01Fuzz
