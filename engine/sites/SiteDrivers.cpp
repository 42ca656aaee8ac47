/*
 * Builds the page driver for a site from a fixed table of factories. Sogou, Tengxun and So360 get
 * the plain PagedListDriver, while Gaode and Baidu get their own subclasses. make() scans the
 * table in order and returns null for any site the table lacks.
 */
#include "engine/sites/SiteDrivers.h"

#include "engine/sites/BaiduDriver.h"
#include "engine/sites/GaodeDriver.h"
#include "engine/sites/PagedListDriver.h"

namespace {
// Instantiating this once per driver type gives every table row a plain function pointer with the
// same base-class return type.
template <typename Driver> std::unique_ptr<PagedListDriver> makeDriver(DriverContext &context)
{
    return std::make_unique<Driver>(context);
}

const struct
{
    Site site;
    std::unique_ptr<PagedListDriver> (*make)(DriverContext &context);
} Drivers[] = {
    { Site::Sogou, &makeDriver<PagedListDriver> },
    { Site::Gaode, &makeDriver<GaodeDriver> },
    { Site::Baidu, &makeDriver<BaiduDriver> },
    { Site::Tengxun, &makeDriver<PagedListDriver> },
    { Site::So360, &makeDriver<PagedListDriver> },
};
} // namespace

std::unique_ptr<PagedListDriver> SiteDrivers::make(Site site, DriverContext &context)
{
    for (const auto &row : Drivers) {
        if (row.site == site)
            return row.make(context);
    }
    return nullptr;
}
