#include "app/WindowLayout.h"

#include <cstring>

namespace WindowLayout {

// clang-format off
const Control controls[] = {
    // --- Banner strip --------------------------------------------------------
    // The product's banner picture (1121 x 57), stretched across the top.
    { "Image1", Kind::Picture, "Form1", 0, 0, 1120, 57, nullptr, Look::Plain, Fit::Top, 0, nullptr },
    // The product's slogan, written over the banner.
    { "Label16", Kind::Label, "Form1", 122, 9, 836, 39, "电子地图综合服务搜索/位置大数据采集/地图定位/精准高效",
      Look::BannerTitle, Fit::TextCentred, 0, nullptr },

    // --- Result area ---------------------------------------------------------
    // The result table: number, name, contacts, address, region, keyword.
    { "StringGrid1", Kind::Grid, "Form1", 0, 57, 1121, 416, nullptr, Look::Plain, Fit::Client, 0, nullptr },
    // The browser panel over the table's right-hand part: shown when a site
    // asks for a verification, and by the diagnostics.
    { "Panel2", Kind::Panel, "StringGrid1", 530, -36, 551, 377, nullptr, Look::Cream, Fit::Box, Hidden, nullptr },
    // The map page the run drives. It lies under the table's list while the
    // panel is hidden, so that the page keeps running as a visible one.
    { "Chromium1", Kind::Page, "Panel2", -11, 0, 551, 337, nullptr, Look::Plain, Fit::Placed, 0, nullptr },
    // Reloads the page shown in the panel.
    { "Button8", Kind::Button, "Panel2", 236, 343, 75, 25, "刷新页面", Look::Plain, Fit::Box, 0, nullptr },
    // Covers the top of the page whenever the panel is shown.
    { "Panel3", Kind::Panel, "Panel2", 0, 0, 551, 129, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    // Tells the user why the panel came up.
    { "Label14", Kind::Label, "Panel3", 148, 67, 150, 16, "请求频繁，请输入验证", Look::Large, Fit::Text, 0,
      nullptr },
    // Covers the site's own code entry while the user types Tengxun's code
    // into the window.
    { "Panel4", Kind::Panel, "Panel2", 200, 98, 351, 279, nullptr, Look::Plain, Fit::Box, Hidden, nullptr },
    // The window's entry for Tengxun's verification code.
    { "Panel5", Kind::Panel, "Panel2", 0, 232, 551, 140, nullptr, Look::Plain, Fit::Box, Hidden, nullptr },
    // The code as the user reads it off the page.
    { "Edit1", Kind::Edit, "Panel5", 11, 12, 92, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    // Hands the code to the site and hides the panel.
    { "Button11", Kind::Button, "Panel5", 121, 12, 57, 19, "提交", Look::Plain, Fit::Box, 0, nullptr },
    // How to get another code.
    { "Label15", Kind::Label, "Panel5", 11, 49, 156, 13, "（点击验证码可切换验证码）", Look::Plain, Fit::Text, 0,
      nullptr },

    // --- Control panel -------------------------------------------------------
    // Holds every control of a run along the bottom.
    { "Panel1", Kind::RaisedPanel, "Form1", 0, 472, 1121, 154, nullptr, Look::Plain, Fit::Bottom, 0, nullptr },
    // The map site a run collects from; Sogou at start.
    { "GaodeRadioBtn", Kind::Radio, "Panel1", 3, 6, 69, 17, "高德地图", Look::Plain, Fit::Box, 0, nullptr },
    { "RadioBtn360", Kind::Radio, "Panel1", 74, 6, 59, 17, "360地图", Look::Plain, Fit::Box, 0, nullptr },
    { "BaiduRadioBtn", Kind::Radio, "Panel1", 139, 6, 64, 17, "百度地图", Look::Plain, Fit::Box, 0, nullptr },
    { "SogouRadioBtn", Kind::Radio, "Panel1", 209, 6, 64, 17, "搜狗地图", Look::Plain, Fit::Box, Checked, nullptr },
    { "TengxunRadioBtn", Kind::Radio, "Panel1", 280, 6, 65, 17, "腾讯地图", Look::Plain, Fit::Box, 0, nullptr },
    // The region: a province and a city.
    { "cityEdit", Kind::Edit, "Panel1", 3, 32, 121, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "Label1", Kind::Label, "Panel1", 127, 35, 161, 13, "输入省份 城市，如“四川  成都”", Look::Plain, Fit::Text, 0,
      nullptr },
    // The industry keyword.
    { "keywordEdit", Kind::Edit, "Panel1", 3, 57, 121, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "Label2", Kind::Label, "Panel1", 127, 60, 140, 13, "输入行业关键词，如“餐饮”", Look::Plain, Fit::Text, 0,
      nullptr },
    // Words a listing's name must not contain.
    { "excludeEdit", Kind::Edit, "Panel1", 3, 82, 121, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    { "Label12", Kind::Label, "Panel1", 127, 85, 192, 13, "排除的关键词，多个词的用空格分开", Look::Plain,
      Fit::Text, 0, nullptr },
    // Keep only mobile numbers; listings without one are dropped.
    { "CheckBox1", Kind::Check, "Panel1", 3, 109, 141, 17, "只采集带手机号的数据", Look::Plain, Fit::Box, 0,
      nullptr },
    // Drop listings without any contact.
    { "CheckBox2", Kind::Check, "Panel1", 150, 109, 150, 17, "过滤没有联系方式的数据", Look::Plain, Fit::Box, 0,
      nullptr },
    // Starts a run; shows "正在采集" while one is on.
    { "caiji", Kind::Button, "Panel1", 354, 30, 75, 25, "开始采集", Look::Plain, Fit::Box, 0, nullptr },
    // Stops the run; enabled only while one is on.
    { "stopBtn", Kind::Button, "Panel1", 449, 30, 75, 25, "停止采集", Look::Plain, Fit::Box, Disabled, nullptr },
    // What the run is doing.
    { "statusLabel", Kind::Label, "Panel1", 542, 32, 12, 13, "    ", Look::Alert, Fit::Text, 0, nullptr },
    // The number of rows collected.
    { "Label3", Kind::Label, "Panel1", 354, 64, 84, 13, "成功采集条数：", Look::Plain, Fit::Text, 0, nullptr },
    { "resultCountEdit", Kind::Edit, "Panel1", 435, 61, 52, 21, nullptr, Look::Plain, Fit::Box, ReadOnly, nullptr },
    // The number of listings refused as duplicates.
    { "Label11", Kind::Label, "Panel1", 502, 65, 60, 13, "去重条数：", Look::Plain, Fit::Text, 0, nullptr },
    { "dupCountEdit", Kind::Edit, "Panel1", 559, 61, 52, 21, nullptr, Look::Plain, Fit::Box, 0, nullptr },
    // The three exports of the table.
    { "Button1", Kind::Button, "Panel1", 354, 95, 75, 25, "导出到CSV", Look::Plain, Fit::Box, 0, nullptr },
    { "Button3", Kind::Button, "Panel1", 439, 95, 75, 25, "导出到Excel", Look::Plain, Fit::Box, 0, nullptr },
    { "Button6", Kind::Button, "Panel1", 521, 95, 75, 25, "导出到vcf", Look::Plain, Fit::Box, 0, nullptr },
    // Says what a vcf file is for when the pointer rests on it.
    { "Label7", Kind::Label, "Panel1", 611, 100, 12, 16, "??", Look::HelpMark, Fit::Text, 0,
      "vcf文件用于导入到手机通讯录" },
    // Empties the table; does nothing while a run is on.
    { "clearBtn", Kind::Button, "Panel1", 354, 126, 40, 25, "清空", Look::Plain, Fit::Box, 0, nullptr },
    // The maker's name, set as the window starts.
    { "Label4", Kind::Label, "Panel1", 699, 31, 0, 0, nullptr, Look::Plain, Fit::Text, 0, nullptr },
    // The maker's web address, set as the window starts; a click opens it.
    { "Label5", Kind::Label, "Panel1", 759, 31, 0, 0, nullptr, Look::Link, Fit::AfterName, 0, "官网" },
    // The maker's contact line, set as the window starts.
    { "Label6", Kind::Label, "Panel1", 699, 54, 0, 0, nullptr, Look::Plain, Fit::Text, 0, nullptr },
    // Opens the user guide; kept hidden.
    { "guideLabel", Kind::Label, "Panel1", 699, 77, 72, 13, "软件使用手册", Look::Link, Fit::Text, Hidden, nullptr },
    // Appears with the newer version's number when the version check finds
    // one; a click opens the download page. The number comes from the
    // network, so the caption is never markup.
    { "Label13", Kind::Label, "Panel1", 699, 106, 48, 13, "有新版本", Look::AlertLink, Fit::Text,
      Hidden | PlainText, nullptr },

    // --- Diagnostics, beyond the right edge where the user cannot reach them --
    // Shows the browser panel, or hides it when shown.
    { "Button2", Kind::Button, "Form1", 1119, 193, 75, 25, "Button2", Look::Plain, Fit::Box, 0, nullptr },
    // Left from the Gaode driver's development; bound to nothing.
    { "Button7", Kind::Button, "Form1", 1136, 223, 75, 25, "Button7", Look::Plain, Fit::Box, 0, nullptr },
    // Left from the Baidu driver's development; bound to nothing.
    { "Button9", Kind::Button, "Form1", 1127, 249, 75, 25, "Button9", Look::Plain, Fit::Box, 0, nullptr },
    // Shows the browser panel, every time.
    { "Button10", Kind::Button, "Form1", 1136, 280, 75, 25, "Button10", Look::Plain, Fit::Box, 0, nullptr },
    // Blanks the page, which ends whatever the page was doing.
    { "Button5", Kind::Button, "Panel1", 1127, 80, 75, 25, "test2", Look::Plain, Fit::Box, 0, nullptr },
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
