#pragma once

#include <QString>

class RunController;

class TOBJGaode
{
public:
    explicit TOBJGaode(RunController &ctl) : m_ctl(ctl) { }

    void processDituGaode();
    void detectDead();
    void completedQuery();

private:
    RunController &m_ctl;
};
