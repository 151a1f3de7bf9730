#pragma once
// The rule every PDF password follows, wherever it is given: 8 to 10 Latin letters or digits.
#include <QString>

inline constexpr int kPdfPasswordMinLength = 8;
inline constexpr int kPdfPasswordMaxLength = 10;

bool IsPdfPasswordShape(const QString& password);
