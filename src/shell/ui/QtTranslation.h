#pragma once
// Qt's own texts (standard buttons, file dialogs, the print preview) in Traditional Chinese.
#include <QString>
#include <QStringList>

// Where qtbase_zh_TW.qm is looked for, in order: the program folder's translations/, then Qt's own folder.
QStringList QtTranslationFolders();
// Loads Qt's Traditional Chinese translation into the application; the folder it came from, or empty when none
// was found (the texts stay in English).
QString InstallQtTranslation();
