#include "BrowserTestSupport.h"
#include "app/ExportDialogs.h"
#include "app/MainWindow.h"
#include "app/QtTranslations.h"
#include "data/SqliteSessionStore.h"
#include "engine/AppSettings.h"
#include "engine/Site.h"
#include "support/QtPrinters.h"

#include <QAbstractButton>
#include <QApplication>
#include <QDateTime>
#include <QDir>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTimer>
#include <QTranslator>
#include <gtest/gtest.h>
#include <memory>
#include <optional>

namespace {

// Nothing listens there: whatever the window asks of a site or of the version
// check is refused at once, and no test depends on the network.
const QString nowhere = QStringLiteral("http://127.0.0.1:9");

struct LanguageRow
{
    const char *name;
    bool qtTranslations; // Debian's qt6-translations-l10n loaded as at start-up
    const char *lookIn; // the file dialog's label over the folder list
};

void PrintTo(const LanguageRow &row, std::ostream *os)
{
    *os << row.name;
}

std::string languageRowName(const ::testing::TestParamInfo<LanguageRow> &info)
{
    return info.param.name;
}

// Qt's dialogs with and without Qt's own Chinese translation, which the
// program loads at start-up when the system has it. The translation is taken
// away again afterwards, so that no other test sees it.
class ChineseDialogsTest : public ::testing::TestWithParam<LanguageRow>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_root.isValid());
        if (GetParam().qtTranslations) {
            m_translator = QtTranslations::install(*qApp);
            ASSERT_NE(m_translator, nullptr)
                << "qtbase_zh_CN not found in " << QtTranslations::defaultFolder().toStdString()
                << " (Debian package qt6-translations-l10n)";
        }
    }

    void TearDown() override
    {
        if (m_translator) {
            QCoreApplication::removeTranslator(m_translator);
            delete m_translator;
        }
    }

    QString rootPath() const { return m_root.path(); }
    QString dataFolder() const { return m_root.filePath(QStringLiteral("VintorDitu")); }

    AppSettings settings() const
    {
        AppSettings settings;
        settings.sites = SiteTable::defaults();
        settings.sites.sogou = nowhere;
        settings.sites.versionText = nowhere + QStringLiteral("/version.txt");
        settings.dataFolder = dataFolder();
        settings.profileFolder = m_root.filePath(QStringLiteral("profile"));
        return settings;
    }

    // A Sogou run the last session left in the middle, with one search to go.
    void leaveUnfinishedRun()
    {
        ASSERT_TRUE(QDir().mkpath(dataFolder()));
        SqliteSessionStore store;
        ASSERT_TRUE(store.open(dataFolder()));
        SessionRun run;
        run.site = Sites::code(Site::Sogou);
        run.region = QStringLiteral("辽宁 朝阳");
        run.keyword = QStringLiteral("餐饮");
        run.startedAtMs = QDateTime::currentMSecsSinceEpoch();
        run.queue = { { QStringLiteral("双塔区"), QString(), QString() } };
        store.beginRun(run, {});
        store.sync();
    }

    bool runIsStillUnfinished()
    {
        SqliteSessionStore store;
        return store.open(dataFolder()) && store.unfinishedRun().has_value();
    }

private:
    QTemporaryDir m_root;
    QTranslator *m_translator = nullptr;
};

TEST_P(ChineseDialogsTest, ResumeQuestionAnswersWithShiAndFou)
{
    leaveUnfinishedRun();
    if (HasFatalFailure())
        return;

    struct Seen
    {
        QStringList buttons;
        QString defaultButton;
    };
    std::optional<Seen> seen;
    QTimer answerer;
    answerer.setInterval(50);
    QObject::connect(&answerer, &QTimer::timeout, [&] {
        auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget());
        if (!box || seen)
            return;
        seen = Seen {};
        QAbstractButton *no = nullptr;
        for (QAbstractButton *button : box->buttons()) {
            seen->buttons.append(button->text());
            if (button->text() == QStringLiteral("否"))
                no = button;
        }
        if (box->defaultButton())
            seen->defaultButton = box->defaultButton()->text();
        // Answered as the user reads it: by the button that says no.
        if (no)
            no->click();
        else
            box->reject();
    });
    answerer.start();
    {
        MainWindow window(settings());
        window.show();
        waitFor([&] { return seen.has_value(); }, 30000);
        answerer.stop();
        ASSERT_TRUE(seen.has_value()) << "no question was asked";
        // Exactly these, without the mnemonic Qt's translation adds.
        EXPECT_EQ(seen->buttons.size(), 2);
        EXPECT_TRUE(seen->buttons.contains(QStringLiteral("是"))) << ::testing::PrintToString(seen->buttons);
        EXPECT_TRUE(seen->buttons.contains(QStringLiteral("否"))) << ::testing::PrintToString(seen->buttons);
        EXPECT_EQ(seen->defaultButton, QStringLiteral("是"));
    }
    pumpEvents(100);
    // "否" is the no: the run was ended, not taken up again.
    EXPECT_FALSE(runIsStillUnfinished());
}

TEST_P(ChineseDialogsTest, ExportFileDialogSpeaksTheLanguageLoaded)
{
    QWidget parent;
    ExportDialogs dialogs(&parent);
    std::optional<QString> lookIn;
    QTimer closer;
    closer.setInterval(50);
    QObject::connect(&closer, &QTimer::timeout, [&] {
        auto *dialog = qobject_cast<QFileDialog *>(QApplication::activeModalWidget());
        if (!dialog)
            return;
        if (const auto *label = dialog->findChild<QLabel *>(QStringLiteral("lookInLabel")))
            lookIn = label->text();
        dialog->reject();
    });
    closer.start();
    const QString chosen = dialogs.saveFileName(QStringLiteral("导出到CSV"),
        QDir(rootPath()).filePath(QStringLiteral("a.csv")), QStringLiteral("CSV (*.csv)"),
        QStringLiteral("csv"));
    closer.stop();
    EXPECT_TRUE(chosen.isEmpty());
    ASSERT_TRUE(lookIn.has_value()) << "the dialog showed no folder list label";
    EXPECT_EQ(*lookIn, QString::fromUtf8(GetParam().lookIn));
}

INSTANTIATE_TEST_SUITE_P(Languages, ChineseDialogsTest,
    ::testing::Values(LanguageRow { "WithQtTranslations", true, "查找范围：" },
        LanguageRow { "WithoutQtTranslations", false, "Look in:" }),
    languageRowName);

// A system without qt6-translations-l10n: nothing is installed, Qt keeps its
// English, and start-up goes on.
TEST(QtTranslationsTest, MissingTranslationChangesNothing)
{
    QTemporaryDir empty;
    ASSERT_TRUE(empty.isValid());
    EXPECT_EQ(QtTranslations::install(*qApp, empty.path()), nullptr);
    EXPECT_EQ(QCoreApplication::translate("QFileDialog", "Look in:"), QStringLiteral("Look in:"));
}

} // namespace
