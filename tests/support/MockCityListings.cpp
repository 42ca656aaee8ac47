/*
 * Builds a seeded set of shop listings for a made-up Chengdu, as several map sites would show
 * them, and scores how a table grouped them. Generator first makes the shops (chain branches,
 * shops sharing a generic name, then stand-alone shops), each with a place and phone numbers. It
 * then puts each shop on one to five maps and writes one listing per map in that map's style, so a
 * single shop appears under differently written names, numbers and addresses. Each listing keeps
 * its shop's index, and score compares that index with the row the listing landed in.
 */
#include "support/MockCityListings.h"

#include <QHash>
#include <QSet>
#include <algorithm>
#include <random>

namespace {

using Listing = MockCityListings::Listing;

struct District
{
    QString name;
    QStringList roads;
};

// Real roads of Chengdu; "人民路" is in two districts, as many towns have one.
const std::vector<District> &districts()
{
    // Mall::district and Shop::district are positions in this list, so reordering it moves shops
    // and malls between districts.
    static const std::vector<District> list = {
        { "锦江区",
            { "春熙路", "红星路三段", "东大街", "总府路", "书院街", "水碾河路", "牛市口路", "三圣街" } },
        { "青羊区",
            { "宽巷子", "人民中路一段", "西玉龙街", "青华路", "光华北三路", "草市街", "金河路", "八宝街" } },
        { "金牛区",
            { "营门口路", "金府路", "交大路", "茶店子正街", "沙湾路", "蜀汉路", "抚琴西路",
                "一环路北三段" } },
        { "武侯区",
            { "科华北路", "玉林西路", "武侯祠大街", "磨子桥街", "桐梓林北路", "棕北路", "高升桥路",
                "人民南路四段" } },
        { "成华区", { "建设路", "双庆路", "府青路二段", "二仙桥东路", "猛追湾街", "杉板桥路", "龙潭路" } },
        { "龙泉驿区", { "龙泉街", "驿都大道", "北京路", "龙都南路" } },
        { "新都区", { "新都大道", "桂湖东路", "马超西路", "人民路" } },
        { "温江区", { "光华大道三段", "凤溪大道", "杨柳东路", "柳城大道" } },
        { "双流区", { "东升街", "藏卫路", "棠湖西路", "人民路" } },
    };
    return list;
}

struct Mall
{
    int district;
    QString road;
    int number;
    QString name;
};

const std::vector<Mall> &malls()
{
    // The first field is an index into districts(), and each road here appears in that district's
    // road list.
    static const std::vector<Mall> list = {
        { 0, "红星路三段", 1, "IFS国际金融中心" },
        { 0, "春熙路", 9, "群光广场" },
        { 3, "人民南路四段", 3, "来福士广场" },
        { 4, "建设路", 55, "华联商厦" },
        { 5, "驿都大道", 8, "万达广场" },
    };
    return list;
}

const QStringList notes = { "(地铁站A口旁)", "(万达广场对面)", "(近十字路口)", "(公交站旁)", "(小区门口)" };

const QStringList brands = { "老码头", "陈记", "蜀香", "张姐", "川西坝子", "王婆", "李记", "蓉城", "老成都",
    "巴蜀", "锦里", "刘一手", "杨记", "何师", "周记", "吴铭", "赵家", "孙大姐", "钟记", "马旺子", "谭鸭血",
    "冯记", "渝味", "蜀九香", "大妙", "小郡肝", "老妈", "胖哥", "冒椒", "袁记", "宋嫂", "黄城", "龙抄手",
    "韩包子", "洞子口", "甘记", "夫妻", "三只耳", "贺记", "钟水", "邓姐", "阿婆", "廖排骨", "谢记", "田园",
    "MOMO", "Tea小铺", "1983" };

// A category and the other way some maps write it (empty for none).
struct Category
{
    QString name;
    QString other;
};
const std::vector<Category> categories = { { "火锅", "老火锅" }, { "串串香", "串串" }, { "川菜馆", "川菜" },
    { "面馆", "" }, { "烧烤", "烧烤店" }, { "冒菜", "" }, { "钵钵鸡", "" }, { "茶馆", "茶楼" },
    { "咖啡", "咖啡馆" }, { "甜品", "甜品店" }, { "酒馆", "" }, { "中餐厅", "" }, { "干锅", "" },
    { "烤鱼", "" }, { "米粉", "" }, { "小面", "" }, { "抄手", "" }, { "豆花饭", "" }, { "肥肠粉", "" },
    { "兔头", "" } };

// A chain's full name and the shorter one some maps use.
struct Chain
{
    QString name;
    QString shortName;
};
const std::vector<Chain> chains = { { "海底捞火锅", "海底捞" }, { "肯德基", "" }, { "麦当劳", "" },
    { "星巴克咖啡", "星巴克" }, { "瑞幸咖啡", "" }, { "蜜雪冰城", "" }, { "华莱士", "" }, { "屈臣氏", "" },
    { "红旗连锁", "" }, { "7-ELEVEn便利店", "7-ELEVEn" }, { "中国移动营业厅", "中国移动" },
    { "小龙坎老火锅", "小龙坎火锅" }, { "蜀大侠火锅", "蜀大侠" }, { "COSTA咖啡", "Costa咖啡" },
    { "大龙燚火锅", "大龙燚" }, { "书亦烧仙草", "" } };

const QStringList genericNames = { "兰州拉面", "沙县小吃", "家常菜", "便利店", "水果店", "理发店", "麻辣烫",
    "五金店", "小卖部", "川菜馆" };

const QStringList mobilePrefixes = { "138", "139", "135", "136", "137", "150", "151", "158", "159", "182",
    "186", "187", "188", "189", "177" };

// How one map tends to write things.
struct MapStyle
{
    QString name;
    // Each fraction is a probability used by the write methods. The four prefix values are summed
    // cumulatively in writeAddress and add up to 1 in every style.
    double fullWidthBrackets;
    double branchWithoutBrackets;
    double branchAfterBlank;
    double prefix[4]; // none, district, city and district, province, city and district
    QString separator;
};

const std::vector<MapStyle> &styles()
{
    static const std::vector<MapStyle> list = {
        { "搜狗地图", 0.6, 0.1, 0.05, { 0.2, 0.2, 0.4, 0.2 }, ";" },
        { "高德地图", 0.1, 0.05, 0.0, { 0.6, 0.3, 0.1, 0.0 }, ";" },
        { "百度地图", 0.2, 0.1, 0.05, { 0.3, 0.1, 0.4, 0.2 }, "," },
        { "腾讯地图", 0.3, 0.35, 0.1, { 0.1, 0.2, 0.2, 0.5 }, " " },
        { "360地图", 0.3, 0.2, 0.25, { 0.4, 0.3, 0.2, 0.1 }, "/" },
    };
    return list;
}

struct Number
{
    enum Kind { Fixed, Mobile, Hotline } kind;
    QString digits; // Fixed: 8 digits after 028; Mobile: 11; Hotline: 10
};

struct Shop
{
    QString name; // without the branch
    QString shortName; // another way maps write it, or empty
    QString branch; // "春熙路" (written with "店"), empty for none
    int district = 0;
    QString road;
    QString houseNumber;
    QString detail; // floor or mall, after the house number
    QList<Number> own; // the shop's numbers
    QList<Number> shared; // the chain's hotline or common line
};

class Generator
{
public:
    explicit Generator(unsigned seed)
        : m_rng(seed)
    { }

    std::vector<Listing> run(int shopCount);

private:
    double uniform() { return std::uniform_real_distribution<double>(0.0, 1.0)(m_rng); }
    bool chance(double p) { return uniform() < p; }
    // pick(n) returns 0 to n-1 inclusive, so callers pass n of at least 1 and non-empty lists to
    // pickFrom.
    int pick(int n) { return std::uniform_int_distribution<int>(0, n - 1)(m_rng); }
    template <typename T> const T &pickFrom(const std::vector<T> &list)
    {
        return list[size_t(pick(int(list.size())))];
    }
    QString pickFrom(const QStringList &list) { return list.at(pick(int(list.size()))); }
    QString digits(int count)
    {
        QString text;
        for (int i = 0; i < count; ++i)
            text += QChar('0' + pick(10));
        return text;
    }

    // Retries until the number is unused. m_used is shared by all three kinds, so no number is
    // handed out twice in a run.
    Number fixedLine()
    {
        // Chengdu's lines begin with 8 or 6; each is new.
        for (;;) {
            // Gives 8 digits, e.g. "8" + "1234567" = "81234567"; writeNumber adds 028 in one of
            // its forms.
            const QString number = QString(pick(2) == 0 ? "8" : "6") + digits(7);
            if (!m_used.contains(number)) {
                m_used.insert(number);
                return { Number::Fixed, number };
            }
        }
    }
    Number mobile()
    {
        for (;;) {
            const QString number = pickFrom(mobilePrefixes) + digits(8);
            if (!m_used.contains(number)) {
                m_used.insert(number);
                return { Number::Mobile, number };
            }
        }
    }
    Number hotline()
    {
        for (;;) {
            // Ten digits: 400, or 800 one time in three, followed by seven random digits.
            const QString number = QString(pick(3) == 0 ? "800" : "400") + digits(7);
            if (!m_used.contains(number)) {
                m_used.insert(number);
                return { Number::Hotline, number };
            }
        }
    }
    void placeShop(Shop &shop)
    {
        // 8% of shops sit in a mall, taking its district, road and number, plus a detail of the
        // mall name and "L" with floor 1–5 and unit 100–159. The rest get a random road in a
        // random district and a house number from 1 to 300, with 4% adding "-1" to "-9" and 15%
        // adding a floor or a "附n号" detail.
        if (chance(0.08)) {
            const Mall &mall = pickFrom(malls());
            shop.district = mall.district;
            shop.road = mall.road;
            shop.houseNumber = QString::number(mall.number);
            shop.detail = mall.name + QString("L%1-%2").arg(1 + pick(5)).arg(100 + pick(60));
            return;
        }
        shop.district = pick(int(districts().size()));
        shop.road = pickFrom(districts()[size_t(shop.district)].roads);
        shop.houseNumber = QString::number(1 + pick(300));
        if (chance(0.04))
            shop.houseNumber += QString("-%1").arg(1 + pick(9));
        if (chance(0.15))
            shop.detail = chance(0.5) ? QString("%1楼").arg(1 + pick(4)) : QString("附%1号").arg(1 + pick(9));
    }

    QString writeNumber(const Number &number);
    QString writeName(const Shop &shop, const MapStyle &style);
    QString writeAddress(const Shop &shop, const MapStyle &style);
    QString writePhone(const Shop &shop, const MapStyle &style);

    std::mt19937 m_rng;
    QSet<QString> m_used;
};

QString Generator::writeNumber(const Number &number)
{
    const QString &d = number.digits;
    // One of six forms is drawn on each call, so the same number is written differently on
    // different maps. For a mobile, forms 3 to 5 all give bare digits, so half of mobiles come out
    // plain; form 0 turns "13812345678" into "138 1234 5678".
    const int form = pick(6);
    switch (number.kind) {
    case Number::Fixed:
        switch (form) {
        case 0:
            return "028" + d;
        case 1:
            return "(028)" + d;
        case 2:
            return "028 " + d.left(4) + " " + d.mid(4);
        case 3:
            return "+86 28 " + d.left(4) + " " + d.mid(4);
        case 4:
            return "+86-28-" + d;
        default:
            return "028-" + d;
        }
    case Number::Mobile:
        switch (form) {
        case 0:
            return d.left(3) + " " + d.mid(3, 4) + " " + d.mid(7);
        case 1:
            return "+86 " + d;
        case 2:
            return "+86-" + d.left(3) + "-" + d.mid(3, 4) + "-" + d.mid(7);
        default:
            return d;
        }
    case Number::Hotline:
        switch (form) {
        case 0:
        case 1:
            return d;
        case 2:
            return d.left(3) + " " + d.mid(3, 3) + " " + d.mid(6);
        default:
            return d.left(3) + "-" + d.mid(3, 3) + "-" + d.mid(6);
        }
    }
    // Reached only if kind holds a value outside the enum.
    return d;
}

// Moves printable ASCII (0x21–0x7E) into the full-width block by adding 0xFEE0, e.g. 'A' (0x41)
// becomes 0xFF21; spaces and non-ASCII characters stay as they are.
QString toFullWidth(const QString &text)
{
    QString out;
    for (const QChar c : text) {
        const ushort u = c.unicode();
        out += (u > 0x20 && u < 0x7F) ? QChar(ushort(u - 0x20 + 0xFF00)) : c;
    }
    return out;
}

QString Generator::writeName(const Shop &shop, const MapStyle &style)
{
    // In order, the name may be changed to the short name, get a space at its middle, or be made
    // full-width or upper-case; the branch is added last.
    QString name = shop.name;
    if (!shop.shortName.isEmpty() && chance(0.12))
        name = shop.shortName;
    if (chance(0.06) && name.size() >= 4)
        name.insert(int(name.size()) / 2, ' ');
    if (chance(0.25)) {
        // Letters and digits written full-width, or upper-cased.
        name = chance(0.6) ? toFullWidth(name) : name.toUpper();
    }
    if (shop.branch.isEmpty() || chance(0.06))
        return name;
    const QString branch = shop.branch + (chance(0.2) ? "分店" : "店");
    // A single draw picks the branch's form. Below branchWithoutBrackets the branch is attached
    // directly; in the next band, of width branchAfterBlank, it follows a space or a dash;
    // otherwise it goes in brackets, which are full-width with probability fullWidthBrackets. With
    // 0.1 and 0.05, a draw of 0.12 gives "name 春熙路店" or "name-春熙路店".
    const double way = uniform();
    if (way < style.branchWithoutBrackets)
        return name + branch;
    if (way < style.branchWithoutBrackets + style.branchAfterBlank)
        return name + (chance(0.7) ? " " : "-") + branch;
    return chance(style.fullWidthBrackets) ? name + "（" + branch + "）" : name + "(" + branch + ")";
}

QString Generator::writeAddress(const Shop &shop, const MapStyle &style)
{
    // 3% of listings carry no address at all.
    if (chance(0.03))
        return QString();
    QString address = shop.road + shop.houseNumber + "号";
    if (!shop.detail.isEmpty() && chance(0.7))
        address += shop.detail;
    if (chance(0.08))
        address += pickFrom(notes);
    else if (chance(0.08))
        address += "附近";
    if (chance(0.05))
        address = toFullWidth(address);
    const QString district = districts()[size_t(shop.district)].name;
    const double way = uniform();
    double sum = 0;
    // Starts at 3 so that the longest prefix is used if rounding leaves every cumulative sum at or
    // below the draw. With prefix {0.2,0.2,0.4,0.2} and a draw of 0.5, the sums are 0.2, 0.4 and
    // 0.8, so prefix 2: city and district.
    int prefix = 3;
    for (int i = 0; i < 4; ++i) {
        sum += style.prefix[i];
        if (way < sum) {
            prefix = i;
            break;
        }
    }
    switch (prefix) {
    case 1:
        return district + address;
    case 2:
        return (chance(0.1) ? "成都" : "成都市") + district + address;
    case 3:
        return "四川省成都市" + district + address;
    default:
        return address;
    }
}

QString Generator::writePhone(const Shop &shop, const MapStyle &style)
{
    // Each of the shop's own numbers shows with 75% chance; each shared one shows with 50% if it
    // is a hotline and 70% otherwise. If none survive but the shop has its own numbers, one of
    // them is restored 80% of the time. A shop with no numbers therefore yields an empty phone.
    QList<Number> shown;
    for (const Number &number : shop.own) {
        if (chance(0.75))
            shown.append(number);
    }
    for (const Number &number : shop.shared) {
        if (chance(number.kind == Number::Hotline ? 0.5 : 0.7))
            shown.append(number);
    }
    if (shown.isEmpty() && !shop.own.isEmpty() && chance(0.8))
        shown.append(shop.own.at(pick(int(shop.own.size()))));
    // Shuffling means a shop's numbers appear in a different order on different maps.
    std::shuffle(shown.begin(), shown.end(), m_rng);
    QStringList texts;
    for (const Number &number : shown)
        texts.append(writeNumber(number));
    // The map's usual separator is used 70% of the time; otherwise any one of six is picked, a
    // full-width comma among them.
    const QString separator
        = chance(0.7) ? style.separator : pickFrom(QStringList { ";", ",", " ", "/", "，", "|" });
    QString phone = texts.join(separator);
    if (!phone.isEmpty() && chance(0.05))
        phone.prepend("电话:");
    return phone;
}

std::vector<Listing> Generator::run(int shopCount)
{
    std::vector<Shop> shops;
    // Chains: a quarter of the shops, their branches on roads of their own
    // districts, one to a building, given out a few at a time so that the
    // chains differ in size.
    struct ChainState
    {
        const Chain *chain;
        QList<Number> shared;
        bool commonLine;
        QSet<QString> branches;
        QSet<QString> buildings;
    };
    std::vector<ChainState> chainStates;
    for (const Chain &chain : chains) {
        // 30% of chains get a common fixed line and 60% get a hotline; these become the shared
        // numbers of every branch.
        ChainState state { &chain, {}, chance(0.3), {}, {} };
        if (chance(0.6))
            state.shared.append(hotline());
        if (state.commonLine)
            state.shared.append(fixedLine());
        chainStates.push_back(state);
    }
    // Shuffled so that which chains get branches first, and so get more of them, varies with the
    // seed.
    std::shuffle(chainStates.begin(), chainStates.end(), m_rng);
    const int chainShops = shopCount / 4;
    const QStringList numerals = { "二", "三", "四", "五", "六", "七", "八", "九", "十" };
    // Cycles over the chains, giving 1 to 4 branches on each visit until a quarter of shopCount is
    // reached; shopCount 1000 gives 250 chain shops.
    for (size_t c = 0; int(shops.size()) < chainShops; ++c) {
        ChainState &state = chainStates[c % chainStates.size()];
        const int count = 1 + pick(4);
        for (int b = 0; b < count && int(shops.size()) < chainShops; ++b) {
            Shop shop;
            shop.name = state.chain->name;
            shop.shortName = state.chain->shortName;
            placeShop(shop);
            // Chain branches keep no floor or mall detail, but a branch placed in a mall keeps the
            // mall's road and number.
            shop.detail.clear();
            const QString building = shop.road + shop.houseNumber;
            // A second branch at the same road and number is dropped, and the skipped draw still
            // counts towards this visit's count.
            if (state.buildings.contains(building))
                continue;
            state.buildings.insert(building);
            // Named after its road without the section; a second branch on
            // one road is "春熙路二店".
            QString branch = shop.road;
            // "红星路三段" becomes "红星路". If a branch of that name exists, "红星路二" is tried, then
            // "红星路三", and so on; writeName later adds "店".
            for (const QString &section : { "一段", "二段", "三段", "四段" })
                branch.remove(section);
            const QString road = branch;
            for (int n = 0; state.branches.contains(branch) && n < numerals.size(); ++n)
                branch = road + numerals.at(n);
            state.branches.insert(branch);
            shop.branch = branch;
            // Branches of a chain with a common line get a fixed line of their own only half the
            // time, others 85%; 10% also get a mobile.
            if (chance(state.commonLine ? 0.5 : 0.85))
                shop.own.append(fixedLine());
            if (chance(0.1))
                shop.own.append(mobile());
            shop.shared = state.shared;
            shops.push_back(shop);
        }
    }
    // Shops of a generic name: a tenth, several of each name over the city.
    const int genericShops = shopCount / 10;
    // Generic-name shops make up a tenth of shopCount, and their names repeat freely. 60% get a
    // mobile, 8% (0.4 × 0.2) a fixed line, and the rest no number.
    while (int(shops.size()) < chainShops + genericShops) {
        Shop shop;
        shop.name = pickFrom(genericNames);
        placeShop(shop);
        if (chance(0.6))
            shop.own.append(mobile());
        else if (chance(0.2))
            shop.own.append(fixedLine());
        shops.push_back(shop);
    }
    // The rest stand alone, each with a name of its own.
    QSet<QString> names;
    while (int(shops.size()) < shopCount) {
        const Category &category = pickFrom(categories);
        Shop shop;
        shop.name = pickFrom(brands) + category.name;
        // Names are unique among stand-alone shops, so a clash sends the loop back to draw again.
        if (names.contains(shop.name))
            continue;
        names.insert(shop.name);
        if (!category.other.isEmpty())
            shop.shortName = shop.name.left(shop.name.size() - category.name.size()) + category.other;
        placeShop(shop);
        if (chance(0.75))
            shop.own.append(fixedLine());
        if (chance(0.45))
            shop.own.append(mobile());
        shops.push_back(shop);
    }

    // Each shop on one to five maps.
    const double mapCounts[] = { 0.15, 0.2, 0.25, 0.2, 0.2 };
    std::vector<std::vector<int>> onMap(styles().size());
    for (int s = 0; s < int(shops.size()); ++s) {
        // A cumulative draw over mapCounts picks how many maps list the shop: a draw of 0.3 passes
        // 0.15 and stops at 0.35, giving two maps. Those maps are the first entries of a shuffled
        // 0 to 4.
        const double way = uniform();
        double sum = 0;
        int count = 5;
        for (int i = 0; i < 5; ++i) {
            sum += mapCounts[i];
            if (way < sum) {
                count = i + 1;
                break;
            }
        }
        std::vector<int> maps = { 0, 1, 2, 3, 4 };
        std::shuffle(maps.begin(), maps.end(), m_rng);
        for (int i = 0; i < count; ++i)
            onMap[size_t(maps[size_t(i)])].push_back(s);
    }

    std::vector<Listing> listings;
    // Listings come out grouped by map in styles() order, with each map's listings shuffled; 4%
    // are repeated to mimic overlapping pages.
    for (size_t m = 0; m < styles().size(); ++m) {
        const MapStyle &style = styles()[m];
        std::vector<Listing> mapListings;
        for (const int s : onMap[m]) {
            const Shop &shop = shops[size_t(s)];
            // The shop index travels with each listing, so score can tell which listings belong
            // together.
            Listing listing { s, style.name, writeName(shop, style), writePhone(shop, style),
                writeAddress(shop, style) };
            mapListings.push_back(listing);
            // A map's pages overlap now and then.
            if (chance(0.04))
                mapListings.push_back(listing);
        }
        std::shuffle(mapListings.begin(), mapListings.end(), m_rng);
        listings.insert(listings.end(), mapListings.begin(), mapListings.end());
    }
    return listings;
}

} // namespace

std::vector<MockCityListings::Listing> MockCityListings::generate(unsigned seed, int shopCount)
{
    // The same seed and shopCount give the same listings with the same standard library, as every
    // draw comes from one mt19937 in a fixed order.
    return Generator(seed).run(shopCount);
}

QStringList MockCityListings::maps()
{
    QStringList names;
    for (const MapStyle &style : styles())
        names.append(style.name);
    return names;
}

// Pairs listings with rows only up to the shorter of the two vectors. rows counts distinct row
// values, and pureRows those holding a single shop; shops counts distinct shops, and wholeShops
// those whose listings all landed in one row. Rows [1,1,2] for shops [0,0,1] give 2 rows, both
// pure, and 2 shops, both whole.
MockCityListings::Score MockCityListings::score(
    const std::vector<Listing> &listings, const std::vector<int> &rowOfListing)
{
    QHash<int, QSet<int>> shopsOfRow;
    QHash<int, QSet<int>> rowsOfShop;
    for (size_t i = 0; i < listings.size() && i < rowOfListing.size(); ++i) {
        shopsOfRow[rowOfListing[i]].insert(listings[i].shop);
        rowsOfShop[listings[i].shop].insert(rowOfListing[i]);
    }
    Score score;
    score.rows = int(shopsOfRow.size());
    for (const QSet<int> &shops : std::as_const(shopsOfRow))
        score.pureRows += shops.size() == 1 ? 1 : 0;
    score.shops = int(rowsOfShop.size());
    for (const QSet<int> &rows : std::as_const(rowsOfShop))
        score.wholeShops += rows.size() == 1 ? 1 : 0;
    return score;
}
