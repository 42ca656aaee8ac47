#include "engine/dituGaode.h"

#include "engine/DriverCommon.h"
#include "engine/RunController.h"

// TODO(driver): the site's tick, still to be written.
void TOBJGaode::processDituGaode()
{
}

void TOBJGaode::detectDead()
{
}

void TOBJGaode::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}
