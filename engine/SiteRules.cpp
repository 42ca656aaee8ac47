/*
 * Reads a site's rules from JSON bytes, checked in a fixed order before any value is copied into a
 * SiteRules: size, JSON syntax, format number, the bundled schema through valijson, the site key,
 * and every pattern compiling as PCRE. The first failing check fills a Refusal with the file, a
 * JSON-Pointer-style place and a reason, and parse then returns no rules. Built-in rules and the
 * schema come from the program's Qt resources. Built-in rules are parsed once per site and cached,
 * and a built-in file that fails its own checks stops the program.
 */
#include "engine/SiteRules.h"

#include "data/Pcre.h"

#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <cstring>
#include <memory>
#include <valijson/adapters/qtjson_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

// Resources compiled into a static library are only linked in when named.
static void initEngineResources()
{
    // Called before each resource read, so the engine resources are registered before QFile opens
    // them.
    Q_INIT_RESOURCE(engine);
}

namespace {
QString escapedStep(QString name)
{
    // The '~' goes first, because doing '/' first would turn the "~1" it writes into "~01".
    // Example: "a/b~c" becomes "a~1b~0c".
    name.replace(QLatin1Char('~'), QLatin1String("~0"));
    name.replace(QLatin1Char('/'), QLatin1String("~1"));
    return name;
}

QByteArray resource(const QString &path)
{
    initEngineResources();
    QFile file(path);
    // A resource that cannot be opened ends the program through qFatal, so callers never get empty
    // bytes from here.
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The program's resource %s is missing", qPrintable(path));
    return file.readAll();
}

// The schema, parsed once; valijson's schema is read-only after parsing.
const valijson::Schema &schema()
{
    // The lambda runs only on the first call, and C++ makes that first initialisation happen once
    // even across threads; later calls share the parsed schema.
    static const std::unique_ptr<valijson::Schema> parsed = [] {
        auto result = std::make_unique<valijson::Schema>();
        const QJsonDocument document = QJsonDocument::fromJson(SiteRules::schemaBytes());
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        parser.populateSchema(valijson::adapters::QtJsonAdapter(QJsonValue(document.object())), *result);
        return result;
    }();
    return *parsed;
}

// valijson names a place as "<root>", "[page]", "[title]", "[0]".
QString pointerOf(const std::vector<std::string> &context)
{
    QString pointer;
    for (const std::string &step : context) {
        // Steps not in brackets, such as "<root>", add nothing. Example: "<root>", "[page]",
        // "[title]" gives "/page/title", and an array's "[0]" adds "/0".
        if (step.size() < 2 || step.front() != '[' || step.back() != ']')
            continue;
        pointer += QLatin1Char('/') + escapedStep(QString::fromStdString(step.substr(1, step.size() - 2)));
    }
    return pointer;
}

// A property that is missing or not known is named in the message, not in
// the place: the place is the object that lacks it or holds it.
QString namedProperty(const std::string &description)
{
    static const char *const kinds[] = { "Missing required property '", "constraints: '" };
    for (const char *kind : kinds) {
        // Example: "Missing required property 'css'." yields "css". A marker with no closing quote
        // falls through to the next marker, and when no marker matches the name is empty.
        const std::size_t at = description.find(kind);
        if (at == std::string::npos)
            continue;
        const std::size_t begin = at + std::strlen(kind);
        const std::size_t end = description.find('\'', begin);
        if (end != std::string::npos)
            return QString::fromStdString(description.substr(begin, end - begin));
    }
    return QString();
}

bool refuse(SiteRules::Refusal *refusal, const QString &file, const QString &pointer, const QString &reason)
{
    // A null refusal is allowed; the result is still false, and the details are dropped.
    if (refusal)
        *refusal = SiteRules::Refusal { file, pointer, reason };
    return false;
}

// The deepest place the schema found wrong says most: the enclosing ones
// only say that something inside them failed.
bool checkSchema(const QJsonObject &object, const QString &file, SiteRules::Refusal *refusal)
{
    valijson::Validator validator;
    valijson::ValidationResults results;
    if (validator.validate(schema(), valijson::adapters::QtJsonAdapter(QJsonValue(object)), &results))
        return true;
    const valijson::ValidationResults::Error *deepest = nullptr;
    for (const valijson::ValidationResults::Error &error : results) {
        // The comparison is strictly greater, so among equally deep errors the first one listed is
        // kept.
        if (!deepest || error.context.size() > deepest->context.size())
            deepest = &error;
    }
    // Only a failed validation that lists no error gets this general reason.
    if (!deepest)
        return refuse(refusal, file, QString(), QStringLiteral("不符合规则格式"));
    QString pointer = pointerOf(deepest->context);
    const QString property = namedProperty(deepest->description);
    if (!property.isEmpty())
        pointer += QLatin1Char('/') + escapedStep(property);
    // Example: a missing "css" under page.title gives the place "/page/title/css" and valijson's
    // own description after the fixed prefix.
    return refuse(refusal, file, pointer,
        QStringLiteral("不符合规则格式：%1").arg(QString::fromStdString(deepest->description)));
}
} // namespace

QString SiteRules::fileName(Site site)
{
    return siteKey(site) + QStringLiteral(".json");
}

QString SiteRules::siteKey(Site site)
{
    return Sites::commandName(site);
}

Site SiteRules::siteOfKey(const QString &key)
{
    for (const Site site : Sites::all()) {
        // The comparison is exact and case-sensitive, unlike Sites::fromCommandName, and an
        // unknown key gives Site::None.
        if (siteKey(site) == key)
            return site;
    }
    return Site::None;
}

QByteArray SiteRules::builtInBytes(Site site)
{
    // Example: Site::So360 reads ":/sites/360.json".
    return resource(QStringLiteral(":/sites/") + fileName(site));
}

QByteArray SiteRules::schemaBytes()
{
    return resource(QStringLiteral(":/sites/site-rules.schema.json"));
}

const SiteRules &SiteRules::builtIn(Site site)
{
    static QMutex mutex;
    static QHash<int, SiteRules> parsed;
    // The lock covers the lookup, the parse and the insert, so two threads asking for the same
    // site do not both parse it.
    QMutexLocker locker(&mutex);
    const auto it = parsed.constFind(Sites::code(site));
    if (it != parsed.constEnd())
        return it.value();
    Refusal refusal;
    // ":" as the file name marks these rules as built-in, and isBuiltIn tests for exactly that.
    std::optional<SiteRules> rules = parse(builtInBytes(site), site, QStringLiteral(":"), &refusal);
    if (!rules)
        qFatal("The built-in rules of %s do not pass their own checks: %s %s", qPrintable(siteKey(site)),
            qPrintable(refusal.pointer), qPrintable(refusal.reason));
    return parsed.insert(Sites::code(site), *rules).value();
}

std::optional<SiteRules> SiteRules::parse(
    const QByteArray &bytes, Site site, const QString &file, Refusal *refusal)
{
    // The size is checked before anything is parsed, so oversized input is refused without being
    // read as JSON.
    if (bytes.size() > maxFileBytes) {
        refuse(refusal, file, QString(), QStringLiteral("文件超过 1 MiB"));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    // A null document means the bytes are not JSON at all. A valid array is JSON but not an
    // object, and it gets the second reason.
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        refuse(refusal, file, QString(),
            document.isNull() ? QStringLiteral("不是有效的 JSON（第 %1 字节：%2）")
                                    .arg(parseError.offset)
                                    .arg(parseError.errorString())
                              : QStringLiteral("不是 JSON 对象"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // The format first: another one may look wrong to this schema in many
    // places, and that is not what the user needs to hear.
    const QJsonValue format = object.value(QStringLiteral("format"));
    // Only a numeric format is judged here; a missing or non-numeric one is left to the schema. A
    // lower number gets advice to export and rewrite the built-in rules, and a higher one is
    // reported as unknown.
    if (format.isDouble() && format.toDouble() != knownFormat) {
        refuse(refusal, file, QStringLiteral("/format"),
            format.toDouble() < knownFormat ? QStringLiteral(
                "格式 %1 的规则文件含有脚本，本程序已不再读取；本程序读格式 %2（选择器和模式，"
                "不含脚本）。请用 orvane --export-site-rules 文件夹 导出格式 %2 的内置规则，"
                "照着修改后放回。")
                                                  .arg(format.toDouble())
                                                  .arg(knownFormat)
                                            : QStringLiteral("格式版本 %1 本程序不认识（认识 %2）")
                                                  .arg(format.toDouble())
                                                  .arg(knownFormat));
        return std::nullopt;
    }
    if (!checkSchema(object, file, refusal))
        return std::nullopt;
    const QString key = object.value(QStringLiteral("site")).toString();
    // The site key inside the file must match the site asked for, so gaode's rules saved as
    // sogou.json are refused at "/site".
    if (key != siteKey(site)) {
        refuse(refusal, file, QStringLiteral("/site"),
            QStringLiteral("是 %1 的规则，不是 %2 的").arg(key, siteKey(site)));
        return std::nullopt;
    }
    const QJsonObject patterns = object.value(QStringLiteral("patterns")).toObject();
    for (auto it = patterns.constBegin(); it != patterns.constEnd(); ++it) {
        QString why;
        // The schema checks only the shape, so each pattern is compiled here, and a bad one is
        // refused at "/patterns/<name>".
        if (!Pcre::compiles(it.value().toString(), &why)) {
            refuse(refusal, file, QStringLiteral("/patterns/") + it.key(),
                QStringLiteral("不是有效的正则表达式：%1").arg(why));
            return std::nullopt;
        }
    }

    SiteRules rules;
    rules.m_site = site;
    rules.m_version = object.value(QStringLiteral("version")).toInt();
    rules.m_source = file;
    rules.m_bytes = bytes;
    // Values are read only after every check has passed.
    rules.read(object);
    return rules;
}

std::optional<SiteRules> SiteRules::load(const QString &path, Site site, Refusal *refusal)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        // An unreadable file is refused as a whole, named by its path.
        refuse(refusal, path, QString(), QStringLiteral("无法读取：%1").arg(file.errorString()));
        return std::nullopt;
    }
    // One byte past the limit is enough to know it is too large.
    return parse(file.read(maxFileBytes + 1), site, path, refusal);
}

bool SiteRules::isBuiltIn() const
{
    return m_source == QLatin1String(":");
}

PagePick PagePick::fromJson(const QJsonValue &value)
{
    PagePick pick;
    // A bare string is a CSS selector with the default take, so "h3" gives css "h3".
    if (value.isString()) {
        pick.css = value.toString();
        pick.set = true;
        return pick;
    }
    // A null or missing value leaves set false, so PageSelectors::toJson skips the part.
    if (!value.isObject())
        return pick;
    const QJsonObject object = value.toObject();
    static const struct
    {
        const char *name;
        Take take;
    } takes[] = { { "text", Take::Text }, { "firstChildText", Take::FirstChildText },
        { "attribute", Take::Attribute } };
    // An absent take means "text", and a name not in the table leaves pick.take at its default.
    const QString take = object.value(QStringLiteral("take")).toString(QStringLiteral("text"));
    for (const auto &known : takes) {
        if (take == QLatin1String(known.name))
            pick.take = known.take;
    }
    pick.css = object.value(QStringLiteral("css")).toString();
    pick.attribute = object.value(QStringLiteral("attribute")).toString();
    pick.text = object.value(QStringLiteral("text")).toString();
    pick.contains = object.value(QStringLiteral("contains")).toString();
    pick.set = true;
    return pick;
}

QJsonObject PagePick::toJson() const
{
    // The array is indexed by the Take value, so it must list the names in the order of Take's
    // values.
    static const char *const takes[] = { "text", "firstChildText", "attribute" };
    QJsonObject object { { QStringLiteral("css"), css },
        { QStringLiteral("take"), QLatin1String(takes[static_cast<int>(take)]) } };
    // Empty optional fields are left out, and fromJson reads them back as empty strings.
    if (!attribute.isEmpty())
        object.insert(QStringLiteral("attribute"), attribute);
    if (!text.isEmpty())
        object.insert(QStringLiteral("text"), text);
    if (!contains.isEmpty())
        object.insert(QStringLiteral("contains"), contains);
    return object;
}

namespace {
// The page's parts in the order of the rules file, with where each lives.
struct PagePart
{
    const char *name;
    PagePick PageSelectors::*pick;
};
// One table serves both read and toJson, so the names and members agree in both directions.
const PagePart pageParts[] = {
    { "searchBox", &PageSelectors::searchBox },
    { "submit", &PageSelectors::submit },
    { "list", &PageSelectors::list },
    { "item", &PageSelectors::item },
    { "title", &PageSelectors::title },
    { "phone", &PageSelectors::phone },
    { "address", &PageSelectors::address },
    { "id", &PageSelectors::id },
    { "more", &PageSelectors::more },
    { "nextPage", &PageSelectors::nextPage },
    { "counter", &PageSelectors::counter },
    { "total", &PageSelectors::total },
    { "noResults", &PageSelectors::noResults },
};
} // namespace

QJsonObject PageSelectors::toJson() const
{
    QJsonObject object;
    for (const PagePart &part : pageParts) {
        const PagePick &pick = this->*part.pick;
        // Parts never set are left out, while verification is always written, even as an empty
        // array.
        if (pick.set)
            object.insert(QLatin1String(part.name), pick.toJson());
    }
    QJsonArray markers;
    for (const PagePick &pick : verification)
        markers.append(pick.toJson());
    object.insert(QStringLiteral("verification"), markers);
    return object;
}

void SiteRules::read(const QJsonObject &object)
{
    // The schema has checked every name and kind: what is read here is there
    // or optional.
    const auto text
        = [](const QJsonObject &in, const char *name) { return in.value(QLatin1String(name)).toString(); };

    const QJsonObject addresses = object.value(QStringLiteral("addresses")).toObject();
    m_addresses = SiteAddresses { text(addresses, "start"), text(addresses, "search"),
        text(addresses, "verify"), text(addresses, "place"), text(addresses, "placePage"),
        text(addresses, "detail"), text(addresses, "wait"), text(addresses, "requests") };

    const QJsonObject page = object.value(QStringLiteral("page")).toObject();
    // Every part is assigned, even when absent, and an absent part ends as an unset pick.
    for (const PagePart &part : pageParts)
        m_page.*part.pick = PagePick::fromJson(page.value(QLatin1String(part.name)));
    for (const QJsonValue &marker : page.value(QStringLiteral("verification")).toArray())
        m_page.verification.append(PagePick::fromJson(marker));

    const QJsonObject patterns = object.value(QStringLiteral("patterns")).toObject();
    m_patterns = SitePatterns { text(patterns, "counter"), text(patterns, "total"),
        text(patterns, "telephone"), text(patterns, "districtCode"), text(patterns, "cityCode") };

    const QJsonObject timings = object.value(QStringLiteral("timings")).toObject();
    const auto number = [&timings](const char *name, int otherwise) {
        return timings.value(QLatin1String(name)).toInt(otherwise);
    };
    // The defaults apply only when a key is absent: no "tickMs" gives 3000 and no "pageCap" gives
    // 0.
    m_timings = SiteTimings { number("tickMs", 3000), number("stallTicks", 7), number("frameGraceTicks", 2),
        number("loadEndsBeforeSearch", 1), number("turnPatienceMs", 2500), number("pageCap", 0) };

    const QJsonObject features = object.value(QStringLiteral("features")).toObject();
    // Each feature is filled only when its key is present; otherwise the member keeps the state a
    // fresh SiteRules gives it.
    if (features.contains(QStringLiteral("codeEntry"))) {
        const QJsonObject entry = features.value(QStringLiteral("codeEntry")).toObject();
        m_codeEntry = CodeEntryFeature { PagePick::fromJson(entry.value(QStringLiteral("input"))),
            PagePick::fromJson(entry.value(QStringLiteral("button"))) };
    }
    if (features.contains(QStringLiteral("placeDetails"))) {
        const QJsonObject details = features.value(QStringLiteral("placeDetails")).toObject();
        m_placeDetails = PlaceDetailsFeature { text(details, "tooFast") };
    }
    if (features.contains(QStringLiteral("capturedRequests"))) {
        const QJsonObject captured = features.value(QStringLiteral("capturedRequests")).toObject();
        // The answer's fields come from the nested "answer" object, and a missing one reads as an
        // empty object, which gives empty texts.
        const QJsonObject answer = captured.value(QStringLiteral("answer")).toObject();
        m_capturedRequests
            = CapturedRequestsFeature { text(captured, "listRequest"), text(captured, "searchRequest"),
                  text(captured, "notAResultRequest"), text(captured, "statusAnswer"), text(answer, "list"),
                  text(answer, "title"), text(answer, "phone"), text(answer, "address") };
    }
}
