#pragma once
// Reads the fixed file and product version of an executable's version resource. Off Windows only the
// running program carries one (the build's project version); any other file reads as 0.0.0.0.
#include <QString>

class TVersionControl
{
public:
    // Loads the version of FileName (the running executable when empty).
    explicit TVersionControl(const QString& fileName = QString());

    QString FileName() const { return m_fileName; }
    // A different name reads the version again.
    void SetFileName(const QString& fileName);
    // Reads the version resource of FileName again; raises EAppError when the file cannot be asked.
    void ResetVersionInfo();

    int FileVersionMajor() const { return m_file[0]; }
    int FileVersionMinor() const { return m_file[1]; }
    int FileVersionRelease() const { return m_file[2]; }
    int FileVersionBuild() const { return m_file[3]; }
    int ProductVersionMajor() const { return m_product[0]; }
    int ProductVersionMinor() const { return m_product[1]; }
    int ProductVersionRelease() const { return m_product[2]; }
    int ProductVersionBuild() const { return m_product[3]; }

private:
    void Empty();
    QString m_fileName;
    int m_file[4] = {0, 0, 0, 0};
    int m_product[4] = {0, 0, 0, 0};
};
