#pragma once
// Value checks for one piece of a filing line against one constraint word of the table definitions.
#include <QString>

// True when Value (exactly as read, not trimmed) satisfies Word ("ASCII", "NONASCII", "NUMBER", "INTEGER",
// "INTRANGE", "FLOATALLLENGTH", "FLOATINTLENGTH", "FLOATDECLENGTH") with the field's range text ("lo..hi" or
// "I.D"). Any other word gives false. Never throws.
bool CheckFieldConstraint(const QString& Value, const QString& Word, const QString& RangeText);
