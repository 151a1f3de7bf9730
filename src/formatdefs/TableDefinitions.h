#pragma once
// The table-definitions documents of the filing format, carried as embedded resources, and their reader.
#include <QJsonObject>
#include <QString>
#include <optional>

// The document of the current filing year; the verification uses this one.
inline const QString kTableDefinitionsResource = QStringLiteral("ZAD_Def_114");
// The previous year's document, same layout; embedded for reference, nothing loads it.
inline const QString kPreviousTableDefinitionsResource = QStringLiteral("ZAD_DEF_113");

// Qt resource path of an embedded document (":/ZAD_Def_114").
QString TableDefinitionsResourcePath(const QString& resourceName);

// Reads the embedded document as UTF-8 JSON. Gives the object, or nothing when the resource is missing or does
// not hold a JSON object (the caller then keeps the reference it had).
std::optional<QJsonObject> LoadTableDefinitions(const QString& resourceName = kTableDefinitionsResource);
