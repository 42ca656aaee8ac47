/*
 * Describes the main window as one constant table of control rows: the banner, the result list and
 * the control panel stacked in rows 0, 1 and 2 of the window's column, with the verification panel
 * floating over the list. The window itself appears only as the parent name mainWindow and has no
 * row of its own. Every other parent comes earlier in the table than its children, so a walk in
 * table order meets a parent before any child. Flags combine with |, as GrowsAcross | GrowsDown on
 * the list or Hidden | PlainText on the new-version link. find looks a row up by name and inGrid
 * tells whether it sits in a grid cell or in a box.
 */
#include "app/WindowLayout.h"

#include <cstring>

namespace WindowLayout {

// clang-format off
const Control controls[] = {
    // name, purpose, kind, parent, fit, cell { row, column, rows, columns }, box { x, y, width, height }, caption, look, flags, hint
    // The window is one column: the banner, the result list taking all the
    // room there is, and the control panel along the bottom.
    // --- Banner --------------------------------------------------------------
    { "bannerPicture", "the product's banner picture (1121 x 57), across the top at its own height", Kind::Picture, "mainWindow", Fit::Fill, { 0, 0, 1, 1 }, {}, nullptr, Look::Plain, GrowsAcross, nullptr },
    { "bannerTitle", "the product's slogan, written over the banner", Kind::Label, "bannerPicture", Fit::Centre, { 0, 0, 1, 1 }, {}, "电子地图综合服务搜索/位置大数据采集/地图定位/精准高效", Look::BannerTitle, GrowsAcross | GrowsDown, nullptr },

    // --- Result area ---------------------------------------------------------
    { "resultList", "the result table: number, name, contacts, address, region, keyword, maps", Kind::Grid, "mainWindow", Fit::Fill, { 1, 0, 1, 1 }, {}, nullptr, Look::Plain, GrowsAcross | GrowsDown, nullptr },
    // The browser panel keeps its size whatever the window's: the covers below
    // are pinned over parts of the page, which the sites lay out for that size.
    // Its top lies above the list's, where the list cuts it off.
    { "verificationPanel", "the browser panel over the list's right-hand part, shown when a site asks for a verification", Kind::Panel, "resultList", Fit::Corner, {}, { 40, -36, 551, 377 }, nullptr, Look::Cream, Hidden, nullptr },
    { "browserView", "the map page the run drives; under the list while the panel is hidden, so the page runs as a visible one", Kind::Page, "verificationPanel", Fit::Placed, {}, { -11, 0, 551, 337 }, nullptr, Look::Plain, 0, nullptr },
    { "reloadPageButton", "reloads the page shown in the panel", Kind::Button, "verificationPanel", Fit::Pinned, {}, { 236, 343, 75, 25 }, "刷新页面", Look::Plain, 0, nullptr },
    { "verificationBanner", "covers the top of the page whenever the panel is shown", Kind::Panel, "verificationPanel", Fit::Pinned, {}, { 0, 0, 551, 129 }, nullptr, Look::Plain, 0, nullptr },
    { "pageTabs", "one tab per map of the run, named after it; the tab of a map that asks for a verification is marked", Kind::Tabs, "verificationBanner", Fit::Pinned, {}, { 0, 0, 551, 26 }, nullptr, Look::Plain, 0, nullptr },
    { "verificationReasonLabel", "tells the user why the panel came up", Kind::Label, "verificationBanner", Fit::Pinned, {}, { 148, 67, 0, 0 }, "请求频繁，请输入验证", Look::Large, 0, nullptr },
    { "siteCodeEntryCover", "covers the site's own code entry while the user types the code into the window", Kind::Panel, "verificationPanel", Fit::Pinned, {}, { 200, 98, 351, 279 }, nullptr, Look::Plain, Hidden, nullptr },
    { "codeEntryPanel", "the window's entry for a site's verification code", Kind::Panel, "verificationPanel", Fit::Pinned, {}, { 0, 232, 551, 140 }, nullptr, Look::Plain, Hidden, nullptr },
    { "codeEdit", "the code as the user reads it off the page", Kind::Edit, "codeEntryPanel", Fit::Pinned, {}, { 11, 12, 92, 21 }, nullptr, Look::Plain, 0, nullptr },
    { "submitCodeButton", "hands the code to the site and hides the panel", Kind::Button, "codeEntryPanel", Fit::Pinned, {}, { 121, 12, 57, 19 }, "提交", Look::Plain, 0, nullptr },
    { "codeHintLabel", "how to get another code", Kind::Label, "codeEntryPanel", Fit::Pinned, {}, { 11, 49, 0, 0 }, "（点击验证码可切换验证码）", Look::Plain, 0, nullptr },

    // --- Control panel -------------------------------------------------------
    // The maps across the top; below them, side by side, what to search, the
    // run (taking the spare width, its status line the most) and the maker.
    { "controlPanel", "holds every control of a run along the bottom", Kind::RaisedPanel, "mainWindow", Fit::Fill, { 2, 0, 1, 1 }, {}, nullptr, Look::Plain, 0, nullptr },
    { "sitePanel", "the map to collect from", Kind::Panel, "controlPanel", Fit::Fill, { 0, 0, 1, 2 }, {}, nullptr, Look::Plain, 0, nullptr },
    { "gaodeRadio", "collect from the Gaode map", Kind::Radio, "sitePanel", Fit::Start, { 0, 0, 1, 1 }, {}, "高德地图", Look::Plain, 0, nullptr },
    { "so360Radio", "collect from the 360 map", Kind::Radio, "sitePanel", Fit::Start, { 0, 1, 1, 1 }, {}, "360地图", Look::Plain, 0, nullptr },
    { "baiduRadio", "collect from the Baidu map", Kind::Radio, "sitePanel", Fit::Start, { 0, 2, 1, 1 }, {}, "百度地图", Look::Plain, 0, nullptr },
    { "sogouRadio", "collect from the Sogou map (selected at start)", Kind::Radio, "sitePanel", Fit::Start, { 0, 3, 1, 1 }, {}, "搜狗地图", Look::Plain, Checked, nullptr },
    { "tengxunRadio", "collect from the Tengxun map", Kind::Radio, "sitePanel", Fit::Start, { 0, 4, 1, 1 }, {}, "腾讯地图", Look::Plain, 0, nullptr },
    { "allMapsRadio", "collect from the five maps side by side (Sogou, Gaode, Baidu, Tengxun, 360) into one list", Kind::Radio, "sitePanel", Fit::Start, { 0, 5, 1, 1 }, {}, "全部地图", Look::Plain, 0, nullptr },
    { "townSplitLabel", "names the choice of when an area's search goes on in its towns", Kind::Label, "sitePanel", Fit::Start, { 0, 6, 1, 1 }, {}, "细分到乡镇街道", Look::Plain, 0, nullptr },
    { "townSplitChoice", "when an area's search goes on in each of its towns and subdistricts: only where the site showed part of the area (the default), always, or never", Kind::Choice, "sitePanel", Fit::Start, { 0, 7, 1, 1 }, {}, "自动|总是|从不", Look::Plain, 0, "自动：网站只显示了一个区县的部分结果时，再按乡镇街道逐个搜索" },

    { "searchPanel", "what to search for and which listings to keep", Kind::Panel, "controlPanel", Fit::Fill, { 1, 0, 1, 1 }, {}, nullptr, Look::Plain, 0, nullptr },
    { "regionEdit", "the region: a province and a city", Kind::Edit, "searchPanel", Fit::Fill, { 0, 0, 1, 1 }, { 0, 0, 121, 0 }, nullptr, Look::Plain, 0, nullptr },
    { "regionHint", "how to write the region", Kind::Label, "searchPanel", Fit::Start, { 0, 1, 1, 1 }, {}, "输入省份 城市，如“四川  成都”", Look::Plain, 0, nullptr },
    { "keywordEdit", "the industry keywords", Kind::Edit, "searchPanel", Fit::Fill, { 1, 0, 1, 1 }, { 0, 0, 121, 0 }, nullptr, Look::Plain, 0, nullptr },
    { "keywordHint", "how to write the keyword", Kind::Label, "searchPanel", Fit::Start, { 1, 1, 1, 1 }, {}, "输入行业关键词，如“餐饮”", Look::Plain, 0, nullptr },
    { "excludeEdit", "words a listing's name must not contain", Kind::Edit, "searchPanel", Fit::Fill, { 2, 0, 1, 1 }, { 0, 0, 121, 0 }, nullptr, Look::Plain, 0, nullptr },
    { "excludeHint", "how to write the excluded words", Kind::Label, "searchPanel", Fit::Start, { 2, 1, 1, 1 }, {}, "排除的关键词，多个词的用空格分开", Look::Plain, 0, nullptr },
    { "mobileOnlyCheck", "keep only mobile numbers; listings without one are dropped", Kind::Check, "searchPanel", Fit::Start, { 3, 0, 1, 1 }, {}, "只采集带手机号的数据", Look::Plain, 0, nullptr },
    { "requireContactCheck", "drop listings without any contact", Kind::Check, "searchPanel", Fit::Start, { 3, 1, 1, 1 }, {}, "过滤没有联系方式的数据", Look::Plain, 0, nullptr },
    { "onlyNewCheck", "leave out the shops collected in any earlier run, counting them apart", Kind::Check, "searchPanel", Fit::Start, { 4, 0, 1, 1 }, {}, "只采新商家", Look::Plain, 0, nullptr },

    { "runPanel", "starts and stops a run, shows its counts, exports and empties the table", Kind::Panel, "controlPanel", Fit::Fill, { 1, 1, 1, 1 }, {}, nullptr, Look::Plain, GrowsAcross, nullptr },
    { "startButton", "starts a run; shows \"正在采集\" while one is on", Kind::Button, "runPanel", Fit::Start, { 0, 0, 1, 1 }, {}, "开始采集", Look::Plain, 0, nullptr },
    { "stopButton", "stops the run; enabled only while one is on", Kind::Button, "runPanel", Fit::Start, { 0, 1, 1, 1 }, {}, "停止采集", Look::Plain, Disabled, nullptr },
    { "statusLabel", "what the run is doing and the time left, on up to two lines", Kind::Label, "runPanel", Fit::Fill, { 0, 2, 1, 4 }, {}, "    ", Look::Alert, GrowsAcross, nullptr },
    { "rowCountLabel", "names the row count", Kind::Label, "runPanel", Fit::Start, { 1, 0, 1, 1 }, {}, "成功采集条数：", Look::Plain, 0, nullptr },
    { "rowCountEdit", "the number of rows collected", Kind::Edit, "runPanel", Fit::Start, { 1, 1, 1, 1 }, { 0, 0, 52, 0 }, nullptr, Look::Plain, ReadOnly, nullptr },
    { "duplicateCountLabel", "names the duplicate count", Kind::Label, "runPanel", Fit::Start, { 1, 2, 1, 1 }, {}, "去重条数：", Look::Plain, 0, nullptr },
    { "duplicateCountEdit", "the number of listings refused as duplicates", Kind::Edit, "runPanel", Fit::Start, { 1, 3, 1, 1 }, { 0, 0, 52, 0 }, nullptr, Look::Plain, 0, nullptr },
    { "knownCountLabel", "names the count of shops left out as collected before", Kind::Label, "runPanel", Fit::Start, { 1, 4, 1, 1 }, {}, "已有", Look::Plain, 0, nullptr },
    { "knownCountEdit", "the number of listings left out because their shop was collected in an earlier run", Kind::Edit, "runPanel", Fit::Start, { 1, 5, 1, 1 }, { 0, 0, 52, 0 }, nullptr, Look::Plain, ReadOnly, nullptr },
    { "exportCsvButton", "exports the table as CSV", Kind::Button, "runPanel", Fit::Start, { 2, 0, 1, 1 }, {}, "导出到CSV", Look::Plain, 0, nullptr },
    { "exportExcelButton", "exports the table as an Excel workbook", Kind::Button, "runPanel", Fit::Start, { 2, 1, 1, 1 }, {}, "导出到Excel", Look::Plain, 0, nullptr },
    { "exportVcfButton", "exports the table as vCards", Kind::Button, "runPanel", Fit::Start, { 2, 2, 1, 1 }, {}, "导出到vcf", Look::Plain, 0, nullptr },
    { "vcfHelpMark", "says what a vcf file is for when the pointer rests on it", Kind::Label, "runPanel", Fit::Start, { 2, 3, 1, 1 }, {}, "??", Look::HelpMark, 0, "vcf文件用于导入到手机通讯录" },
    { "clearButton", "empties the table; does nothing while a run is on", Kind::Button, "runPanel", Fit::Start, { 3, 0, 1, 1 }, {}, "清空", Look::Plain, 0, nullptr },
    { "historyButton", "lists the kept runs, to open one into the table, export or delete it", Kind::Button, "runPanel", Fit::Start, { 3, 1, 1, 1 }, {}, "历史记录", Look::Plain, 0, nullptr },

    { "makerPanel", "who made the program and how to reach them", Kind::Panel, "controlPanel", Fit::Fill, { 1, 2, 1, 1 }, {}, nullptr, Look::Plain, 0, nullptr },
    { "makerNameLabel", "the maker's name, set as the window starts", Kind::Label, "makerPanel", Fit::Start, { 0, 0, 1, 1 }, {}, nullptr, Look::Plain, 0, nullptr },
    { "makerSiteLink", "the maker's web address, set as the window starts; a click opens it", Kind::Label, "makerPanel", Fit::Start, { 0, 1, 1, 1 }, {}, nullptr, Look::Link, 0, "官网" },
    { "contactLineLabel", "the maker's contact line, set as the window starts", Kind::Label, "makerPanel", Fit::Start, { 1, 0, 1, 2 }, {}, nullptr, Look::Plain, 0, nullptr },
    { "guideLink", "opens the user guide; kept hidden", Kind::Label, "makerPanel", Fit::Start, { 2, 0, 1, 2 }, {}, "软件使用手册", Look::Link, Hidden, nullptr },
    { "newVersionLink", "appears with a newer version's number; a click opens the download page (never markup: the number comes from the network)", Kind::Label, "makerPanel", Fit::Start, { 3, 0, 1, 2 }, {}, "有新版本", Look::AlertLink, Hidden | PlainText, nullptr },
};
// clang-format on

const std::size_t controlCount = sizeof(controls) / sizeof(controls[0]);

// Compares names with strcmp, so name must be a non-null, NUL-terminated string. Every name in the
// table is distinct, so the first match is the only one. The pointer returned addresses the static
// table and stays valid for the program's life. A name with no row, such as a misspelt one, gives
// nullptr, which callers have to check.
const Control *find(const char *name)
{
    // Each call walks from the first row, so looking up the parent of every row in turn costs a
    // pass over the table per row.
    for (const Control &control : controls) {
        // Only exact, case-sensitive matches count: "startbutton" does not find "startButton".
        if (std::strcmp(control.name, name) == 0)
            return &control;
    }
    // Reached also for "mainWindow", which is named as a parent but has no row.
    return nullptr;
}

// True for the three fits whose rows give a cell in their parent's grid; false for Corner, Placed
// and Pinned, whose rows leave the cell empty and give a box instead. For example,
// verificationPanel is Corner with box { 40, -36, 551, 377 }, and its negative y puts its top 36
// above the list's. regionEdit, by contrast, is Fill in cell { 0, 0, 1, 1 } of searchPanel, and
// its box sets only a width of 121. Grid rows may still carry such a width-only box.
bool inGrid(const Control &control)
{
    // Cells read row, column, rows, columns. In controlPanel, sitePanel's { 0, 0, 1, 2 } spans two
    // columns of row 0, while row 1 holds searchPanel, runPanel and makerPanel in columns 0 to 2.
    // In runPanel, statusLabel's { 0, 2, 1, 4 } covers columns 2 to 5, the same width as the four
    // count cells of row 1. Pinned boxes are measured inside the 551 by 377 panel. browserView
    // takes 337 of that height and reloadPageButton starts below it at 343. siteCodeEntryCover, at
    // 200, 98 and sized 351 by 279, ends exactly at 551, 377, the panel's bottom-right corner.
    return control.fit == Fit::Fill || control.fit == Fit::Start || control.fit == Fit::Centre;
}

} // namespace WindowLayout
