#pragma once

#include "support/MockCityShops.h"
#include "support/SimulatedSite.h"

// What a map site shows of the mock city for every search a sweep of it can
// make, the city, each area and each town of an area: the first `pages` pages
// of `perPage` shops, as a site that caps every search shows them.
inline SimulatedSite::Catalogue mockCityCatalogue(const MockCityShops &city, int pages, int perPage)
{
    const QString region = MockCityShops::regionText();
    const QString trade = MockCityShops::trade();
    QStringList texts { region + QLatin1Char(' ') + trade };
    for (const MockCityShops::Area &area : city.areas()) {
        texts.append(QStringList { region, area.area.name, trade }.join(QLatin1Char(' ')));
        for (const MockCityShops::Town &town : area.towns)
            texts.append(QStringList { region, area.area.name, town.name, trade }.join(QLatin1Char(' ')));
    }
    SimulatedSite::Catalogue catalogue;
    for (const QString &text : texts) {
        SimulatedSite::Pages shown;
        for (const QList<int> &page : city.pages(text, pages, perPage)) {
            QList<SimulatedListing> listings;
            for (const int i : page) {
                const MockCityShops::Shop &shop = city.shops().at(std::size_t(i));
                listings.append({ shop.name, shop.phone, shop.address, shop.areaCode });
            }
            shown.append(listings);
        }
        catalogue.insert(text, shown);
    }
    return catalogue;
}
