#pragma once
// The protection every PDF of the system gets: AES-256 (revision 6) with the given password as user and
// owner password, printing allowed at full quality and nothing else (no copying, changing, annotating,
// form filling or assembling). An empty password opens without asking and keeps the permissions.
#include <QString>

class QPDFWriter;

void ApplyPdfProtection(QPDFWriter& writer, const QString& password);
