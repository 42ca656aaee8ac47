#pragma once

#include <QString>

class RunController;

class TOBJTengxun
{
public:
    explicit TOBJTengxun(RunController &ctl) : m_ctl(ctl) { }

    void processDituTengxun();
    void detectDead();
    void completedQuery();

private:
    RunController &m_ctl;
};
