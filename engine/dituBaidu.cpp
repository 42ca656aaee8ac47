#include "engine/dituBaidu.h"

#include "engine/DriverCommon.h"
#include "engine/RunController.h"

// TODO(driver): the site's tick, still to be written.
void TOBJBaidu::processDituBaidu()
{
}

void TOBJBaidu::detectDead()
{
}

void TOBJBaidu::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}
