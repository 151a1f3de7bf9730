// Runs the crypto and settings test classes in one executable.
#include <QCoreApplication>
#include <QTest>
#include <memory>

// Each function returns a new object that the caller must delete.
QObject* MakeTestPrimitives();
QObject* MakeTestProtectedFile();
QObject* MakeTestEnvelope();
QObject* MakeTestEnvelopeStream();
QObject* MakeTestMessages();
QObject* MakeTestToolsAndVersion();

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    int failed = 0;
    for (auto make : {MakeTestPrimitives, MakeTestProtectedFile, MakeTestEnvelope, MakeTestEnvelopeStream,
                      MakeTestMessages, MakeTestToolsAndVersion}) {
        std::unique_ptr<QObject> test(make());
        // Adding up the results lets the later classes run after a failure.
        failed += QTest::qExec(test.get(), argc, argv);
    }
    // Reduced to 0 or 1, because a system that keeps only eight bits would turn 256 failures into
    // success.
    return failed == 0 ? 0 : 1;
}
