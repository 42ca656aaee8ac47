/*
 * Exercises RegionTable against the shipped region table and against small hand-made line lists,
 * where each line is a six-digit code, a separator and a name. The tests fix how loadLines reads
 * the GBK file from a data folder, how normalizeCityText turns free region text into a city query,
 * and how the lookups answer from the loaded lines. ShippedRegionTable copies the shipped file
 * into a temporary folder and loads it once per suite. Its derived parameterised fixtures share
 * those static lines. RegionFileTest writes its own bytes into a fresh folder for each test.
 */
#include "data/RegionTable.h"

#include "data/GbkText.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QHash>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

// Beijing's expected areas in table order, shared by the rows that reach Beijing through different
// texts.
const QStringList BeijingDistricts = {
    QStringLiteral("东城区"),
    QStringLiteral("西城区"),
    QStringLiteral("朝阳区"),
    QStringLiteral("丰台区"),
    QStringLiteral("石景山区"),
    QStringLiteral("海淀区"),
    QStringLiteral("门头沟区"),
    QStringLiteral("房山区"),
    QStringLiteral("通州区"),
    QStringLiteral("顺义区"),
    QStringLiteral("昌平区"),
    QStringLiteral("大兴区"),
    QStringLiteral("怀柔区"),
    QStringLiteral("平谷区"),
    QStringLiteral("密云区"),
    QStringLiteral("延庆区"),
};
// Chengdu's districts, counties and county-level cities, in the order their lines follow the city
// line.
const QStringList ChengduAreas = {
    QStringLiteral("锦江区"),
    QStringLiteral("青羊区"),
    QStringLiteral("金牛区"),
    QStringLiteral("武侯区"),
    QStringLiteral("成华区"),
    QStringLiteral("龙泉驿区"),
    QStringLiteral("青白江区"),
    QStringLiteral("新都区"),
    QStringLiteral("温江区"),
    QStringLiteral("双流区"),
    QStringLiteral("金堂县"),
    QStringLiteral("郫县"),
    QStringLiteral("大邑县"),
    QStringLiteral("蒲江县"),
    QStringLiteral("新津县"),
    QStringLiteral("都江堰市"),
    QStringLiteral("彭州市"),
    QStringLiteral("邛崃市"),
    QStringLiteral("崇州市"),
    QStringLiteral("简阳市"),
};

// The shipped table, copied into a data folder of its own.
class ShippedRegionTable : public ::testing::Test
{
protected:
    // Copies the file to the path filePath gives for the temporary folder, so loadLines reads it
    // exactly as it would a real data folder; the result serves every test of the suite.
    static void SetUpTestSuite()
    {
        s_dir = new QTemporaryDir;
        ASSERT_TRUE(s_dir->isValid());
        ASSERT_TRUE(QFile::copy(QStringLiteral(ORVANE_SOURCE_DIR "/resources/cityarea.txt"),
            RegionTable::filePath(s_dir->path())));
        s_lines = new QStringList;
        QString error;
        ASSERT_TRUE(RegionTable::loadLines(s_dir->path(), s_lines, &error)) << error.toStdString();
    }

    // Frees the lines, then the folder; QTemporaryDir removes its directory on destruction by
    // default.
    static void TearDownTestSuite()
    {
        delete s_lines;
        s_lines = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    // Static because the suite-level hooks are static; allocated in setup so they exist only for
    // the suite's run.
    static QTemporaryDir *s_dir;
    static QStringList *s_lines;
};
QTemporaryDir *ShippedRegionTable::s_dir = nullptr;
QStringList *ShippedRegionTable::s_lines = nullptr;

TEST_F(ShippedRegionTable, LoadsEveryLineWithoutLineEnds)
{
    // 3505 is the line count of the shipped file, so any change to that file must update this and
    // the other counts here.
    ASSERT_EQ(s_lines->size(), 3505);
    EXPECT_EQ(s_lines->first(), QStringLiteral("110000 北京市"));
    EXPECT_EQ(s_lines->last(), QStringLiteral("659006 铁门关市"));
    EXPECT_TRUE(s_lines->contains(QStringLiteral("510104 锦江区")));
    for (const QString &line : *s_lines)
        ASSERT_FALSE(line.contains(QLatin1Char('\r')) || line.contains(QLatin1Char('\n')))
            << line.toStdString();
}

TEST_F(ShippedRegionTable, LoadCountCountsOpens)
{
    // loadCount is a running total for the whole process, so the test measures the change from
    // before its own two loads.
    const int before = RegionTable::loadCount();
    QStringList lines;
    QString error;
    ASSERT_TRUE(RegionTable::loadLines(s_dir->path(), &lines, &error));
    ASSERT_TRUE(RegionTable::loadLines(s_dir->path(), &lines, &error));
    EXPECT_EQ(RegionTable::loadCount(), before + 2);
    EXPECT_EQ(lines.size(), 3505); // a second load replaces, it does not append
}

TEST_F(ShippedRegionTable, ShippedLinesAreTheFileTheDataFolderGets)
{
    // shippedLines must equal what loadLines reads from the copied file, so code using either sees
    // the same table.
    EXPECT_EQ(RegionTable::shippedLines(), *s_lines);
}

struct KnownCityCase
{
    const char *name;
    QString city;
    bool known;
};

// gtest calls this to describe a parameter; without it the struct would be printed as raw bytes.
void PrintTo(const KnownCityCase &c, std::ostream *os)
{
    *os << c.name;
}

// Reuses the suite's loaded lines and adds one city case per parameter.
class KnownCityTest : public ShippedRegionTable, public ::testing::WithParamInterface<KnownCityCase>
{
};

TEST_P(KnownCityTest, CityIsKnownWhenTheDistrictLookupFindsIt)
{
    EXPECT_EQ(RegionTable::knowsCity(GetParam().city, *s_lines), GetParam().known);
}

// knowsCity accepts a short or full city name and a municipality, but rejects a province, a
// district, and 朝阳镇, which is not a name in the table even though 朝阳 is.
INSTANTIATE_TEST_SUITE_P(Cities, KnownCityTest,
    ::testing::Values(KnownCityCase { "CityWithDistricts", QStringLiteral("朝阳"), true },
        KnownCityCase { "CityWithoutDistricts", QStringLiteral("东莞"), true },
        KnownCityCase { "FullCityName", QStringLiteral("东莞市"), true },
        KnownCityCase { "Municipality", QStringLiteral("北京"), true },
        KnownCityCase { "ProvinceIsNoCity", QStringLiteral("辽宁"), false },
        KnownCityCase { "DistrictIsNoCity", QStringLiteral("双塔区"), false },
        KnownCityCase { "Unknown", QStringLiteral("朝阳镇"), false },
        KnownCityCase { "Empty", QString(), false }),
    [](const ::testing::TestParamInfo<KnownCityCase> &info) { return std::string(info.param.name); });

struct AreasCase
{
    const char *name;
    QString regionText;
    QString cityCode;
    QStringList areas;
};

void PrintTo(const AreasCase &c, std::ostream *os)
{
    *os << c.name;
}

class AreasTest : public ShippedRegionTable, public ::testing::WithParamInterface<AreasCase>
{
};

// As a run start does it: normalise, and look only for a non-empty city.
TEST_P(AreasTest, RegionTextGivesCityAndItsCountyLevelAreas)
{
    const AreasCase &c = GetParam();
    // Per the normalize rows, 四川成都 becomes 成都 and 广东深圳市 becomes 深圳市. 黑龙江哈尔滨 becomes empty, and 中国
    // 四川 成都 keeps 四川 成都, which then finds no city. Both of those rows therefore expect no code and
    // no areas.
    const QString city = RegionTable::normalizeCityText(c.regionText);
    const QStringList areas = city.isEmpty()
        ? QStringList()
        : RegionTable::areaNames(RegionTable::countyAreasOfCity(city, *s_lines));
    EXPECT_EQ(areas, c.areas) << "city " << city.toStdString();
    // cityCode is checked even when city is empty, so rows with no usable city expect an empty
    // code. 辽宁 朝阳 reaches code 211300 rather than Beijing's 朝阳区 because a district line is not a
    // city line.
    EXPECT_EQ(RegionTable::cityCode(city, *s_lines), c.cityCode) << "city " << city.toStdString();
}

// clang-format off
const AreasCase areasCases[] = {
    { "Beijing", QStringLiteral("北京"), QStringLiteral("110000"), BeijingDistricts },
    { "BeijingCity", QStringLiteral("北京市"), QStringLiteral("110000"), BeijingDistricts },
    { "SichuanSpaceBeijing", QStringLiteral("四川 北京"), QStringLiteral("110000"), BeijingDistricts },
    { "SichuanSpaceChengdu", QStringLiteral("四川 成都"), QStringLiteral("510100"), ChengduAreas },
    { "SichuanTwoSpacesChengdu", QStringLiteral("  四川  成都 "), QStringLiteral("510100"), ChengduAreas },
    { "SichuanChengduWithoutSpace", QStringLiteral("四川成都"), QStringLiteral("510100"), ChengduAreas },
    { "Shanghai", QStringLiteral("上海"), QStringLiteral("310000"),
      { QStringLiteral("黄浦区"), QStringLiteral("徐汇区"), QStringLiteral("长宁区"), QStringLiteral("静安区"),
        QStringLiteral("普陀区"), QStringLiteral("虹口区"), QStringLiteral("杨浦区"), QStringLiteral("闵行区"),
        QStringLiteral("宝山区"), QStringLiteral("嘉定区"), QStringLiteral("浦东新区"), QStringLiteral("金山区"),
        QStringLiteral("松江区"), QStringLiteral("青浦区"), QStringLiteral("奉贤区"), QStringLiteral("崇明区") } },
    // The districts under "500100 市辖区", then the counties under "500200 县".
    { "ChongqingWithItsCounties", QStringLiteral("重庆"), QStringLiteral("500000"),
      { QStringLiteral("万州区"), QStringLiteral("涪陵区"), QStringLiteral("渝中区"), QStringLiteral("大渡口区"),
        QStringLiteral("江北区"), QStringLiteral("沙坪坝区"), QStringLiteral("九龙坡区"), QStringLiteral("南岸区"),
        QStringLiteral("北碚区"), QStringLiteral("綦江区"), QStringLiteral("大足区"), QStringLiteral("渝北区"),
        QStringLiteral("巴南区"), QStringLiteral("黔江区"), QStringLiteral("长寿区"), QStringLiteral("江津区"),
        QStringLiteral("合川区"), QStringLiteral("永川区"), QStringLiteral("南川区"), QStringLiteral("璧山区"),
        QStringLiteral("铜梁区"), QStringLiteral("潼南区"), QStringLiteral("荣昌区"), QStringLiteral("开州区"),
        QStringLiteral("梁平县"), QStringLiteral("城口县"), QStringLiteral("丰都县"), QStringLiteral("垫江县"),
        QStringLiteral("武隆县"), QStringLiteral("忠县"), QStringLiteral("云阳县"), QStringLiteral("奉节县"),
        QStringLiteral("巫山县"), QStringLiteral("巫溪县"), QStringLiteral("石柱土家族自治县"),
        QStringLiteral("秀山土家族苗族自治县"), QStringLiteral("酉阳土家族苗族自治县"),
        QStringLiteral("彭水苗族土家族自治县") } },
    { "GuangdongShenzhenCityFiveChars", QStringLiteral("广东深圳市"), QStringLiteral("440300"),
      { QStringLiteral("罗湖区"), QStringLiteral("福田区"), QStringLiteral("南山区"), QStringLiteral("宝安区"),
        QStringLiteral("龙岗区"), QStringLiteral("盐田区") } },
    { "HainanFindsTibetanPrefectureFirst", QStringLiteral("海南"), QStringLiteral("632500"),
      { QStringLiteral("共和县"), QStringLiteral("同德县"), QStringLiteral("贵德县"), QStringLiteral("兴海县"),
        QStringLiteral("贵南县") } },
    { "ChaoyangFindsLiaoningCity", QStringLiteral("辽宁 朝阳"), QStringLiteral("211300"),
      { QStringLiteral("双塔区"), QStringLiteral("龙城区"), QStringLiteral("朝阳县"), QStringLiteral("建平县"),
        QStringLiteral("喀喇沁左翼蒙古族自治县"), QStringLiteral("北票市"), QStringLiteral("凌源市") } },
    // Towns stand directly under these cities: no county-level areas.
    { "Dongguan", QStringLiteral("广东 东莞"), QStringLiteral("441900"), {} },
    { "Zhongshan", QStringLiteral("广东 中山"), QStringLiteral("442000"), {} },
    { "Danzhou", QStringLiteral("海南 儋州"), QStringLiteral("460400"), {} },
    { "JiayuguanOnlyGroupingRow", QStringLiteral("甘肃 嘉峪关"), QStringLiteral("620200"), {} },
    // A county-level line holding "00" names the city: it is an area itself.
    { "CountyLevelCityOfTheProvince", QStringLiteral("湖北 仙桃"), QStringLiteral("429004"), {} },
    { "DistrictLineHoldingDoubleZero", QStringLiteral("河南 魏都"), QStringLiteral("411002"), {} },
    { "ShennongjiaHasNoCityLine", QStringLiteral("神农架"), QString(), {} },
    { "ProvinceAlone", QStringLiteral("四川"), QString(), {} },
    { "SixCharactersWithoutSpace", QStringLiteral("黑龙江哈尔滨"), QString(), {} },
    { "FullWidthSpace", QStringLiteral("四川\u3000成都"), QString(), {} },
    { "ThreeWords", QStringLiteral("中国 四川 成都"), QString(), {} },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Regions, AreasTest, ::testing::ValuesIn(areasCases),
    [](const ::testing::TestParamInfo<AreasCase> &info) { return info.param.name; });

// Checks codes as well as names, and that areas come back in the order of their table lines.
TEST_F(ShippedRegionTable, LangfangHasItsTenCountyLevelAreasWithCodesInTableOrder)
{
    const QList<CountyArea> expected = {
        { QStringLiteral("131002"), QStringLiteral("安次区") },
        { QStringLiteral("131003"), QStringLiteral("广阳区") },
        { QStringLiteral("131022"), QStringLiteral("固安县") },
        { QStringLiteral("131023"), QStringLiteral("永清县") },
        { QStringLiteral("131024"), QStringLiteral("香河县") },
        { QStringLiteral("131025"), QStringLiteral("大城县") },
        { QStringLiteral("131026"), QStringLiteral("文安县") },
        { QStringLiteral("131028"), QStringLiteral("大厂回族自治县") },
        { QStringLiteral("131081"), QStringLiteral("霸州市") },
        { QStringLiteral("131082"), QStringLiteral("三河市") },
    };
    const QList<CountyArea> areas = RegionTable::countyAreasOfCity(QStringLiteral("廊坊"), *s_lines);
    ASSERT_EQ(areas.size(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        EXPECT_EQ(areas.at(i).code, expected.at(i).code) << i;
        EXPECT_EQ(areas.at(i).name, expected.at(i).name) << i;
    }
}

// Every county-level line of the table is reached: as an area of exactly one
// city looked up by its own line's full name, or, for the cities a province
// governs directly (the lines after "…直辖县级行政区划"), as a city of its own.
TEST_F(ShippedRegionTable, EveryCountyLevelLineIsAnAreaOfOneCity)
{
    // Municipalities are seeded by hand because their city-level lines are the grouping rows 市辖区
    // and 县, which the scan below never adds as cities.
    QStringList cities
        = { QStringLiteral("北京"), QStringLiteral("天津"), QStringLiteral("上海"), QStringLiteral("重庆") };
    QStringList countyLevel;
    QString groupedUnder;
    for (const QString &line : *s_lines) {
        // Each line is read as six code characters, one separator character, then the name.
        const QString code = line.left(6);
        const QString name = line.mid(7);
        // Province lines end in 0000 and count as neither city nor area.
        if (code.endsWith(QLatin1String("0000")))
            continue;
        // A code ending in 00 opens a city-level block; its name is kept so later county-level
        // lines know which block they fall under.
        if (code.endsWith(QLatin1String("00"))) {
            groupedUnder = name;
            const bool grouping = name == QStringLiteral("市辖区") || name == QStringLiteral("县")
                || name.endsWith(QStringLiteral("直辖县级行政区划"));
            // Any city-level name that is not a grouping row must resolve back to its own code,
            // which also exercises cityCode over the whole table.
            if (!grouping) {
                EXPECT_EQ(RegionTable::cityCode(name, *s_lines), code) << name.toStdString();
                cities.append(name);
            }
        } else if (name != QStringLiteral("市辖区")) {
            countyLevel.append(code);
            // Under a province's directly governed block, a line holding 00 anywhere is looked up
            // as a city of its own. For example, 429004 holds 00 and is added, while 429021 does
            // not and stays unreached.
            if (groupedUnder.endsWith(QStringLiteral("直辖县级行政区划"))
                && line.contains(QLatin1String("00")))
                cities.append(name);
        }
    }
    // 2848 is the number of county-level lines in the shipped file left after the skips above.
    ASSERT_EQ(countyLevel.size(), 2848);

    // Maps each area code to the city that returned it. A city with no areas is recorded under its
    // own code, so a county-level line that is itself a city counts as reached.
    QHash<QString, QString> cityOfArea;
    for (const QString &city : std::as_const(cities)) {
        const QString cityCode = RegionTable::cityCode(city, *s_lines);
        const QList<CountyArea> areas = RegionTable::countyAreasOfCity(city, *s_lines);
        if (areas.isEmpty())
            cityOfArea.insert(cityCode, city); // a city governed directly, or one with towns only
        for (const CountyArea &area : areas) {
            // An area returned for two different cities fails here, and the message names both.
            EXPECT_FALSE(cityOfArea.contains(area.code))
                << area.code.toStdString() << " in " << city.toStdString() << " and "
                << cityOfArea.value(area.code).toStdString();
            cityOfArea.insert(area.code, city);
        }
    }
    QStringList unreached;
    for (const QString &code : std::as_const(countyLevel)) {
        if (!cityOfArea.contains(code))
            unreached.append(code);
    }
    // 神农架林区 and the counties 海南 governs directly: their lines hold no
    // "00", so no lookup finds them, as before.
    EXPECT_EQ(unreached,
        QStringList({ QStringLiteral("429021"), QStringLiteral("469021"), QStringLiteral("469022"),
            QStringLiteral("469023"), QStringLiteral("469024"), QStringLiteral("469025"),
            QStringLiteral("469026"), QStringLiteral("469027"), QStringLiteral("469028"),
            QStringLiteral("469029"), QStringLiteral("469030") }));
}

struct NormalizeCase
{
    const char *name;
    QString text;
    QString city;
};

void PrintTo(const NormalizeCase &c, std::ostream *os)
{
    *os << c.name;
}

class NormalizeTest : public ::testing::TestWithParam<NormalizeCase>
{
};

TEST_P(NormalizeTest, RegionTextToCity)
{
    EXPECT_EQ(RegionTable::normalizeCityText(GetParam().text), GetParam().city);
}

// clang-format off
const NormalizeCase normalizeCases[] = {
    { "ProvinceSpaceCity", QStringLiteral("四川 成都"), QStringLiteral("成都") },
    { "HintWithTwoSpaces", QStringLiteral("四川  成都"), QStringLiteral("成都") },
    { "FourCharacters", QStringLiteral("四川成都"), QStringLiteral("成都") },
    { "FiveCharacters", QStringLiteral("广东深圳市"), QStringLiteral("深圳市") },
    { "TwoCharacters", QStringLiteral("成都"), QStringLiteral("成都") },
    { "ThreeCharacters", QStringLiteral("神农架"), QStringLiteral("神农架") },
    { "OneCharacter", QStringLiteral("蓉"), QString() },
    { "SixCharacters", QStringLiteral("黑龙江哈尔滨"), QString() },
    { "Empty", QString(), QString() },
    { "OuterBlanksTrimmed", QStringLiteral("\t 成都 \n"), QStringLiteral("成都") },
    { "FullWidthSpaceStays", QStringLiteral("四川\u3000成都"), QStringLiteral("\u3000成都") },
    { "ThreeWordsKeepLastTwo", QStringLiteral("中国 四川 成都"), QStringLiteral("四川 成都") },
    { "SpaceOnlyAfterTrimmingCounts", QStringLiteral("四川成都 "), QStringLiteral("成都") },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Texts, NormalizeTest, ::testing::ValuesIn(normalizeCases),
    [](const ::testing::TestParamInfo<NormalizeCase> &info) { return info.param.name; });

struct CodesCase
{
    const char *name;
    QString cityCode;
    QString districtCode;
    QString province;
    QString city;
    QString district;
};

void PrintTo(const CodesCase &c, std::ostream *os)
{
    *os << c.name;
}

class CodesTest : public ShippedRegionTable, public ::testing::WithParamInterface<CodesCase>
{
};

TEST_P(CodesTest, CodesToNames)
{
    const CodesCase &c = GetParam();
    // Each code is resolved on its own. An empty city code leaves province and city empty while
    // the district is still found. For a municipality the city name is the grouping row 市辖区, and
    // unknown codes give all three empty.
    const RegionNames names = RegionTable::regionNamesForCodes(c.cityCode, c.districtCode, *s_lines);
    EXPECT_EQ(names.province, c.province);
    EXPECT_EQ(names.city, c.city);
    EXPECT_EQ(names.district, c.district);
}

// clang-format off
const CodesCase codesCases[] = {
    { "Chengdu", QStringLiteral("510100"), QStringLiteral("510104"), QStringLiteral("四川省"),
      QStringLiteral("成都市"), QStringLiteral("锦江区") },
    { "MunicipalityGroupingRow", QStringLiteral("110100"), QStringLiteral("110105"), QStringLiteral("北京市"),
      QStringLiteral("市辖区"), QStringLiteral("朝阳区") },
    { "EmptyCityCode", QString(), QStringLiteral("510104"), QString(), QString(), QStringLiteral("锦江区") },
    { "EmptyDistrictCode", QStringLiteral("510100"), QString(), QStringLiteral("四川省"),
      QStringLiteral("成都市"), QString() },
    { "UnknownCodes", QStringLiteral("990100"), QStringLiteral("990101"), QString(), QString(), QString() },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Codes, CodesTest, ::testing::ValuesIn(codesCases),
    [](const ::testing::TestParamInfo<CodesCase> &info) { return info.param.name; });

// Small hand-made tables for the rules the shipped one never reaches.
TEST(RegionTableRules, NamesAreTakenWholeWhateverTheyEndIn)
{
    // A line's role comes from its code, not its name: 429001 省直辖县级行政区划 is an ordinary area here.
    // Names are trimmed but kept whole with inner spaces, and the separator may be several spaces
    // or a tab.
    const QStringList lines = { QStringLiteral("429000 某市"), QStringLiteral("429001 省直辖县级行政区划"),
        QStringLiteral("429002  区区县 "), QStringLiteral("429003\t某 旗") };
    EXPECT_EQ(RegionTable::areaNames(RegionTable::countyAreasOfCity(QStringLiteral("某市"), lines)),
        QStringList(
            { QStringLiteral("省直辖县级行政区划"), QStringLiteral("区区县"), QStringLiteral("某 旗") }));
}

TEST(RegionTableRules, AreasEndAtFirstLineWithoutTheCityPrefixAndSkipGroupingRows)
{
    // Areas are the lines after the city line that share its four-digit prefix, with 市辖区 skipped.
    // The scan stops at the first line that does not share it, here the malformed one. So 都江堰市 and
    // the later 青羊区 are left out.
    const QStringList lines = { QStringLiteral("510100 成都市"), QStringLiteral("510101 市辖区"),
        QStringLiteral("510104 锦江区"), QStringLiteral("510121 金堂县"), QStringLiteral("not a line"),
        QStringLiteral("510181 都江堰市"), QStringLiteral("510300 自贡市"), QStringLiteral("510105 青羊区") };
    EXPECT_EQ(RegionTable::countyAreasOfCity(QStringLiteral("成都"), lines),
        QList<CountyArea>({ { QStringLiteral("510104"), QStringLiteral("锦江区") },
            { QStringLiteral("510121"), QStringLiteral("金堂县") } }));
}

TEST(RegionTableRules, MunicipalityTakesEveryCountyLevelLineOfItsProvince)
{
    // A municipality gathers every line with its two-digit province prefix, even past another
    // province's line, as 丰都县 after 成都市 shows. The grouping rows 市辖区 and 县 are still left out, and
    // the full name 重庆市 finds it.
    const QStringList lines = { QStringLiteral("500000 重庆市"), QStringLiteral("500100 市辖区"),
        QStringLiteral("500101 万州区"), QStringLiteral("500200 县"), QStringLiteral("500229 城口县"),
        QStringLiteral("510100 成都市"), QStringLiteral("500230 丰都县") };
    EXPECT_EQ(RegionTable::areaNames(RegionTable::countyAreasOfCity(QStringLiteral("重庆市"), lines)),
        QStringList({ QStringLiteral("万州区"), QStringLiteral("城口县"), QStringLiteral("丰都县") }));
}

TEST(RegionTableRules, EmptyCityFindsNothing)
{
    const QStringList lines = { QStringLiteral("510100 成都市"), QStringLiteral("510104 锦江区") };
    // An empty name must not match lines through an empty prefix.
    EXPECT_TRUE(RegionTable::countyAreasOfCity(QString(), lines).isEmpty());
    EXPECT_TRUE(RegionTable::cityCode(QString(), lines).isEmpty());
}

class RegionFileTest : public ::testing::Test
{
protected:
    // Writes raw bytes so each test controls encoding and line ends exactly. A failed ASSERT here
    // ends only this helper, not the calling test.
    void write(const QByteArray &bytes)
    {
        QFile file(RegionTable::filePath(dir.path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    // A fresh empty folder for each test, removed when the fixture is destroyed.
    QTemporaryDir dir;
};

TEST_F(RegionFileTest, MissingFileFailsWithMessageNamingIt)
{
    const int before = RegionTable::loadCount();
    QStringList lines = { QStringLiteral("untouched") };
    QString error;
    // A failed load must leave the caller's list as it was and must not count as a load.
    EXPECT_FALSE(RegionTable::loadLines(dir.path(), &lines, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cityarea.txt"))) << error.toStdString();
    EXPECT_EQ(lines, QStringList({ QStringLiteral("untouched") }));
    EXPECT_EQ(RegionTable::loadCount(), before);
}

TEST_F(RegionFileTest, GbkDecodedAndEveryLineKept)
{
    // CRLF and LF endings are both stripped, and a blank line is kept as an empty entry, so line
    // positions are preserved.
    write(unicodeToGbk(QStringLiteral("110000 北京市\r\n\r\n510104 锦江区\n510105 青羊区\r\n")));
    QStringList lines;
    QString error;
    ASSERT_TRUE(RegionTable::loadLines(dir.path(), &lines, &error)) << error.toStdString();
    EXPECT_EQ(lines,
        QStringList({ QStringLiteral("110000 北京市"), QString(), QStringLiteral("510104 锦江区"),
            QStringLiteral("510105 青羊区") }));
}

TEST_F(RegionFileTest, LastLineWithoutLineEndIsKept)
{
    // A final line with no line end is still returned in full.
    write(unicodeToGbk(QStringLiteral("110000 北京市\r\n659006 铁门关市")));
    QStringList lines;
    QString error;
    ASSERT_TRUE(RegionTable::loadLines(dir.path(), &lines, &error));
    EXPECT_EQ(lines, QStringList({ QStringLiteral("110000 北京市"), QStringLiteral("659006 铁门关市") }));
}

TEST(RegionTablePath, FileInDataFolder)
{
    // The file name is fixed and joined to the given folder with a slash.
    EXPECT_EQ(RegionTable::filePath(QStringLiteral("/home/u/VintorDitu")),
        QStringLiteral("/home/u/VintorDitu/cityarea.txt"));
}

} // namespace
