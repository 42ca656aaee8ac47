/*
 * Maps the page script's event names to PageEvent values and back through one table. It also
 * builds a PageReport from a name and JSON text, and reads a ListRead's data into a PageList.
 * Values from the page are checked by type: text that is not a string reads as empty, and missing
 * numbers and flags read as 0 and false.
 */
#include "engine/PageEvent.h"

#include <QJsonArray>
#include <QJsonDocument>

namespace {
// Each event appears once here, so fromName and name undo each other. An event without an entry
// can be neither parsed nor named.
const struct
{
    PageEvent event;
    const char *name;
} Names[] = {
    { PageEvent::SearchTyped, "searchTyped" },
    { PageEvent::ListRead, "listRead" },
    { PageEvent::MoreOpened, "moreOpened" },
    { PageEvent::PageTurned, "pageTurned" },
    { PageEvent::LastPage, "lastPage" },
    { PageEvent::NoResults, "noResults" },
    { PageEvent::VerificationShown, "verificationShown" },
    { PageEvent::Nothing, "nothing" },
    { PageEvent::CodeEntryHidden, "codeEntryHidden" },
    { PageEvent::CodeSubmitted, "codeSubmitted" },
};

// A page may send anything; a field that is no text is an empty one.
QString textOf(const QJsonObject &object, const char *name)
{
    const QJsonValue value = object.value(QLatin1String(name));
    return value.isString() ? value.toString() : QString();
}
} // namespace

std::optional<PageEvent> PageEvents::fromName(const QString &name)
{
    for (const auto &known : Names) {
        if (name == QLatin1String(known.name))
            return known.event;
    }
    return std::nullopt;
}

QString PageEvents::name(PageEvent event)
{
    for (const auto &known : Names) {
        if (known.event == event)
            return QLatin1String(known.name);
    }
    return QString();
}

std::optional<PageReport> PageEvents::parse(const QString &name, const QString &json)
{
    const std::optional<PageEvent> event = fromName(name);
    if (!event)
        return std::nullopt;
    const QJsonDocument document = QJsonDocument::fromJson(json.toUtf8());
    // An array, a scalar or malformed text yields no report.
    if (!document.isObject())
        return std::nullopt;
    PageReport report;
    report.event = *event;
    report.data = document.object();
    // A report without a numeric id gets commandId 0.
    report.commandId = report.data.value(QStringLiteral("id")).toInt();
    return report;
}

PageList PageReport::list() const
{
    PageList page;
    // An items value that is not an array reads as no listings. An item that is not an object
    // gives a listing of four empty fields.
    for (const QJsonValue &value : data.value(QStringLiteral("items")).toArray()) {
        const QJsonObject item = value.toObject();
        page.items.append(PageListing {
            textOf(item, "title"), textOf(item, "phone"), textOf(item, "address"), textOf(item, "id") });
    }
    page.hasNext = data.value(QStringLiteral("hasNext")).toBool();
    page.counter = textOf(data, "counter");
    page.total = textOf(data, "total");
    return page;
}

bool PageReport::nextOffered() const
{
    return data.value(QStringLiteral("offered")).toBool();
}

QString PageList::signature() const
{
    QString text;
    for (const PageListing &item : items) {
        // Fields end in 0x1F and listings in 0x1E, so one field's text cannot run into the next.
        // For example, title "a" with phone "" differs from title "" with phone "a". Two pages
        // match only with the same listings in the same order.
        for (const QString *field : { &item.title, &item.phone, &item.address, &item.id })
            text += *field + QChar(0x1F);
        text += QChar(0x1E);
    }
    return text;
}
