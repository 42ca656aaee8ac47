/*
 * Turns a listing's title, address and numbers into the folded ShopKey the matcher compares.
 * splitName cuts a branch off the name when brackets mark it, or when a blank or dash sets off a
 * place ending in "店"; otherwise the whole name is its base. splitAddress drops blanks, the
 * province-city-district prefix DivisionNames recognises, bracketed notes and a closing "附近", then
 * reads the first house number, the road before it and the unit digits after it. fullerAddress,
 * isHotline and looksLikePlace serve the matcher as well.
 */
#include "data/ShopKey.h"

#include "data/DivisionNames.h"

namespace {
const QString openings = QStringLiteral("([{【〔〖《「『<");
const QString closings = QStringLiteral(")]}】〕〗》」』>");
const QString shopWord = QStringLiteral("店");

QString folded(const QString &text)
{
    // NFKC comes first, so full-width letters and brackets are half-width before they are folded
    // and compared.
    return text.normalized(QString::NormalizationForm_KC).toCaseFolded();
}

QString lettersAndDigits(QStringView text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (c.isLetterOrNumber())
            out += c;
    }
    return out;
}

// "春熙路分店" and "春熙路门店" end as "春熙路店" does.
QString withPlainShopWord(QString name)
{
    for (const QString &ending : { QStringLiteral("分店"), QStringLiteral("门店") }) {
        if (name.endsWith(ending)) {
            name.chop(ending.size());
            name += shopWord;
            break;
        }
    }
    return name;
}

QString branchWithoutShopWord(const QString &branch)
{
    QString plain = withPlainShopWord(branch);
    // shopWord is one character, so chop(1) drops exactly the "店".
    if (plain.endsWith(shopWord))
        plain.chop(1);
    return plain;
}

// What parts a branch from the name when it is not in brackets: a blank, or
// a dash between two Chinese words ("大龙燚火锅-驿都大道店"; not the dash of
// "7-ELEVEn").
bool isSeparatorAt(const QString &name, int at)
{
    const QChar c = name.at(at);
    if (c.isSpace())
        return true;
    const bool dash = c == QLatin1Char('-') || c == QChar(0x2014) || c == QChar(0x00B7);
    // A dash parts a branch only between two non-ASCII characters, so the dash of "7-ELEVEn" stays
    // inside the name.
    return dash && at > 0 && at + 1 < name.size() && name.at(at - 1).unicode() > 0x7F
        && name.at(at + 1).unicode() > 0x7F;
}

// The bracketed end of a name: where its opening bracket stands, or -1.
int bracketedEnd(const QString &name)
{
    if (name.isEmpty())
        return -1;
    // Both bracket lists are in the same order, so the closing bracket's position names its
    // opening one.
    const int kind = int(closings.indexOf(name.back()));
    if (kind < 0)
        return -1;
    const int open = int(name.lastIndexOf(openings.at(kind)));
    // An opening bracket at position 0 would leave no base, so a name wholly in brackets has no
    // bracketed end.
    return open > 0 ? open : -1;
}

void splitName(const QString &title, ShopKey *key)
{
    const QString name = folded(title).trimmed();
    QString base = name;
    QString branch;
    const int open = bracketedEnd(name);
    if (open > 0) {
        base = name.left(open);
        // Takes what lies between the brackets: for "ab(cd)", size 6 and open 2, this is mid(3,
        // 2), "cd".
        branch = name.mid(open + 1, name.size() - open - 2);
    } else {
        int at = int(name.size()) - 1;
        // Walks back to the last separator; at reaches 0 when there is none, and the name then
        // keeps no branch.
        while (at > 0 && !isSeparatorAt(name, at))
            --at;
        if (at > 0) {
            const QString tail = lettersAndDigits(QStringView(name).mid(at + 1));
            if (withPlainShopWord(tail).endsWith(shopWord)
                && ShopKey::looksLikePlace(branchWithoutShopWord(tail))) {
                base = name.left(at);
                branch = tail;
            }
        }
    }
    key->base = lettersAndDigits(base);
    key->branch = branchWithoutShopWord(lettersAndDigits(branch));
    // With an empty base or branch the split is undone: name and base are the whole name, and
    // there is no branch.
    if (key->base.isEmpty() || key->branch.isEmpty()) {
        key->name = withPlainShopWord(lettersAndDigits(name));
        key->base = key->name;
        key->branch.clear();
        return;
    }
    // The branch is rejoined with "分店" or "门店" turned into "店", so "火锅(春熙路分店)" and "火锅 春熙路店" give
    // the same name.
    key->name = withPlainShopWord(key->base + lettersAndDigits(branch));
}

QString withoutNotes(QStringView text)
{
    QString out;
    out.reserve(text.size());
    // depth counts nested brackets, and everything inside them is dropped; a closing bracket with
    // no opening before it is kept as text, and an opening bracket never closed drops the rest.
    int depth = 0;
    for (const QChar c : text) {
        if (openings.contains(c))
            ++depth;
        else if (closings.contains(c) && depth > 0)
            --depth;
        else if (depth == 0)
            out += c;
    }
    return out;
}

QString withoutBlanks(const QString &text)
{
    QString out;
    out.reserve(text.size());
    for (const QChar c : text) {
        if (!c.isSpace())
            out += c;
    }
    return out;
}

bool isAsciiDigit(QChar c)
{
    return c >= QLatin1Char('0') && c <= QLatin1Char('9');
}

void splitAddress(const QString &place, ShopKey *key)
{
    const QString address = withoutBlanks(folded(place));
    const DivisionNames::Prefix prefix = DivisionNames::shipped().prefixOf(address);
    key->district = prefix.district;
    QString rest = withoutNotes(QStringView(address).mid(prefix.length));
    if (rest.endsWith(QStringLiteral("附近")))
        rest.chop(2);
    QString clean;
    clean.reserve(rest.size());
    for (const QChar c : std::as_const(rest)) {
        // The dash is kept so that "12-3号" survives as a house number.
        if (c.isLetterOrNumber() || c == QLatin1Char('-'))
            clean += c;
    }
    key->address = clean;

    // The first "<digits>号" or "<digits>-<digits>号".
    const int size = int(clean.size());
    for (int i = 0; i < size; ++i) {
        // Only the first digit of a run of digits starts a candidate.
        if (!isAsciiDigit(clean.at(i)) || (i > 0 && isAsciiDigit(clean.at(i - 1))))
            continue;
        int end = i;
        while (end < size && (isAsciiDigit(clean.at(end)) || clean.at(end) == QLatin1Char('-')))
            ++end;
        // The run must end in "号" and not in a dash.
        if (end < size && clean.at(end) == QChar(0x53F7) && clean.at(end - 1) != QLatin1Char('-')) { // 号
            // A number at the very start has no road before it; only the first such run counts, so
            // nothing is set then.
            if (i > 0) {
                key->road = clean.left(i);
                key->houseNumber = clean.mid(i, end - i);
                QStringList unit;
                QString run;
                // k runs up to size so the last run is flushed: after "55号", "l4-122" gives the
                // runs "4" and "122", and unit "4-122".
                for (int k = end + 1; k <= size; ++k) {
                    if (k < size && isAsciiDigit(clean.at(k))) {
                        run += clean.at(k);
                    } else if (!run.isEmpty()) {
                        unit.append(run);
                        run.clear();
                    }
                }
                key->unit = unit.join(QLatin1Char('-'));
            }
            return;
        }
    }
}
} // namespace

ShopKey ShopKey::of(const QString &title, const QString &place, const QList<INumberReader::Number> &numbers)
{
    ShopKey key;
    key.title = title;
    key.place = place;
    splitName(title, &key);
    splitAddress(place, &key);
    for (const INumberReader::Number &number : numbers)
        key.numbers.append(number.key);
    return key;
}

const QString &ShopKey::fullerAddress(const QString &current, const QString &other)
{
    const auto ownPart = [](const QString &address) {
        const QString plain = withoutBlanks(folded(address));
        // The address's own part is its length after the division prefix.
        return plain.size() - DivisionNames::shipped().prefixOf(plain).length;
    };
    const qsizetype currentOwn = ownPart(current);
    const qsizetype otherOwn = ownPart(other);
    if (otherOwn != currentOwn)
        return otherOwn > currentOwn ? other : current;
    return other.size() > current.size() ? other : current;
}

bool ShopKey::isHotline(QStringView numberKey)
{
    return numberKey.startsWith(QLatin1String("+86400")) || numberKey.startsWith(QLatin1String("+86800"));
}

bool ShopKey::looksLikePlace(const QString &branch)
{
    static const QString numerals = QStringLiteral("一二三四五六七八九十");
    static const QString places = QStringLiteral("路街道巷里场城楼厦心区镇村段口桥站湾坊园苑港门寺湖山");
    int end = int(branch.size());
    // Drops trailing numerals first, so "人民路二" is judged by "路"; a branch made only of numerals is
    // no place.
    while (end > 0 && (numerals.contains(branch.at(end - 1)) || branch.at(end - 1).isDigit()))
        --end;
    if (end == 0)
        return false;
    const QChar last = branch.at(end - 1);
    // An ASCII letter at the end counts as a place, as "ifs" does after folding.
    return places.contains(last) || (last.unicode() < 0x80 && last.isLetter());
}
