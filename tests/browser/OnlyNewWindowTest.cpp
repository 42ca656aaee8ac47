#include "EndToEnd.h"
#include "SogouMockSite.h"
#include "app/MainWindow.h"

#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QRadioButton>
#include <memory>

// 只采新商家 in the window: the same city again brings only the shops that
// opened since, and counts the others as 已有 beside the duplicates.

namespace {

constexpr int TickMs = 300;
const QString Region = QStringLiteral("辽宁 朝阳");
const QString Keyword = QStringLiteral("餐饮");

class OnlyNewWindowTest : public EndToEndTest
{
protected:
    void SetUp() override
    {
        EndToEndTest::SetUp();
        m_site = std::make_unique<SogouMockSite>(server());
        setEnv("ORVANE_SITE_SOGOU", server().origin());
    }

    QStringList sweep()
    {
        startRun(control<QRadioButton>(window(), "sogouRadio"), Region, Keyword, TickMs);
        EXPECT_TRUE(waitForRunEnd());
        QStringList names;
        for (const QString &row : gridRows())
            names.append(row.section(QLatin1Char('|'), 1, 1));
        return names;
    }

    QString known() { return control<QLineEdit>(window(), "knownCountEdit")->text(); }

    std::unique_ptr<SogouMockSite> m_site;
};

TEST_F(OnlyNewWindowTest, TickedBoxBringsOnlyTheShopsOpenedSinceAndCountsTheOthers)
{
    createWindow();
    const QStringList firstWeek = sweep();
    ASSERT_FALSE(firstWeek.isEmpty());
    EXPECT_TRUE(known().isEmpty());

    m_site->gainShops(QStringLiteral("龙城区"),
        { { QStringLiteral("新开烤肉"), QStringLiteral("13904218881"), QStringLiteral("龙城区新路1号") } });
    control<QCheckBox>(window(), "onlyNewCheck")->setChecked(true);
    EXPECT_EQ(sweep(), QStringList { "新开烤肉" });
    const int knownCount = known().toInt();
    EXPECT_GE(knownCount, firstWeek.size()) << "every shop of the first week was seen again";

    // Nothing new: no row added, the shops of the first week counted again.
    // A start keeps a table of one row, which is then this run's own: its
    // shop comes again as a duplicate, not as 已有.
    EXPECT_EQ(sweep(), QStringList { "新开烤肉" });
    EXPECT_TRUE(control<QLineEdit>(window(), "rowCountEdit")->text().isEmpty());
    EXPECT_EQ(known().toInt(), knownCount);

    // Unticked, the whole city comes back.
    control<QCheckBox>(window(), "onlyNewCheck")->setChecked(false);
    EXPECT_EQ(sweep().size(), firstWeek.size() + 1);
    EXPECT_TRUE(known().isEmpty());
}

} // namespace
