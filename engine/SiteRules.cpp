#include "engine/SiteRules.h"

#include "data/Pcre.h"

#include <QFile>
#include <QHash>
#include <QJsonDocument>
#include <QJsonParseError>
#include <QMutex>
#include <memory>
#include <valijson/adapters/qtjson_adapter.hpp>
#include <valijson/schema.hpp>
#include <valijson/schema_parser.hpp>
#include <valijson/validation_results.hpp>
#include <valijson/validator.hpp>

// Resources compiled into a static library are only linked in when named.
static void initEngineResources()
{
    Q_INIT_RESOURCE(engine);
}

namespace {
QByteArray resource(const QString &path)
{
    initEngineResources();
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        qFatal("The program's resource %s is missing", qPrintable(path));
    return file.readAll();
}

// The schema, parsed once; valijson's schema is read-only after parsing.
const valijson::Schema &schema()
{
    static const std::unique_ptr<valijson::Schema> parsed = [] {
        auto result = std::make_unique<valijson::Schema>();
        const QJsonDocument document = QJsonDocument::fromJson(SiteRules::schemaBytes());
        valijson::SchemaParser parser(valijson::SchemaParser::kDraft7);
        parser.populateSchema(valijson::adapters::QtJsonAdapter(QJsonValue(document.object())), *result);
        return result;
    }();
    return *parsed;
}

// valijson names a place as "<root>", "[scripts]", "[result]", "[0]".
QString pointerOf(const std::vector<std::string> &context)
{
    QString pointer;
    for (const std::string &step : context) {
        if (step.size() < 2 || step.front() != '[' || step.back() != ']')
            continue;
        QString name = QString::fromStdString(step.substr(1, step.size() - 2));
        name.replace(QLatin1Char('~'), QLatin1String("~0"));
        name.replace(QLatin1Char('/'), QLatin1String("~1"));
        pointer += QLatin1Char('/') + name;
    }
    return pointer;
}

bool refuse(SiteRules::Refusal *refusal, const QString &file, const QString &pointer, const QString &reason)
{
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
        if (!deepest || error.context.size() > deepest->context.size())
            deepest = &error;
    }
    if (!deepest)
        return refuse(refusal, file, QString(), QStringLiteral("不符合规则格式"));
    return refuse(refusal, file, pointerOf(deepest->context),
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
        if (siteKey(site) == key)
            return site;
    }
    return Site::None;
}

QByteArray SiteRules::builtInBytes(Site site)
{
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
    QMutexLocker locker(&mutex);
    const auto it = parsed.constFind(Sites::code(site));
    if (it != parsed.constEnd())
        return it.value();
    Refusal refusal;
    std::optional<SiteRules> rules = parse(builtInBytes(site), site, QStringLiteral(":"), &refusal);
    if (!rules)
        qFatal("The built-in rules of %s do not pass their own checks: %s %s", qPrintable(siteKey(site)),
            qPrintable(refusal.pointer), qPrintable(refusal.reason));
    return parsed.insert(Sites::code(site), *rules).value();
}

std::optional<SiteRules> SiteRules::parse(
    const QByteArray &bytes, Site site, const QString &file, Refusal *refusal)
{
    if (bytes.size() > maxFileBytes) {
        refuse(refusal, file, QString(), QStringLiteral("文件超过 1 MiB"));
        return std::nullopt;
    }
    QJsonParseError parseError;
    const QJsonDocument document = QJsonDocument::fromJson(bytes, &parseError);
    if (parseError.error != QJsonParseError::NoError || !document.isObject()) {
        refuse(refusal, file, QString(),
            document.isNull()
                ? QStringLiteral("不是有效的 JSON（第 %1 字节：%2）").arg(parseError.offset).arg(parseError.errorString())
                : QStringLiteral("不是 JSON 对象"));
        return std::nullopt;
    }
    const QJsonObject object = document.object();
    // The format first: a newer one may look wrong to this schema in many
    // places, and that is not what the user needs to hear.
    const QJsonValue format = object.value(QStringLiteral("format"));
    if (format.isDouble() && format.toDouble() != knownFormat) {
        refuse(refusal, file, QStringLiteral("/format"),
            QStringLiteral("格式版本 %1 本程序不认识（认识 %2）").arg(format.toDouble()).arg(knownFormat));
        return std::nullopt;
    }
    if (!checkSchema(object, file, refusal))
        return std::nullopt;
    const QString key = object.value(QStringLiteral("site")).toString();
    if (key != siteKey(site)) {
        refuse(refusal, file, QStringLiteral("/site"),
            QStringLiteral("是 %1 的规则，不是 %2 的").arg(key, siteKey(site)));
        return std::nullopt;
    }
    const QJsonObject patterns = object.value(QStringLiteral("patterns")).toObject();
    for (auto it = patterns.constBegin(); it != patterns.constEnd(); ++it) {
        QString why;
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
    rules.m_json = object;
    return rules;
}

std::optional<SiteRules> SiteRules::load(const QString &path, Site site, Refusal *refusal)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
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

QString SiteRules::address(const QString &name) const
{
    return m_json.value(QStringLiteral("addresses")).toObject().value(name).toString();
}

QString SiteRules::script(const QString &name) const
{
    return m_json.value(QStringLiteral("scripts")).toObject().value(name).toString();
}

QString SiteRules::marker(const QString &name) const
{
    return m_json.value(QStringLiteral("markers")).toObject().value(name).toString();
}

QString SiteRules::pattern(const QString &name) const
{
    return m_json.value(QStringLiteral("patterns")).toObject().value(name).toString();
}

int SiteRules::timing(const QString &name) const
{
    return m_json.value(QStringLiteral("timings")).toObject().value(name).toInt();
}

QString SiteRules::probe() const
{
    return m_json.value(QStringLiteral("probe")).toString();
}
