#include "WindowPlacement.h"

#include "services/Platform.h"

#include <QGuiApplication>
#include <QScreen>
#include <QWidget>

namespace WindowPlacement {
namespace {
const QString kKey = QStringLiteral("Software\\Zelmar\\Zad\\Quarnel\\Windows");
} // namespace

bool Restore(QWidget* window)
{
    const std::optional<QString> kept = Platform::RegReadString(kKey, window->objectName());
    if (!kept || kept->isEmpty())
        return false;
    const QRect before = window->geometry();
    const Qt::WindowStates states = window->windowState();
    if (!window->restoreGeometry(QByteArray::fromBase64(kept->toLatin1())))
        return false;
    // A screen that is gone (a laptop off its dock): back to where the window would open anyway.
    if (!QGuiApplication::screenAt(window->geometry().center())) {
        window->setWindowState(states);
        window->setGeometry(before);
        return false;
    }
    return true;
}

void Remember(const QWidget* window)
{
    Platform::RegWriteString(kKey, window->objectName(), QString::fromLatin1(window->saveGeometry().toBase64()));
}

} // namespace WindowPlacement
