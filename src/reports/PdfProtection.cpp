#include "PdfProtection.h"

#include <algorithm>
#include <qpdf/QPDFWriter.hh>
#include <string>

void ApplyPdfProtection(QPDFWriter& writer, const QString& password)
{
    std::string secret = password.toStdString();
    writer.setR6EncryptionParameters(secret.c_str(), secret.c_str(),
                                     /*allow_accessibility*/ false, /*allow_extract*/ false,
                                     /*allow_assemble*/ false, /*allow_annotate_and_form*/ false,
                                     /*allow_form_filling*/ false, /*allow_modify_other*/ false, qpdf_r3p_full,
                                     /*encrypt_metadata*/ true);
    // The writer keeps its own copy; this one does not outlive the call.
    std::fill(secret.begin(), secret.end(), '\0');
}
