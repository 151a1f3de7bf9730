/*
 * Runs two sets of tests under one QCoreApplication and returns their results added as exit code.
 */
#include <QCoreApplication>
#include <QTest>

int RunFieldConstraintTests(int argc, char** argv);
int RunPreCheckTests(int argc, char** argv);

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    int failures = RunFieldConstraintTests(argc, argv);
    failures += RunPreCheckTests(argc, argv);
    return failures;
}
