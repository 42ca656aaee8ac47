#pragma once

#include <QJsonObject>
#include <QList>
#include <QString>
#include <optional>

// What the page script reports back, by name (see resources/page.js). The
// page bridge turns a report into one of these in one place; nothing else
// reads the names.
enum class PageEvent {
    SearchTyped, // the search is typed and asked for
    ListRead, // a result page was read (PageList)
    MoreOpened, // a "more" button was clicked; the page has not unfolded yet
    PageTurned, // the next result page is there, or on its way as a new document
    LastPage, // no next page: none offered, or a turn left the list as it was
    NoResults, // the site's sign that the search found nothing
    VerificationShown, // the site asks for a person
    Nothing, // nothing the rules know is on the page (yet)
    CodeEntryHidden, // the site's code form is hidden for the window's entry
    CodeSubmitted, // the code the user typed went into the site's form
};

// One listing as a result page shows it.
struct PageListing
{
    QString title;
    QString phone;
    QString address;
    QString id; // the site's place id, where its rules take one
};

// A result page as the page script read it.
struct PageList
{
    QList<PageListing> items;
    bool hasNext = false; // a next page is offered
    QString counter; // the page counter's text, where the rules read one
    QString total; // the text stating the search's total, where the rules read one

    // The page as a whole, to tell one page from the next.
    QString signature() const;
};

// One report of the page script.
struct PageReport
{
    PageEvent event = PageEvent::Nothing;
    // The command it answers; reports of a command given up are not taken.
    int commandId = 0;
    QJsonObject data;

    // Of a ListRead.
    PageList list() const;
    // Of a LastPage: whether the site offered a next page that then did not come.
    bool nextOffered() const;
};

namespace PageEvents {
// The event of that name; none for a name the page script never sends.
std::optional<PageEvent> fromName(const QString &name);
QString name(PageEvent event);
// The report from the page call app.report(name, json); none when the name
// is not an event or the data is no JSON object.
std::optional<PageReport> parse(const QString &name, const QString &json);
} // namespace PageEvents
