#pragma once
// Fonts by their Windows names, with the Arphic families as fall-backs where those fonts are missing.
#include <QFont>
#include <QStringList>

// The family list for a Windows font name: the name itself, its English name and the local stand-in.
QStringList WinFontFamilies(const QString& windowsName);
// A font by Windows name and pixel height.
QFont WinFont(const QString& windowsName, int pixelSize, bool bold = false);

inline const QString kKaiFontName = QStringLiteral("標楷體");
inline const QString kMingFontName = QStringLiteral("細明體");
inline const QString kNewMingFontName = QStringLiteral("新細明體");
