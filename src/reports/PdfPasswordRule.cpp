/*
 * Checks the length first, then each character against the ASCII ranges, so accented letters and
 * full-width digits fail.
 */
#include "PdfPasswordRule.h"

bool IsPdfPasswordShape(const QString& password)
{
    if (password.size() < kPdfPasswordMinLength || password.size() > kPdfPasswordMaxLength)
        return false;
    for (QChar c : password)
        if (!((c >= u'a' && c <= u'z') || (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9')))
            return false;
    return true;
}
