#pragma once

#include <QString>

class RunController;

// Drives the Tengxun map site: type the search, read each result page, follow
// "下一页", and hand the site's verification code over to the user when the
// site asks for one.
class TOBJTengxun
{
public:
    explicit TOBJTengxun(RunController &ctl)
        : m_ctl(ctl)
    { }

    void processDituTengxun();
    void detectDead();
    void completedQuery();
    // The window's "提交" button: sends the code typed into Edit1 to the site.
    void Button11Click();

    static const QString codeProbeScript;
    static QString searchScript(const QString &searchLiteral);
    static const QString resultScript;
    static const QString nextPageScript;
    static const QString hideSiteEntryScript;
    static QString submitCodeScript(const QString &codeLiteral);

private:
    RunController &m_ctl;
};
