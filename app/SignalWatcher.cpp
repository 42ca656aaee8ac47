#include "app/SignalWatcher.h"

#include <QSocketNotifier>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <unistd.h>

namespace {
// Written by the handler, so a plain int: the one value set before the
// handlers are installed and cleared after they are gone.
int g_writeEnd = -1;
int g_readEnd = -1;

extern "C" void onSignal(int number)
{
    const int saved = errno;
    const unsigned char byte = static_cast<unsigned char>(number);
    if (g_writeEnd >= 0) {
        // A full pipe already holds a wake-up; losing this byte loses nothing.
        [[maybe_unused]] const ssize_t n = ::write(g_writeEnd, &byte, 1);
    }
    errno = saved;
}

void install(int number, void (*handler)(int), int flags)
{
    struct sigaction action = {};
    action.sa_handler = handler;
    sigemptyset(&action.sa_mask);
    action.sa_flags = flags;
    ::sigaction(number, &action, nullptr);
}
} // namespace

SignalWatcher::SignalWatcher(QObject *parent)
    : QObject(parent)
{
    if (g_readEnd >= 0)
        return; // one watcher per process
    int ends[2];
    if (::pipe2(ends, O_CLOEXEC | O_NONBLOCK) != 0)
        return;
    g_readEnd = ends[0];
    g_writeEnd = ends[1];
    m_notifier = new QSocketNotifier(g_readEnd, QSocketNotifier::Read, this);
    connect(m_notifier, &QSocketNotifier::activated, this, &SignalWatcher::readPipe);
    // SA_RESETHAND: the next one of the same signal takes its default course.
    install(SIGINT, onSignal, SA_RESTART | SA_RESETHAND);
    install(SIGTERM, onSignal, SA_RESTART | SA_RESETHAND);
}

SignalWatcher::~SignalWatcher()
{
    if (!m_notifier)
        return;
    install(SIGINT, SIG_DFL, 0);
    install(SIGTERM, SIG_DFL, 0);
    delete m_notifier;
    ::close(g_writeEnd);
    ::close(g_readEnd);
    g_writeEnd = -1;
    g_readEnd = -1;
}

void SignalWatcher::readPipe()
{
    unsigned char byte = 0;
    while (::read(g_readEnd, &byte, 1) == 1) {
        if (byte == SIGINT)
            emit received(QStringLiteral("SIGINT"));
        else if (byte == SIGTERM)
            emit received(QStringLiteral("SIGTERM"));
    }
}
