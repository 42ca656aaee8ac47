#include "data/RegionTable.h"

#include "data/GbkText.h"
#include "support/QtPrinters.h"

#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>

namespace {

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
const QStringList ChengduDistricts = {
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
};

// The shipped table, copied into a data folder of its own.
class ShippedRegionTable : public ::testing::Test
{
protected:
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

    static void TearDownTestSuite()
    {
        delete s_lines;
        s_lines = nullptr;
        delete s_dir;
        s_dir = nullptr;
    }

    static QTemporaryDir *s_dir;
    static QStringList *s_lines;
};
QTemporaryDir *ShippedRegionTable::s_dir = nullptr;
QStringList *ShippedRegionTable::s_lines = nullptr;

TEST_F(ShippedRegionTable, LoadsEveryLineWithoutLineEnds)
{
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
    EXPECT_EQ(RegionTable::shippedLines(), *s_lines);
}

struct KnownCityCase
{
    const char *name;
    QString city;
    bool known;
};

void PrintTo(const KnownCityCase &c, std::ostream *os)
{
    *os << c.name;
}

class KnownCityTest : public ShippedRegionTable, public ::testing::WithParamInterface<KnownCityCase>
{
};

TEST_P(KnownCityTest, CityIsKnownWhenTheDistrictLookupFindsIt)
{
    EXPECT_EQ(RegionTable::knowsCity(GetParam().city, *s_lines), GetParam().known);
}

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

struct DistrictCase
{
    const char *name;
    QString regionText;
    QStringList districts;
};

void PrintTo(const DistrictCase &c, std::ostream *os)
{
    *os << c.name;
}

class DistrictsTest : public ShippedRegionTable, public ::testing::WithParamInterface<DistrictCase>
{
};

// As a run start does it: normalise, and look only for a non-empty city.
TEST_P(DistrictsTest, RegionTextGivesDistricts)
{
    const DistrictCase &c = GetParam();
    const QString city = RegionTable::normalizeCityText(c.regionText);
    const QStringList districts
        = city.isEmpty() ? QStringList() : RegionTable::districtsOfCity(city, *s_lines);
    EXPECT_EQ(districts, c.districts) << "city " << city.toStdString();
}

// clang-format off
const DistrictCase districtCases[] = {
    { "Beijing", QStringLiteral("北京"), BeijingDistricts },
    { "BeijingCity", QStringLiteral("北京市"), BeijingDistricts },
    { "SichuanSpaceBeijing", QStringLiteral("四川 北京"), BeijingDistricts },
    { "SichuanSpaceChengdu", QStringLiteral("四川 成都"), ChengduDistricts },
    { "SichuanTwoSpacesChengdu", QStringLiteral("  四川  成都 "), ChengduDistricts },
    { "SichuanChengduWithoutSpace", QStringLiteral("四川成都"), ChengduDistricts },
    { "Shanghai", QStringLiteral("上海"),
      { QStringLiteral("黄浦区"), QStringLiteral("徐汇区"), QStringLiteral("长宁区"), QStringLiteral("静安区"),
        QStringLiteral("普陀区"), QStringLiteral("虹口区"), QStringLiteral("杨浦区"), QStringLiteral("闵行区"),
        QStringLiteral("宝山区"), QStringLiteral("嘉定区"), QStringLiteral("浦东新区"), QStringLiteral("金山区"),
        QStringLiteral("松江区"), QStringLiteral("青浦区"), QStringLiteral("奉贤区"), QStringLiteral("崇明区") } },
    { "GuangdongShenzhenCityFiveChars", QStringLiteral("广东深圳市"),
      { QStringLiteral("罗湖区"), QStringLiteral("福田区"), QStringLiteral("南山区"), QStringLiteral("宝安区"),
        QStringLiteral("龙岗区"), QStringLiteral("盐田区") } },
    { "HainanFindsTibetanPrefectureFirst", QStringLiteral("海南"), {} },
    { "ChaoyangFindsLiaoningCity", QStringLiteral("朝阳"), { QStringLiteral("双塔区"), QStringLiteral("龙城区") } },
    { "ShennongjiaHasNoCityLine", QStringLiteral("神农架"), {} },
    { "ProvinceAlone", QStringLiteral("四川"), {} },
    { "SixCharactersWithoutSpace", QStringLiteral("黑龙江哈尔滨"), {} },
    { "FullWidthSpace", QStringLiteral("四川\u3000成都"), {} },
    { "ThreeWords", QStringLiteral("中国 四川 成都"), {} },
};
// clang-format on

INSTANTIATE_TEST_SUITE_P(Regions, DistrictsTest, ::testing::ValuesIn(districtCases),
    [](const ::testing::TestParamInfo<DistrictCase> &info) { return info.param.name; });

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
TEST(RegionTableRules, NameWithDistrictInsideIsCutAfterItsLastDistrictCharacter)
{
    const QStringList lines = { QStringLiteral("429000 某市"), QStringLiteral("429001 省直辖县级行政区划"),
        QStringLiteral("429002 区区县") };
    EXPECT_EQ(RegionTable::districtsOfCity(QStringLiteral("某市"), lines),
        QStringList({ QStringLiteral("省直辖县级行政区"), QStringLiteral("区区") }));
}

TEST(RegionTableRules, SecondPassEndsAtFirstLineWithoutPrefixAndSkipsGroupingRows)
{
    const QStringList lines = { QStringLiteral("510100 成都市"), QStringLiteral("510101 市辖区"),
        QStringLiteral("510104 锦江区"), QStringLiteral("510300 自贡市"), QStringLiteral("510104 青羊区") };
    EXPECT_EQ(RegionTable::districtsOfCity(QStringLiteral("成都"), lines),
        QStringList({ QStringLiteral("锦江区") }));
}

TEST(RegionTableRules, EmptyCityFindsNothing)
{
    const QStringList lines = { QStringLiteral("510100 成都市"), QStringLiteral("510104 锦江区") };
    EXPECT_TRUE(RegionTable::districtsOfCity(QString(), lines).isEmpty());
}

class RegionFileTest : public ::testing::Test
{
protected:
    void write(const QByteArray &bytes)
    {
        QFile file(RegionTable::filePath(dir.path()));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        ASSERT_EQ(file.write(bytes), bytes.size());
    }

    QTemporaryDir dir;
};

TEST_F(RegionFileTest, MissingFileFailsWithMessageNamingIt)
{
    const int before = RegionTable::loadCount();
    QStringList lines = { QStringLiteral("untouched") };
    QString error;
    EXPECT_FALSE(RegionTable::loadLines(dir.path(), &lines, &error));
    EXPECT_TRUE(error.contains(QStringLiteral("cityarea.txt"))) << error.toStdString();
    EXPECT_EQ(lines, QStringList({ QStringLiteral("untouched") }));
    EXPECT_EQ(RegionTable::loadCount(), before);
}

TEST_F(RegionFileTest, GbkDecodedAndEveryLineKept)
{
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
    write(unicodeToGbk(QStringLiteral("110000 北京市\r\n659006 铁门关市")));
    QStringList lines;
    QString error;
    ASSERT_TRUE(RegionTable::loadLines(dir.path(), &lines, &error));
    EXPECT_EQ(lines, QStringList({ QStringLiteral("110000 北京市"), QStringLiteral("659006 铁门关市") }));
}

TEST(RegionTablePath, FileInDataFolder)
{
    EXPECT_EQ(RegionTable::filePath(QStringLiteral("/home/u/VintorDitu")),
        QStringLiteral("/home/u/VintorDitu/cityarea.txt"));
}

} // namespace
