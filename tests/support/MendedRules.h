#pragma once

#include "engine/Site.h"
#include "engine/SiteRules.h"

#include <QByteArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <functional>

// A site's built-in rules as the maker might mend them: the same file under
// another version, changed further by `change` when given.
inline QByteArray mendedRules(Site site, int version, const std::function<void(QJsonObject &)> &change = {})
{
    QJsonObject object = QJsonDocument::fromJson(SiteRules::builtInBytes(site)).object();
    object.insert(QStringLiteral("version"), version);
    if (change)
        change(object);
    return QJsonDocument(object).toJson();
}
