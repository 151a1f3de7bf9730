/*
 * Loads Qt's Traditional Chinese catalogue from the first folder that has a usable one and
 * installs it for the application, which must already exist.
 */
#include "QtTranslation.h"

#include "services/VerifyLIB.h"

#include <QCoreApplication>
#include <QLibraryInfo>
#include <QTranslator>

namespace {
const QString kCatalogue = QStringLiteral("qtbase_zh_TW");
}

QStringList QtTranslationFolders()
{
    return {ProgramFolder() + QStringLiteral("translations"), QLibraryInfo::path(QLibraryInfo::TranslationsPath)};
}

QString InstallQtTranslation()
{
    auto* translator = new QTranslator(QCoreApplication::instance());
    for (const QString& folder : QtTranslationFolders()) {
        if (translator->load(kCatalogue, folder) && QCoreApplication::installTranslator(translator))
            return folder;
    }
    // No folder worked, so the unused translator is not kept.
    delete translator;
    return {};
}
