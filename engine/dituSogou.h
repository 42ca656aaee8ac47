#pragma once

#include <QString>

class RunController;

// Drives the Sogou map site: type the search, read each result page, turn the
// page, until the stall check moves on to the next district.
class TOBJSogou
{
public:
    explicit TOBJSogou(RunController &ctl) : m_ctl(ctl) { }

    void processDituSogou();
    void detectDead();
    void completedQuery();

    static QString searchScript(const QString &searchLiteral);
    static const QString resultScript;
    static const QString nextPageScript;

private:
    RunController &m_ctl;
};
