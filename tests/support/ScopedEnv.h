/*
 * Saves whether the variable was set and its old value, and on destruction restores that value or
 * unsets it.
 */
#pragma once

#include <QByteArray>
#include <QtGlobal>

// Sets an environment variable for the life of the object.
class ScopedEnv
{
public:
    ScopedEnv(const char *name, const QByteArray &value)
        : m_name(name)
        , m_had(qEnvironmentVariableIsSet(name))
    {
        m_old = qgetenv(name);
        qputenv(name, value);
    }
    ~ScopedEnv()
    {
        // Presence is kept apart from the value, so a variable that was set but empty comes back
        // set.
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
