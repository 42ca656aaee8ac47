#pragma once

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QString>
#include <QThread>
#include <functional>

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

// The minified jQuery 3.2.1 that the test setup installs from npm.
inline QString jqueryFilePath()
{
    return QStringLiteral(ORVANE_TEST_NODE_MODULES "/jquery/dist/jquery.min.js");
}

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value) : m_name(name), m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        if (m_had)
            qputenv(m_name.constData(), m_old);
        else
            qunsetenv(m_name.constData());
    }
    ScopedEnv(const ScopedEnv &) = delete;
    ScopedEnv &operator=(const ScopedEnv &) = delete;

private:
    QByteArray m_name;
    bool m_had;
    QByteArray m_old;
};
