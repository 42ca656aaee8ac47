#pragma once

#include "support/ScopedEnv.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <QWidget>
#include <functional>
#include <stdexcept>
#include <string>

// Spins the event loop until the condition holds or the time is up; returns
// whether it held. Every wait in the browser suites goes through here, so none
// can hang the run.
inline bool waitFor(const std::function<bool()> &condition, int timeoutMs = 20000)
{
    QElapsedTimer clock;
    clock.start();
    while (!condition()) {
        if (clock.elapsed() > timeoutMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QThread::msleep(5);
    }
    return true;
}

// Lets the event loop run for a while, for checks that something does NOT happen.
inline void pumpEvents(int ms)
{
    waitFor([] { return false; }, ms);
}

// The window's control of that name and kind, found as a user finds it: by the
// name the layout gives it. A missing one fails the test that asked for it.
template <typename T> T *control(const QWidget &window, const char *name)
{
    T *widget = window.findChild<T *>(QString::fromLatin1(name));
    if (!widget)
        throw std::runtime_error(std::string("the window has no control ") + name + " of the kind asked for");
    return widget;
}
