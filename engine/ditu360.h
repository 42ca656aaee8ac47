#pragma once

#include <QString>

class RunController;

// Drives the 360 map site with the page's own $: type the search, read each
// result page, follow "下一页", until the stall check moves on.
class TOBJ360
{
public:
    explicit TOBJ360(RunController &ctl)
        : m_ctl(ctl)
    { }

    void processDitu360();
    void detectDead();
    void completedQuery();

    static QString searchScript(const QString &searchLiteral);
    static const QString resultScript;
    static const QString nextPageScript;

private:
    RunController &m_ctl;
};
