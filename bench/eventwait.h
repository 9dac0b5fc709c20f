#pragma once

#include <QEventLoop>
#include <QTimer>

// Runs the event loop until `done()` holds or `timeoutMs` passed. Unlike
// QTest::qWaitFor it never sleeps between event batches, so it does not slow
// down what is being measured.
template<typename Predicate> bool runUntil(Predicate done, int timeoutMs)
{
    QEventLoop loop;
    QTimer check;
    check.setInterval(5);
    QObject::connect(&check, &QTimer::timeout, &loop, [&]() {
        if (done())
            loop.quit();
    });
    QTimer::singleShot(timeoutMs, &loop, &QEventLoop::quit);
    check.start();
    if (!done())
        loop.exec();
    return done();
}
