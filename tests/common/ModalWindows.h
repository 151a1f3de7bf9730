#pragma once
// For GUI tests: act on a modal window once its modal loop runs.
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
