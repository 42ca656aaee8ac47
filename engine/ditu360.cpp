#include "engine/ditu360.h"

#include "engine/DriverCommon.h"
#include "engine/RunController.h"

// TODO(driver): the site's tick, still to be written.
void TOBJ360::processDitu360()
{
}

void TOBJ360::detectDead()
{
}

void TOBJ360::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}
