#pragma once
// For GUI tests: act on a modal window once its modal loop runs; run what the event queue holds.
#include <QApplication>
#include <QTimer>
#include <functional>

// Runs `act` on the first modal window of type W that becomes active.
template <typename W> void whenModal(std::function<void(W*)> act)
{
    auto* timer = new QTimer;
    timer->setInterval(10);
    QObject::connect(timer, &QTimer::timeout, [timer, act] {
        if (auto* w = qobject_cast<W*>(QApplication::activeModalWidget())) {
            timer->stop();
            timer->deleteLater();
            act(w);
        }
    });
    timer->start();
}

// Runs the events queued now, and those they queue at once (deferred calls, zero timers), without waiting for time
// to pass: a check that nothing more happened comes after it.
inline void RunQueuedEvents()
{
    for (int round = 0; round < 10; ++round) {
        QCoreApplication::sendPostedEvents();
        QCoreApplication::processEvents(QEventLoop::AllEvents);
    }
}
