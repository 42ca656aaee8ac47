#include "app/WindowLayout.h"

#include <cstring>

namespace WindowLayout {

// clang-format off
const Control controls[] = {
    // name, purpose, kind, parent, x, y, width, height, caption, look, fit, flags, hint
    // --- Banner strip --------------------------------------------------------
    { "bannerPicture", "the product's banner picture (1121 x 57), stretched across the top", Kind::Picture, "mainWindow", 0, 0, 1120, 57, nullptr, Look::Plain, Fit::Top, 0, nullptr },
    { "bannerTitle", "the product's slogan, written over the banner", Kind::Label, "mainWindow", 122, 9, 836, 39, "电子地图综合服务搜索/位置大数据采集/地图定位/精准高效", Look::BannerTitle, Fit::TextCentred, 0, nullptr },

    // --- Result area ---------------------------------------------------------
    { "resultList", "the result table: number, name, contacts, address, region, keyword", Kind::Grid, "mainWindow", 0, 57, 1121, 416, nullptr, Look::Plain, Fit::Client, 0, nullptr },
    { "verificationPanel", "the browser panel over the list's right-hand part, shown when a site asks for a verification", Kind::Panel, "resultList", 530, -36, 551, 377, nullptr, Look::Cream, Fit::Box, Hidden, nullptr },
    { "browserView", "the map page the run drives; under the list while the panel is hidden, so the page runs as a visible one", Kind::Page, "verificationPanel", -11, 0, 551, 337, nullptr, Look::Plain, Fit::Placed, 0, nullptr },
    { "reloadPageButton", "reloads the page shown in the panel", Kind::Button, "verificationPanel", 236, 343, 75, 25, "刷新页面", Look::Plain, Fit::Box, 0, nullptr },
    { "verificationBanner", "covers the top of the page whenever the panel is shown", Kind::Panel, "verificationPanel", 0, 0, 551, 129, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "verificationReasonLabel", "tells the user why the panel came up", Kind::Label, "verificationBanner", 148, 67, 150, 16, "请求频繁，请输入验证", Look::Large, Fit::Text, 0, nullptr },
    { "siteCodeEntryCover", "covers the site's own code entry while the user types the code into the window", Kind::Panel, "verificationPanel", 200, 98, 351, 279, nullptr, Look::Plain, Fit::Box, Hidden, nullptr },
    { "codeEntryPanel", "the window's entry for a site's verification code", Kind::Panel, "verificationPanel", 0, 232, 551, 140, nullptr, Look::Plain, Fit::Box, Hidden, nullptr },
    { "codeEdit", "the code as the user reads it off the page", Kind::Edit, "codeEntryPanel", 11, 12, 92, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "submitCodeButton", "hands the code to the site and hides the panel", Kind::Button, "codeEntryPanel", 121, 12, 57, 19, "提交", Look::Plain, Fit::Box, 0, nullptr },
    { "codeHintLabel", "how to get another code", Kind::Label, "codeEntryPanel", 11, 49, 156, 13, "（点击验证码可切换验证码）", Look::Plain, Fit::Text, 0, nullptr },

    // --- Control panel -------------------------------------------------------
    { "controlPanel", "holds every control of a run along the bottom", Kind::RaisedPanel, "mainWindow", 0, 472, 1121, 154, nullptr, Look::Plain, Fit::Bottom, 0, nullptr },
    { "gaodeRadio", "collect from the Gaode map", Kind::Radio, "controlPanel", 3, 6, 69, 17, "高德地图", Look::Plain, Fit::Box, 0, nullptr },
    { "so360Radio", "collect from the 360 map", Kind::Radio, "controlPanel", 74, 6, 59, 17, "360地图", Look::Plain, Fit::Box, 0, nullptr },
    { "baiduRadio", "collect from the Baidu map", Kind::Radio, "controlPanel", 139, 6, 64, 17, "百度地图", Look::Plain, Fit::Box, 0, nullptr },
    { "sogouRadio", "collect from the Sogou map (selected at start)", Kind::Radio, "controlPanel", 209, 6, 64, 17, "搜狗地图", Look::Plain, Fit::Box, Checked, nullptr },
    { "tengxunRadio", "collect from the Tengxun map", Kind::Radio, "controlPanel", 280, 6, 65, 17, "腾讯地图", Look::Plain, Fit::Box, 0, nullptr },
    { "regionEdit", "the region: a province and a city", Kind::Edit, "controlPanel", 3, 32, 121, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "regionHint", "how to write the region", Kind::Label, "controlPanel", 127, 35, 161, 13, "输入省份 城市，如“四川  成都”", Look::Plain, Fit::Text, 0, nullptr },
    { "keywordEdit", "the industry keywords", Kind::Edit, "controlPanel", 3, 57, 121, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "keywordHint", "how to write the keyword", Kind::Label, "controlPanel", 127, 60, 140, 13, "输入行业关键词，如“餐饮”", Look::Plain, Fit::Text, 0, nullptr },
    { "excludeEdit", "words a listing's name must not contain", Kind::Edit, "controlPanel", 3, 82, 121, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "excludeHint", "how to write the excluded words", Kind::Label, "controlPanel", 127, 85, 192, 13, "排除的关键词，多个词的用空格分开", Look::Plain, Fit::Text, 0, nullptr },
    { "mobileOnlyCheck", "keep only mobile numbers; listings without one are dropped", Kind::Check, "controlPanel", 3, 109, 141, 17, "只采集带手机号的数据", Look::Plain, Fit::Box, 0, nullptr },
    { "requireContactCheck", "drop listings without any contact", Kind::Check, "controlPanel", 150, 109, 150, 17, "过滤没有联系方式的数据", Look::Plain, Fit::Box, 0, nullptr },
    { "startButton", "starts a run; shows \"正在采集\" while one is on", Kind::Button, "controlPanel", 354, 30, 75, 25, "开始采集", Look::Plain, Fit::Box, 0, nullptr },
    { "stopButton", "stops the run; enabled only while one is on", Kind::Button, "controlPanel", 449, 30, 75, 25, "停止采集", Look::Plain, Fit::Box, Disabled, nullptr },
    { "statusLabel", "what the run is doing and the time left", Kind::Label, "controlPanel", 542, 32, 12, 13, "    ", Look::Alert, Fit::Text, 0, nullptr },
    { "rowCountLabel", "names the row count", Kind::Label, "controlPanel", 354, 64, 84, 13, "成功采集条数：", Look::Plain, Fit::Text, 0, nullptr },
    { "rowCountEdit", "the number of rows collected", Kind::Edit, "controlPanel", 435, 61, 52, 21, nullptr, Look::Plain, Fit::Box, ReadOnly, nullptr },
    { "duplicateCountLabel", "names the duplicate count", Kind::Label, "controlPanel", 502, 65, 60, 13, "去重条数：", Look::Plain, Fit::Text, 0, nullptr },
    { "duplicateCountEdit", "the number of listings refused as duplicates", Kind::Edit, "controlPanel", 559, 61, 52, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "exportCsvButton", "exports the table as CSV", Kind::Button, "controlPanel", 354, 95, 75, 25, "导出到CSV", Look::Plain, Fit::Box, 0, nullptr },
    { "exportExcelButton", "exports the table as an Excel workbook", Kind::Button, "controlPanel", 439, 95, 75, 25, "导出到Excel", Look::Plain, Fit::Box, 0, nullptr },
    { "exportVcfButton", "exports the table as vCards", Kind::Button, "controlPanel", 521, 95, 75, 25, "导出到vcf", Look::Plain, Fit::Box, 0, nullptr },
    { "vcfHelpMark", "says what a vcf file is for when the pointer rests on it", Kind::Label, "controlPanel", 611, 100, 12, 16, "??", Look::HelpMark, Fit::Text, 0, "vcf文件用于导入到手机通讯录" },
    { "clearButton", "empties the table; does nothing while a run is on", Kind::Button, "controlPanel", 354, 126, 40, 25, "清空", Look::Plain, Fit::Box, 0, nullptr },
    { "makerNameLabel", "the maker's name, set as the window starts", Kind::Label, "controlPanel", 699, 31, 0, 0, nullptr, Look::Plain, Fit::Text, 0, nullptr },
    { "makerSiteLink", "the maker's web address, set as the window starts; a click opens it", Kind::Label, "controlPanel", 759, 31, 0, 0, nullptr, Look::Link, Fit::AfterName, 0, "官网" },
    { "contactLineLabel", "the maker's contact line, set as the window starts", Kind::Label, "controlPanel", 699, 54, 0, 0, nullptr, Look::Plain, Fit::Text, 0, nullptr },
    { "guideLink", "opens the user guide; kept hidden", Kind::Label, "controlPanel", 699, 77, 72, 13, "软件使用手册", Look::Link, Fit::Text, Hidden, nullptr },
    { "newVersionLink", "appears with a newer version's number; a click opens the download page (never markup: the number comes from the network)", Kind::Label, "controlPanel", 699, 106, 48, 13, "有新版本", Look::AlertLink, Fit::Text, Hidden | PlainText, nullptr },

    // --- Diagnostics, beyond the right edge where the user cannot reach them --
    { "togglePanelButton", "shows the browser panel, or hides it when shown", Kind::Button, "mainWindow", 1119, 193, 75, 25, "Button2", Look::Plain, Fit::Box, 0, nullptr },
    { "spareGaodeButton", "left from the Gaode driver's development; bound to nothing", Kind::Button, "mainWindow", 1136, 223, 75, 25, "Button7", Look::Plain, Fit::Box, 0, nullptr },
    { "spareBaiduButton", "left from the Baidu driver's development; bound to nothing", Kind::Button, "mainWindow", 1127, 249, 75, 25, "Button9", Look::Plain, Fit::Box, 0, nullptr },
    { "showPanelButton", "shows the browser panel, every time", Kind::Button, "mainWindow", 1136, 280, 75, 25, "Button10", Look::Plain, Fit::Box, 0, nullptr },
    { "blankPageButton", "blanks the page, which ends whatever the page was doing", Kind::Button, "controlPanel", 1127, 80, 75, 25, "test2", Look::Plain, Fit::Box, 0, nullptr },
};
// clang-format on

const std::size_t controlCount = sizeof(controls) / sizeof(controls[0]);

const Control *find(const char *name)
{
    for (const Control &control : controls) {
        if (std::strcmp(control.name, name) == 0)
            return &control;
    }
    return nullptr;
}

} // namespace WindowLayout
