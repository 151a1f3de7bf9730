/*
 * Finds an embedded document under the resource root and hands back the top-level object of its
 * JSON.
 */
#include "TableDefinitions.h"

#include <QFile>
#include <QJsonDocument>

QString TableDefinitionsResourcePath(const QString& resourceName) { return QStringLiteral(":/") + resourceName; }

std::optional<QJsonObject> LoadTableDefinitions(const QString& resourceName)
{
    QFile resource(TableDefinitionsResourcePath(resourceName));
    if (!resource.open(QIODevice::ReadOnly))
        return std::nullopt;
    // Broken JSON gives a null document, so it ends as nothing, like a top-level array.
    const QJsonDocument document = QJsonDocument::fromJson(resource.readAll());
    if (!document.isObject())
        return std::nullopt;
    return document.object();
}
