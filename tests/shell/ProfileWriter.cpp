// Writes "key=1" … "key=count" into section SSL of an INI file, one write at a time, as another program
// sharing the file would: x01_profile_writer FILE KEY COUNT.
#include "services/Platform.h"

#include <QString>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 64;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString key = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int i = 1; i <= count; ++i)
        if (Platform::WriteProfileStrings(file, QStringLiteral("SSL"), {{key, QString::number(i)}}) !=
            Platform::TProfileWrite::Written)
            return 1;
    return 0;
}
