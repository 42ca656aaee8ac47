#pragma once

#include "engine/Site.h"

#include <memory>

class DriverContext;
class PagedListDriver;

// The drivers of the five sites, one row each: the paged-list driver for the
// sites its rules say everything of, and a driver of their own for Gaode's
// place records and Baidu's captured answers.
namespace SiteDrivers {
std::unique_ptr<PagedListDriver> make(Site site, DriverContext &context);
} // namespace SiteDrivers
