#pragma once

#include <QString>

class RunController;

class TOBJ360
{
public:
    explicit TOBJ360(RunController &ctl) : m_ctl(ctl) { }

    void processDitu360();
    void detectDead();
    void completedQuery();

private:
    RunController &m_ctl;
};
