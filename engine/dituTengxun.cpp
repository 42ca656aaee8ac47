#include "engine/dituTengxun.h"

#include "engine/DriverCommon.h"
#include "engine/RunController.h"

// TODO(driver): the site's tick, still to be written.
void TOBJTengxun::processDituTengxun()
{
}

void TOBJTengxun::detectDead()
{
}

void TOBJTengxun::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}
