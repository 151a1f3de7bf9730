// Writes "key=1" … "key=count" into section SSL of an INI file, one write at a time, as another program
// sharing the file would: x01_profile_writer FILE KEY COUNT.
// A refused write leaves the file as it was (the lock was not had in time: writers in tight loops on a loaded
// machine can starve one another past the lock's wait), so the same value is written again, a few times at most.
#include "services/Platform.h"

#include <QString>
#include <cstdio>
#include <cstdlib>

int main(int argc, char* argv[])
{
    if (argc != 4)
        return 64;
    const QString file = QString::fromLocal8Bit(argv[1]);
    const QString key = QString::fromLocal8Bit(argv[2]);
    const int count = std::atoi(argv[3]);
    for (int i = 1; i <= count; ++i) {
        int tries = 1;
        while (Platform::WriteProfileStrings(file, QStringLiteral("SSL"), {{key, QString::number(i)}}) !=
               Platform::TProfileWrite::Written)
            if (++tries > 5) {
                std::fprintf(stderr, "write %d refused %d times\n", i, tries - 1);
                return 1;
            }
    }
    return 0;
}
