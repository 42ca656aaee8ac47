#pragma once

#include <QObject>
#include <QString>

class QSocketNotifier;

// SIGINT and SIGTERM as Qt signals on the window's thread. The handler only
// writes the signal's number into a pipe (all a handler may safely do); the
// window's thread reads it from there. The handler is installed for one
// signal only: a second Ctrl+C ends the program at once, as people expect
// when the first one seems to do nothing.
class SignalWatcher final : public QObject
{
    Q_OBJECT

public:
    explicit SignalWatcher(QObject *parent = nullptr);
    ~SignalWatcher() override;

signals:
    // "SIGINT" or "SIGTERM".
    void received(const QString &name);

private:
    void readPipe();

    QSocketNotifier *m_notifier = nullptr;
};
