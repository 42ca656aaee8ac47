#include "engine/DriverCommon.h"

#include "data/MyFunction.h"
#include "engine/CollectionRun.h"
#include "engine/IBrowser.h"
#include "engine/IRunDisplay.h"
#include "engine/IRunInputs.h"
#include "engine/JsString.h"
#include "engine/RunController.h"

#include <utility>

const QString DriverCommon::aliasScript = QStringLiteral("if(!$j){var $j=$.noConflict();    $=aaa;}");

QString DriverCommon::searchRegion(RunController &ctl)
{
    return ctl.run().followBoxes ? ctl.inputs().cityText() : ctl.run().currentRegion;
}

QString DriverCommon::searchKeyword(RunController &ctl)
{
    return ctl.run().followBoxes ? ctl.inputs().keywordText() : ctl.run().currentKeyword;
}

QString DriverCommon::searchText(RunController &ctl)
{
    // The sites have always been sent the region, the district, the keyword
    // and a last blank, with every blank kept also around an empty part.
    const QChar blank(QLatin1Char(' '));
    return searchRegion(ctl) + blank + ctl.run().currentDistrict + blank + searchKeyword(ctl) + blank;
}

QString DriverCommon::rowRegion(RunController &ctl)
{
    return searchRegion(ctl);
}

QString DriverCommon::rowKeyword(RunController &ctl)
{
    // The keyword column has always ended in a blank.
    return searchKeyword(ctl) + QLatin1Char(' ');
}

QString DriverCommon::searchLiteral(RunController &ctl)
{
    return jsStringLiteral(searchText(ctl));
}

void DriverCommon::buildQueueOnce(RunController &ctl)
{
    if (ctl.run().queueBuilt)
        return;
    ctl.buildSearchQueue();
    ctl.run().queueBuilt = true;
}

void DriverCommon::countStall(RunController &ctl, bool progress, const std::function<bool(int)> &stalled,
    const QString &deadPrefix, const std::function<void()> &completedQuery)
{
    CollectionRun &run = ctl.run();
    // A resumed search reading its first pages again finds only duplicates
    // there; that is progress until the listings it had seen are all back.
    if (!progress && run.replayUntilDuplicates >= 0 && ctl.display().dupCountText() != run.lastDupCount
        && run.lastDupCount.toInt() < run.replayUntilDuplicates)
        progress = true;
    run.stallCount = progress ? 0 : run.stallCount + 1;
    if (stalled(run.stallCount)) {
        ctl.log(deadPrefix + QString::number(run.currentStep.load()));
        run.stallCount = 0;
        completedQuery();
    }
    run.lastStep = run.currentStep;
    run.lastResultCount = ctl.display().resultCountText();
    run.lastDupCount = ctl.display().dupCountText();
}

void DriverCommon::readPage(RunController &ctl, const QString &script)
{
    ctl.run().pageRows.clear();
    ctl.browser().executeJavaScript(script);
}

DriverCommon::TurnCheck DriverCommon::checkTurn(CollectionRun &run, const QStringList &page, int patience)
{
    if (page.isEmpty() || page != run.turnedFrom) {
        run.turnWaits = 0;
        return TurnCheck::NewPage;
    }
    if (++run.turnWaits < patience)
        return TurnCheck::StillTurning;
    run.turnWaits = 0;
    return TurnCheck::TurnAgain;
}

bool DriverCommon::turnAwaited(RunController &ctl)
{
    CollectionRun &run = ctl.run();
    // Each read is weighed once: a tick at step 4 without a read before it
    // (the last page, whose turn finds no next page) has nothing to wait for.
    const QStringList rows = std::exchange(run.pageRows, QStringList());
    if (rows.isEmpty())
        return false;
    if (checkTurn(run, rows, turnPatience) == TurnCheck::StillTurning) {
        run.currentStep = 3;
        return true;
    }
    run.turnedFrom = rows;
    return false;
}

void DriverCommon::completedQuery(RunController &ctl)
{
    CollectionRun &run = ctl.run();
    ctl.searchEnded();
    if (run.SearchQueue.isEmpty()) {
        run.currentStep = 999;
        ctl.stopBtnClick();
        return;
    }
    const SearchEntry next = run.SearchQueue.takeFirst();
    run.currentRegion = next.region;
    run.currentKeyword = next.keyword;
    run.currentDistrict = next.district;
    run.searchNumber += 1;
    ctl.log(QStringLiteral("changed to ") + run.currentDistrict + QLatin1Char(' ') + run.currentKeyword);
    run.currentStep = 1;
    run.replayUntilDuplicates = -1;
    run.turnedFrom.clear();
    run.turnWaits = 0;
    run.pageRows.clear();
    ctl.searchChanged();
}
