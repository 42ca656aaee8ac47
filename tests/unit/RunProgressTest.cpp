/*
 * Tests RunProgress in two ways: the texts it builds for the status line and for each search's
 * progress line, and how it counts a search's rows and duplicates and estimates the time left
 * against a fake clock. The text cases are computed once, when the suite is instantiated, and each
 * one only compares the computed string with the expected one. The clock tests call runStarted,
 * then searchStarted and searchEnded in pairs, and query remainingMs between those calls.
 */
#include "engine/RunProgress.h"

#include "support/FakeClock.h"

#include <gtest/gtest.h>
#include <string>

namespace {

const SearchEntry WholeCity { QStringLiteral("河北 廊坊"), QStringLiteral("餐饮"), QString() };
// WholeCity has an empty district. The status text still drops the province and leaves no empty
// part for the missing district.
const SearchEntry District { QStringLiteral("河北 廊坊"), QStringLiteral("餐饮"), QStringLiteral("安次区") };

// The name is printed in place of the whole case and becomes the test's name through the generator
// below.
struct TextCase
{
    const char *name;
    QString text;
    QString expected;
};

void PrintTo(const TextCase &c, std::ostream *os)
{
    *os << c.name;
}

class ProgressTextTest : public ::testing::TestWithParam<TextCase>
{
};

TEST_P(ProgressTextTest, ReadsAsShown)
{
    EXPECT_EQ(GetParam().text, GetParam().expected);
}

// Rounding goes up to whole minutes. For example, 60001 ms gives 2 minutes, and 125000 ms (about
// 2.08 minutes) gives 3 minutes; the last case also prefixes the ended search's outcome with
// "上个：".
INSTANTIATE_TEST_SUITE_P(Texts, ProgressTextTest,
    ::testing::Values(TextCase { "StatusOfADistrict", RunProgress::statusText(3, 12, District, -1),
                          QStringLiteral("正在采集 3/12 廊坊 安次区 餐饮") },
        TextCase { "StatusOfTheWholeCityHasNoEmptyPart", RunProgress::statusText(1, 12, WholeCity, -1),
            QStringLiteral("正在采集 1/12 廊坊 餐饮") },
        TextCase { "StatusOfACityAsTypedWithoutProvince",
            RunProgress::statusText(1, 3, { QStringLiteral("廊坊"), QStringLiteral("餐饮"), QString() }, -1),
            QStringLiteral("正在采集 1/3 廊坊 餐饮") },
        TextCase { "StatusWithTimeLeft", RunProgress::statusText(3, 12, District, 8 * 60000),
            QStringLiteral("正在采集 3/12 廊坊 安次区 餐饮\n剩余约8分钟") },
        TextCase { "LessThanAMinute", RunProgress::remainingText(59999), QStringLiteral("剩余不到1分钟") },
        TextCase {
            "PartOfAMinuteCountsWhole", RunProgress::remainingText(60001), QStringLiteral("剩余约2分钟") },
        TextCase { "HoursAndMinutes", RunProgress::remainingText((2 * 60 + 5) * 60000),
            QStringLiteral("剩余约2小时5分钟") },
        TextCase { "WholeHours", RunProgress::remainingText(3 * 3600000), QStringLiteral("剩余约3小时") },
        TextCase { "LineOfADistrict", RunProgress::progressLine({ 3, 12, District, 14, 2, false }),
            QStringLiteral("[3/12] 河北 廊坊 安次区 餐饮: 14 rows, 2 duplicates, 完成") },
        TextCase { "LineOfTheWholeCity",
            RunProgress::progressLine({ 1, 12, WholeCity, 0, 0, false, SearchOutcome::NoResults }),
            QStringLiteral("[1/12] 河北 廊坊 餐饮: 0 rows, 0 duplicates, 无结果") },
        TextCase { "LineOfAPageNotRead",
            RunProgress::progressLine({ 2, 12, District, 0, 0, false, SearchOutcome::Unrecognized }),
            QStringLiteral("[2/12] 河北 廊坊 安次区 餐饮: 0 rows, 0 duplicates, 页面无法识别") },
        TextCase { "LineOfASearchCutShort",
            RunProgress::progressLine({ 5, 12, District, 3, 1, true, SearchOutcome::Stopped }),
            QStringLiteral("[5/12] 河北 廊坊 安次区 餐饮: 3 rows, 1 duplicates, 已停止") },
        TextCase { "StatusAfterASearchEnded",
            RunProgress::statusText(4, 12, District, 125000, SearchOutcome::VerificationFailed),
            QStringLiteral("正在采集 4/12 廊坊 安次区 餐饮\n上个：验证未通过，剩余约3分钟") }),
    [](const ::testing::TestParamInfo<TextCase> &info) { return std::string(info.param.name); });

class RunProgressTest : public ::testing::Test
{
protected:
    FakeClock clock;
    // Members initialize in declaration order, so clock already exists when progress is built on
    // it.
    RunProgress progress { clock };
};

TEST_F(RunProgressTest, EachSearchReportsItsOwnRowsAndDuplicates)
{
    progress.runStarted();
    progress.searchStarted(10, 4);
    // searchEnded takes the running totals, and the report is the difference from the totals given
    // to searchStarted: 15−10 = 5 rows and 6−4 = 2 duplicates.
    const SearchReport first = progress.searchEnded(15, 6, false);
    EXPECT_EQ(first.rows, 5);
    EXPECT_EQ(first.duplicates, 2);
    EXPECT_FALSE(progress.searchInProgress());
    progress.searchStarted(15, 6);
    // The rows stay at 15, so 0 new rows, while the duplicates give 9−6 = 3; the interrupted flag
    // is passed through into the report.
    const SearchReport second = progress.searchEnded(15, 9, true);
    EXPECT_EQ(second.rows, 0);
    EXPECT_EQ(second.duplicates, 3);
    EXPECT_TRUE(second.interrupted);
}

TEST_F(RunProgressTest, TimeLeftIsTheMeanOfEndedSearchesLessWhatTheCurrentOneHasUsed)
{
    progress.runStarted();
    progress.searchStarted(0, 0);
    clock.advanceMinutes(2);
    EXPECT_EQ(progress.remainingMs(5), -1) << "unknown before a search has ended";
    progress.searchEnded(0, 0, false);
    progress.searchStarted(0, 0);
    clock.advanceMinutes(4);
    progress.searchEnded(0, 0, false);
    progress.searchStarted(0, 0);
    // Mean 3 minutes; four searches left, the one in progress one minute old.
    clock.advanceMinutes(1);
    // Four searches at the mean of 3 minutes make 12 minutes, less the 1 minute the current search
    // has used: 11.
    EXPECT_EQ(progress.remainingMs(4), 11 * 60000);
    // A search that overruns the mean has used its whole share, no more.
    clock.advanceMinutes(10);
    // The current search is now 11 minutes old, past the mean, so its share counts as zero: 4×3−3
    // = 9.
    EXPECT_EQ(progress.remainingMs(4), 9 * 60000);
    EXPECT_EQ(progress.remainingMs(0), 0);
}

TEST_F(RunProgressTest, ASearchCutShortAndAnEarlierRunDoNotCountTowardsTheMean)
{
    progress.runStarted();
    progress.searchStarted(0, 0);
    clock.advanceMinutes(30);
    progress.searchEnded(0, 0, false);
    // Starting a run again discards the earlier run's 30-minute search from the mean.
    progress.runStarted();
    progress.searchStarted(0, 0);
    clock.advanceMinutes(1);
    progress.searchEnded(0, 0, true);
    // The interrupted search is not counted, so no search has ended for the mean and the time left
    // is still unknown.
    EXPECT_EQ(progress.remainingMs(3), -1);
    progress.searchStarted(0, 0);
    clock.advanceMinutes(2);
    progress.searchEnded(0, 0, false);
    // The mean is 2 minutes and no search is running, so 3×2 = 6 minutes with nothing taken off.
    EXPECT_EQ(progress.remainingMs(3), 6 * 60000);
}

} // namespace
