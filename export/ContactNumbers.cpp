#include "export/ContactNumbers.h"

#include <QHash>
#include <algorithm>
#include <phonenumbers/phonenumber.pb.h>
#include <phonenumbers/phonenumbermatch.h>
#include <phonenumbers/phonenumbermatcher.h>
#include <phonenumbers/phonenumberutil.h>
#include <phonenumbers/shortnumberinfo.h>
#include <string>
#include <vector>

using i18n::phonenumbers::PhoneNumber;
using i18n::phonenumbers::PhoneNumberMatch;
using i18n::phonenumbers::PhoneNumberMatcher;
using i18n::phonenumbers::PhoneNumberUtil;
using i18n::phonenumbers::ShortNumberInfo;

namespace {
const char *const kRegion = "CN";
const int kChinaCode = 86;
// The matcher gives up on a text after this many failed candidates; a cell
// is short, so this only guards against pathological input.
const int kMaxTries = 1000;
// Fewer digits than this make no number of this country or any other.
const int kMinDigits = 7;
// Groups of a number written with blanks: "+86 10 6525 3310" has four.
const int kMaxGroups = 4;
const int kMaxExtensionDigits = 6;

using Number = ContactNumbers::Number;

struct Span
{
    int begin = 0; // UTF-16 positions in the cell
    int end = 0;
    Number number;
};

const PhoneNumberUtil &util()
{
    return *PhoneNumberUtil::GetInstance();
}

bool isBlank(QChar c)
{
    return c.unicode() <= 32;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

int digitCount(QStringView text)
{
    return int(std::count_if(text.begin(), text.end(), [](QChar c) { return c.isDigit(); }));
}

// The text as UTF-8 for the matcher, with the UTF-16 position of every byte
// so that its byte offsets can be mapped back onto the cell.
struct Utf8Text
{
    std::string bytes;
    std::vector<int> position; // one more entry than bytes: the end
};

Utf8Text utf8Of(QStringView text)
{
    Utf8Text out;
    out.bytes.reserve(size_t(text.size()) * 3);
    const auto put = [&out](uint code, int at) {
        char buf[4];
        int n = 0;
        if (code < 0x80) {
            buf[n++] = char(code);
        } else if (code < 0x800) {
            buf[n++] = char(0xC0 | (code >> 6));
            buf[n++] = char(0x80 | (code & 0x3F));
        } else if (code < 0x10000) {
            buf[n++] = char(0xE0 | (code >> 12));
            buf[n++] = char(0x80 | ((code >> 6) & 0x3F));
            buf[n++] = char(0x80 | (code & 0x3F));
        } else {
            buf[n++] = char(0xF0 | (code >> 18));
            buf[n++] = char(0x80 | ((code >> 12) & 0x3F));
            buf[n++] = char(0x80 | ((code >> 6) & 0x3F));
            buf[n++] = char(0x80 | (code & 0x3F));
        }
        out.bytes.append(buf, size_t(n));
        out.position.insert(out.position.end(), size_t(n), at);
    };
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text[i];
        if (c.isHighSurrogate() && i + 1 < text.size() && text[i + 1].isLowSurrogate()) {
            put(QChar::surrogateToUcs4(c, text[i + 1]), i);
            ++i;
        } else if (c.isSurrogate()) {
            // A lone half has no UTF-8 form; the matcher refuses text that is
            // not valid UTF-8, so it reads the replacement character instead.
            put(0xFFFD, i);
        } else {
            put(c.unicode(), i);
        }
    }
    out.position.push_back(int(text.size()));
    return out;
}

// libphonenumber's length of the area code of a Chinese fixed line. The
// area code is a prefix code of two or three digits, so the first three
// digits and the length settle the answer, and the slow call (about ten
// times the cost of checking the number) runs once per such class and
// thread. The test suite checks the classes against the direct call.
int areaCodeLength(const PhoneNumber &number, const std::string &national)
{
    thread_local QHash<QByteArray, int> known;
    const QByteArray key = QByteArray::number(qulonglong(national.size())) + ':'
        + QByteArray::fromStdString(national.substr(0, 3));
    const auto it = known.constFind(key);
    if (it != known.constEnd())
        return it.value();
    const int length = util().GetLengthOfGeographicalAreaCode(number);
    known.insert(key, length);
    return length;
}

QString localForm(const PhoneNumber &number, bool mobile, const QString &e164)
{
    if (number.country_code() != kChinaCode)
        return e164;
    std::string national;
    util().GetNationalSignificantNumber(number, &national);
    if (mobile)
        return QString::fromStdString(national);
    const int area = areaCodeLength(number, national);
    if (area > 0 && size_t(area) < national.size()) {
        return QLatin1Char('0') + QString::fromStdString(national.substr(0, size_t(area))) + QLatin1Char('-')
            + QString::fromStdString(national.substr(size_t(area)));
    }
    // Numbers without an area code (400, 800, 95...) keep their own
    // grouping, joined by "-" so that a blank still parts two numbers.
    PhoneNumber bare = number;
    bare.clear_extension();
    std::string formatted;
    util().Format(bare, PhoneNumberUtil::NATIONAL, &formatted);
    QString local;
    for (const char c : formatted) {
        if (c >= '0' && c <= '9')
            local += QLatin1Char(c);
        else if (!local.isEmpty() && !local.endsWith(QLatin1Char('-')))
            local += QLatin1Char('-');
    }
    if (local.endsWith(QLatin1Char('-')))
        local.chop(1);
    return local;
}

Number describe(const PhoneNumber &number, PhoneNumberUtil::PhoneNumberType type)
{
    Number n;
    std::string e164;
    util().Format(number, PhoneNumberUtil::E164, &e164); // E.164 carries no extension
    n.e164 = QString::fromStdString(e164);
    n.extension = QString::fromStdString(number.extension());
    n.mobile = type == PhoneNumberUtil::MOBILE;
    n.local = localForm(number, n.mobile, n.e164);
    if (!n.extension.isEmpty())
        n.local += QLatin1Char('-') + n.extension;
    return n;
}

// Every match of the matcher in cell[from, to).
void matchAll(const QString &cell, int from, int to, QList<Span> &spans)
{
    const Utf8Text text = utf8Of(QStringView(cell).mid(from, to - from));
    PhoneNumberMatcher matcher(util(), text.bytes, kRegion, PhoneNumberMatcher::VALID, kMaxTries);
    PhoneNumberMatch match;
    while (matcher.HasNext() && matcher.Next(&match)) {
        Span span;
        span.begin = from + text.position[size_t(match.start())];
        span.end = from + text.position[size_t(match.end())];
        span.number = describe(match.number(), util().GetNumberType(match.number()));
        spans.append(span);
    }
}

// The number when the matcher takes the whole of `text` as one.
bool wholeNumber(QStringView text, Number *number)
{
    const Utf8Text utf8 = utf8Of(text);
    PhoneNumberMatcher matcher(util(), utf8.bytes, kRegion, PhoneNumberMatcher::VALID, kMaxTries);
    PhoneNumberMatch match;
    if (!matcher.HasNext() || !matcher.Next(&match))
        return false;
    if (match.start() != 0 || size_t(match.end()) != utf8.bytes.size())
        return false;
    *number = describe(match.number(), util().GetNumberType(match.number()));
    return true;
}

// "010-65253310-8001": a fixed line followed by "-" and an extension.
bool numberWithExtension(QStringView text, Number *number)
{
    const int dash = int(text.lastIndexOf(QLatin1Char('-')));
    const int tail = int(text.size()) - dash - 1;
    if (dash <= 0 || tail < 1 || tail > kMaxExtensionDigits)
        return false;
    const QStringView extension = text.mid(dash + 1);
    if (!std::all_of(extension.begin(), extension.end(), isAsciiDigit))
        return false;
    if (digitCount(text.left(dash)) < kMinDigits || !wholeNumber(text.left(dash), number) || number->mobile
        || !number->extension.isEmpty())
        return false;
    number->extension = extension.toString();
    number->local += QLatin1Char('-') + number->extension;
    return true;
}

struct Token
{
    int begin;
    int end;
};

QList<Token> tokensOf(const QString &cell, int from, int to)
{
    QList<Token> tokens;
    int i = from;
    while (i < to) {
        while (i < to && isBlank(cell[i]))
            ++i;
        const int begin = i;
        while (i < to && !isBlank(cell[i]))
            ++i;
        if (i > begin)
            tokens.append({ begin, i });
    }
    return tokens;
}

// What the matcher left of cell[from, to), tried as runs of up to four
// blank-separated groups, the longest first.
void matchGroups(const QString &cell, int from, int to, QList<Span> &spans)
{
    if (digitCount(QStringView(cell).mid(from, to - from)) < kMinDigits)
        return;
    const QList<Token> tokens = tokensOf(cell, from, to);
    int i = 0;
    while (i < tokens.size()) {
        bool found = false;
        for (int count = std::min(kMaxGroups, int(tokens.size()) - i); count >= 1 && !found; --count) {
            const int begin = tokens[i].begin;
            const int end = tokens[i + count - 1].end;
            const QStringView window = QStringView(cell).mid(begin, end - begin);
            if (digitCount(window) < kMinDigits)
                continue;
            Span span { begin, end, Number() };
            if (wholeNumber(window, &span.number) || numberWithExtension(window, &span.number)) {
                spans.append(span);
                i += count;
                found = true;
            }
        }
        if (!found)
            ++i;
    }
}

bool allAsciiDigits(QStringView text)
{
    return !text.isEmpty() && std::all_of(text.begin(), text.end(), isAsciiDigit);
}

// What the form of a short-way number promises about its kind; the metadata
// must agree, or the cell takes the matcher.
enum class Form {
    Mobile, // "13812345678", "138 1234 5678"
    Fixed, // a trunk "0" and an area code: "028-85550001", "(028) 8555 0001"
    Country, // "+86" and the national number: "+86 28 8555 0001", "+8613812345678"
    NoArea, // "400-800-1234", "800 810 1234"
};

struct Candidate
{
    Form form = Form::Mobile;
    QString national; // the national significant number, digits only
    QString extension;
};

// "8001" after the last "-" of a piece; the piece keeps what is before it.
bool splitExtension(QStringView &piece, QString *extension)
{
    const int dash = int(piece.lastIndexOf(QLatin1Char('-')));
    if (dash <= 0)
        return true;
    const QStringView tail = piece.mid(dash + 1);
    if (tail.size() > kMaxExtensionDigits || !allAsciiDigits(tail))
        return false;
    *extension = tail.toString();
    piece = piece.left(dash);
    return true;
}

// "028" or "0755": a trunk "0" and an area code ("00" would be the
// international prefix).
bool isAreaCode(QStringView text)
{
    return (text.size() == 3 || text.size() == 4) && text[0] == QLatin1Char('0')
        && text[1] != QLatin1Char('0') && allAsciiDigits(text);
}

bool isNoAreaPrefix(QStringView text)
{
    return text.size() == 3 && (text[0] == QLatin1Char('4') || text[0] == QLatin1Char('8'))
        && text.mid(1) == QLatin1String("00");
}

// Groups of digits as one run between `minDigits` and `maxDigits` long. An
// extension after a number written in groups is left to the matcher, which
// may read "4170-343268" as a number of its own.
bool digitGroups(const QList<QStringView> &groups, int minDigits, int maxDigits, QString *digits)
{
    for (const QStringView group : groups) {
        if (!allAsciiDigits(group))
            return false;
        digits->append(group);
    }
    return digits->size() >= minDigits && digits->size() <= maxDigits;
}

// The forms a site writes a number in most of the time, one to four
// blank-separated pieces; false for anything else.
bool candidateOf(const QList<QStringView> &pieces, Candidate *c)
{
    const QStringView first = pieces[0];
    const QList<QStringView> rest = pieces.mid(1);
    if (pieces.size() == 1) {
        QStringView piece = first;
        if (piece.size() == 11 && piece[0] == QLatin1Char('1') && allAsciiDigits(piece)) {
            c->form = Form::Mobile;
            c->national = piece.toString();
            return true;
        }
        if (piece.startsWith(QLatin1String("+86"))) {
            c->form = Form::Country;
            c->national = piece.mid(3).toString();
            return c->national.size() >= 9 && c->national.size() <= 11 && c->national[0] != QLatin1Char('0')
                && allAsciiDigits(c->national);
        }
        if (isNoAreaPrefix(piece.left(3))) {
            c->form = Form::NoArea;
            const QStringView tail = piece.mid(3);
            if (tail.size() == 7 && allAsciiDigits(tail)) {
                c->national = piece.toString();
                return true;
            }
            if (tail.size() != 9 || tail[0] != QLatin1Char('-') || tail[4] != QLatin1Char('-'))
                return false;
            c->national = piece.left(3).toString();
            c->national += tail.mid(1, 3);
            c->national += tail.mid(5);
            return allAsciiDigits(c->national);
        }
        c->form = Form::Fixed;
        if (piece.size() >= 11 && piece.size() <= 12 && isAreaCode(piece.left(3)) && allAsciiDigits(piece)) {
            c->national = piece.mid(1).toString(); // "02885550001"
            return true;
        }
        // "028-85550001", "(028)85550001", either with "-8001" after it
        const bool bracketed = piece.startsWith(QLatin1Char('('));
        const QStringView inner = bracketed ? piece.mid(1) : piece;
        const int split = int(inner.indexOf(bracketed ? QLatin1Char(')') : QLatin1Char('-')));
        if (split < 0 || !isAreaCode(inner.left(split)))
            return false;
        QStringView subscriber = inner.mid(split + 1);
        if (!splitExtension(subscriber, &c->extension) || subscriber.size() < 7 || subscriber.size() > 8
            || !allAsciiDigits(subscriber))
            return false;
        c->national = inner.mid(1, split - 1).toString();
        c->national += subscriber;
        return true;
    }

    if (first == QLatin1String("+86")) {
        c->form = Form::Country;
        return digitGroups(rest, 9, 11, &c->national) && c->national[0] != QLatin1Char('0');
    }
    const bool bracketed = first.startsWith(QLatin1Char('(')) && first.endsWith(QLatin1Char(')'));
    if (isAreaCode(bracketed ? first.mid(1, first.size() - 2) : first)) {
        // "028 8555 0001", "(028) 8555 0001"
        c->form = Form::Fixed;
        QString subscriber;
        if (!digitGroups(rest, 7, 8, &subscriber))
            return false;
        c->national = (bracketed ? first.mid(2, first.size() - 3) : first.mid(1)).toString() + subscriber;
        return true;
    }
    const int dash = int(first.indexOf(QLatin1Char('-')));
    if (pieces.size() == 2 && dash > 0 && isAreaCode(first.left(dash))) {
        // "021-6123 4567"
        c->form = Form::Fixed;
        QString subscriber;
        if (!digitGroups({ first.mid(dash + 1), pieces[1] }, 7, 8, &subscriber))
            return false;
        c->national = first.mid(1, dash - 1).toString() + subscriber;
        return true;
    }
    if (pieces.size() == 3 && first.size() == 3 && pieces[1].size() == 4 && pieces[2].size() == 4) {
        // "138 1234 5678"
        c->form = Form::Mobile;
        return first[0] == QLatin1Char('1') && digitGroups(pieces, 11, 11, &c->national);
    }
    if (pieces.size() == 3 && isNoAreaPrefix(first) && pieces[1].size() == 3 && pieces[2].size() == 4) {
        c->form = Form::NoArea;
        return digitGroups(pieces, 10, 10, &c->national);
    }
    return false;
}

// The candidate as a number when libphonenumber's metadata gives it the kind
// its form promises (any valid kind for an "+86" number but the rarer ones).
bool checkedNumber(const Candidate &c, Number *number)
{
    PhoneNumber parsed;
    parsed.set_country_code(kChinaCode);
    parsed.set_national_number(std::stoull(c.national.toStdString()));
    const PhoneNumberUtil::PhoneNumberType type = util().GetNumberType(parsed);
    const bool mobile = type == PhoneNumberUtil::MOBILE;
    const bool fixed = type == PhoneNumberUtil::FIXED_LINE || type == PhoneNumberUtil::FIXED_LINE_OR_MOBILE;
    bool fits = false;
    switch (c.form) {
    case Form::Mobile:
        fits = mobile;
        break;
    case Form::Fixed:
        fits = fixed;
        break;
    case Form::Country:
        fits = mobile || fixed;
        break;
    case Form::NoArea:
        fits = type == PhoneNumberUtil::TOLL_FREE || type == PhoneNumberUtil::SHARED_COST;
        break;
    }
    // An extension belongs to a fixed line only.
    if (!fits || (mobile && !c.extension.isEmpty()))
        return false;
    if (!c.extension.isEmpty()) {
        // "0851-2231324-7" is also "0851-22313247", which the matcher
        // reads first: such a cell is the matcher's to settle.
        PhoneNumber whole;
        whole.set_country_code(kChinaCode);
        whole.set_national_number(std::stoull((c.national + c.extension).toStdString()));
        if (util().IsValidNumber(whole))
            return false;
    }
    *number = describe(parsed, type);
    if (!c.extension.isEmpty()) {
        number->extension = c.extension;
        number->local += QLatin1Char('-') + c.extension;
    }
    return true;
}

// A cell made only of numbers in the forms candidateOf knows is read without
// the matcher: the metadata checks each number directly, many times faster,
// with the same outcome. Each number is the longest run of pieces that makes
// one, as the retry over blank-separated runs takes it.
bool shortWayCell(const QString &cell, QList<Span> &spans)
{
    const QList<Token> tokens = tokensOf(cell, 0, int(cell.size()));
    if (tokens.isEmpty())
        return false;
    QList<Span> found;
    QList<QStringView> pieces;
    int i = 0;
    while (i < tokens.size()) {
        bool matched = false;
        for (int count = std::min(kMaxGroups, int(tokens.size()) - i); count >= 1 && !matched; --count) {
            pieces.clear();
            for (int k = i; k < i + count; ++k)
                pieces.append(QStringView(cell).mid(tokens[k].begin, tokens[k].end - tokens[k].begin));
            Candidate candidate;
            Span span { tokens[i].begin, tokens[i + count - 1].end, Number() };
            if (candidateOf(pieces, &candidate) && checkedNumber(candidate, &span.number)) {
                found.append(span);
                i += count;
                matched = true;
            }
        }
        if (!matched)
            return false;
    }
    spans = found;
    return true;
}

// The short service numbers ("95555", "10086", "12345") among the blank-separated
// pieces of cell[from, to): a piece of digits only that libphonenumber's
// short-number data knows for China. E.164 has no form for them, so each is
// kept as dialled, a fixed line of its own.
void matchShortNumbers(const QString &cell, int from, int to, QList<Span> &spans)
{
    static const ShortNumberInfo info;
    const int longest = kMinDigits - 1; // longer runs are the other numbers'
    for (const Token &token : tokensOf(cell, from, to)) {
        const QStringView piece = QStringView(cell).mid(token.begin, token.end - token.begin);
        if (piece.size() > longest || !allAsciiDigits(piece))
            continue;
        PhoneNumber number;
        number.set_country_code(kChinaCode);
        number.set_national_number(std::stoull(piece.toString().toStdString()));
        if (piece[0] == QLatin1Char('0'))
            continue;
        // The public service lines "123xx" (12345, 12315, 12306, ...) are
        // only possible numbers in the data Debian ships: they are taken by
        // their prefix, which no postcode or year of five digits has.
        const bool serviceLine = piece.size() == 5 && piece.startsWith(QLatin1String("123"))
            && info.IsPossibleShortNumberForRegion(number, kRegion);
        if (!serviceLine && !info.IsValidShortNumberForRegion(number, kRegion))
            continue;
        Span span { token.begin, token.end, Number() };
        span.number.e164 = piece.toString();
        span.number.local = span.number.e164;
        spans.append(span);
    }
}

QString restOf(const QString &cell, const QList<Span> &spans)
{
    QString rest;
    int at = 0;
    const auto take = [&](int end) {
        for (; at < end; ++at) {
            if (isBlank(cell[at])) {
                if (!rest.isEmpty() && !rest.endsWith(QLatin1Char(' ')))
                    rest += QLatin1Char(' ');
            } else {
                rest += cell[at];
            }
        }
    };
    for (const Span &span : spans) {
        take(span.begin);
        if (!rest.isEmpty() && !rest.endsWith(QLatin1Char(' ')))
            rest += QLatin1Char(' ');
        at = span.end;
    }
    take(int(cell.size()));
    if (rest.endsWith(QLatin1Char(' ')))
        rest.chop(1);
    // Brackets or dashes left over from a number are no loss.
    const bool meaningful
        = std::any_of(rest.begin(), rest.end(), [](QChar c) { return c.isLetterOrNumber(); });
    return meaningful ? rest : QString();
}
} // namespace

ContactNumbers ContactNumbers::parse(const QString &cell, Route route)
{
    ContactNumbers result;
    QList<Span> spans;
    // Too few digits for a number of any country: nothing for the matcher
    // to find (a cell without a number, the commonest of all, or "95555").
    result.m_shortWay = route == Route::Fastest
        && (digitCount(QStringView(cell)) < kMinDigits || shortWayCell(cell, spans));
    if (!result.m_shortWay) {
        matchAll(cell, 0, int(cell.size()), spans);
        // The gaps between the matcher's finds, in order.
        QList<Span> more;
        int at = 0;
        for (const Span &span : spans) {
            matchGroups(cell, at, span.begin, more);
            at = span.end;
        }
        matchGroups(cell, at, int(cell.size()), more);
        spans += more;
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    }
    // Between the numbers found so far, in either way.
    QList<Span> shortNumbers;
    int at = 0;
    for (const Span &span : spans) {
        matchShortNumbers(cell, at, span.begin, shortNumbers);
        at = span.end;
    }
    matchShortNumbers(cell, at, int(cell.size()), shortNumbers);
    if (!shortNumbers.isEmpty()) {
        spans += shortNumbers;
        std::sort(spans.begin(), spans.end(), [](const Span &a, const Span &b) { return a.begin < b.begin; });
    }
    for (const Span &span : spans) {
        // The same number twice in a cell is one entry in a phone book.
        const auto same = [&span](const Number &n) {
            return n.e164 == span.number.e164 && n.extension == span.number.extension;
        };
        if (std::none_of(result.m_numbers.cbegin(), result.m_numbers.cend(), same))
            result.m_numbers.append(span.number);
    }
    result.m_rest = restOf(cell, spans);
    return result;
}

QString ContactNumbers::mobileColumn() const
{
    QStringList parts;
    for (const Number &n : m_numbers) {
        if (n.mobile)
            parts.append(n.local);
    }
    return parts.join(QLatin1Char(' '));
}

QString ContactNumbers::fixedColumn() const
{
    QStringList parts;
    for (const Number &n : m_numbers) {
        if (!n.mobile)
            parts.append(n.local);
    }
    return parts.join(QLatin1Char(' '));
}

QString ContactNumbers::telValue(const Number &number)
{
    return number.extension.isEmpty() ? number.e164 : number.e164 + QLatin1Char(',') + number.extension;
}
