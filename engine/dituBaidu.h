#pragma once

#include <QString>

class RunController;

class TOBJBaidu
{
public:
    explicit TOBJBaidu(RunController &ctl) : m_ctl(ctl) { }

    void processDituBaidu();
    void detectDead();
    void completedQuery();

private:
    RunController &m_ctl;
};
