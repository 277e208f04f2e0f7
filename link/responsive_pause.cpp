#include <QElapsedTimer>
#include <QEventLoop>
#include <QTimer>

#include "link/pause.h"

namespace vel::link {

void ResponsivePause::pause(int ms) {
    if (ms <= 0) return;
    QElapsedTimer clock;
    clock.start();
    QEventLoop loop;
    QTimer timer;
    timer.setTimerType(Qt::PreciseTimer);
    timer.setSingleShot(true);
    QObject::connect(&timer, &QTimer::timeout, &loop, &QEventLoop::quit);
    timer.start(ms);
    loop.exec();
    // A timer may fire a little early; the pause is a lower bound.
    while (clock.elapsed() < ms) loop.processEvents(QEventLoop::AllEvents, 1);
}

}  // namespace vel::link
