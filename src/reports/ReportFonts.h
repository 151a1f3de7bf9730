#pragma once
// The fonts of the forms and windows by their Windows names (標楷體, 細明體 ...). Where those fonts are not
// installed, the names resolve to the Arphic Kai and Ming fonts.
#include <QFont>
#include <QString>

// Registers the Windows font names as substitutes once per process; safe to call any number of times.
// Needs a QGuiApplication.
void InstallReportFontSubstitutions();

// Report text is drawn in hundredths of a millimetre so that glyph advances stay exact at any scale.
inline constexpr double kTextUnitsPerMm = 100.0;

// A font for report text: `pixels` is the size the form designer gives at screen resolution (96 dpi),
// converted to text units (see DrawReportText). Installs the substitutions.
QFont ReportFont(const QString& family, double pixels, bool bold = false);
