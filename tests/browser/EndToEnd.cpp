#include "EndToEnd.h"

#include "app/QtTimer.h"
#include "app/Unit1.h"
#include "data/ResultTable.h"
#include "engine/CollectionRun.h"

#include <QDir>
#include <QFile>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>

const SiteStyle siteStyles[3] = {
    { "MockDefault", std::nullopt },
    { "NoSubFrameListsPaintedLate", MockStartPage { 0, false, true } },
    { "SandboxedSubFrameListsPaintedLate", MockStartPage { 2, true, true } },
};

void PrintTo(const SiteStyle &style, std::ostream *os)
{
    *os << style.name;
}

std::string siteStyleName(const ::testing::TestParamInfo<SiteStyle> &info)
{
    return info.param.name;
}

void EndToEndTest::SetUp()
{
    m_appData = std::make_unique<QTemporaryDir>();
    ASSERT_TRUE(m_appData->isValid());
    const QString folder = m_appData->filePath(QStringLiteral("VintorDitu"));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt"),
        folder + QStringLiteral("/cityarea.txt")));
    m_server = std::make_unique<MockHttpServer>();
    m_server->serveFile("/jquery.js", jqueryFilePath(), "application/javascript");
    setEnv("APPDATA", m_appData->path());
    // The browser profile of the windows and programs the test starts: a
    // fresh one per test, never the user's.
    setEnv("XDG_CACHE_HOME", m_appData->filePath(QStringLiteral("xdg-cache")));
}

void EndToEndTest::TearDown()
{
    m_form.reset();
    // Let the engine finish tearing the page down before the server goes.
    pumpEvents(100);
    m_server.reset();
    m_env.clear();
}

void EndToEndTest::setEnv(const char *name, const QString &value)
{
    m_env.push_back(std::make_unique<ScopedEnv>(name, value.toUtf8()));
}

TForm1 &EndToEndTest::createForm()
{
    m_form = std::make_unique<TForm1>();
    m_formReady = false;
    m_form->setReadyHandler([this] { m_formReady = true; });
    m_form->show();
    return *m_form;
}

void EndToEndTest::closeForm()
{
    m_form.reset();
    pumpEvents(100);
}

QString EndToEndTest::dataFolder() const
{
    return m_appData->filePath(QStringLiteral("VintorDitu"));
}

QString EndToEndTest::profileFolder() const
{
    return m_appData->filePath(QStringLiteral("xdg-cache/orvane"));
}

void EndToEndTest::startRun(QRadioButton *site, const QString &city, const QString &keyword, int tickMs)
{
    site->setChecked(true);
    control<QLineEdit>(*m_form, "cityEdit")->setText(city);
    control<QLineEdit>(*m_form, "keywordEdit")->setText(keyword);
    m_form->timer1().setInterval(tickMs);
    control<QPushButton>(*m_form, "caiji")->click();
}

bool EndToEndTest::waitForFormReady(int timeoutMs)
{
    return waitFor([this] { return m_formReady; }, timeoutMs);
}

bool EndToEndTest::waitForRunEnd(int timeoutMs)
{
    return waitFor([this] { return !control<QPushButton>(*m_form, "stopBtn")->isEnabled(); }, timeoutMs);
}

QStringList EndToEndTest::gridRows() const
{
    QStringList rows;
    const ResultTable &table = m_form->table();
    for (int r = 1; r < table.gridRowCount(); ++r) {
        const QStringList cells = table.rowTexts(r);
        if (cells.join(QString()).isEmpty())
            continue;
        rows.append(cells.join(QLatin1Char('|')));
    }
    return rows;
}
