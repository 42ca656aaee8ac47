#include "engine/dituTengxun.h"

#include "engine/CollectionRun.h"
#include "engine/DriverCommon.h"
#include "engine/IBrowser.h"
#include "engine/IMessages.h"
#include "engine/IRunDisplay.h"
#include "engine/IVerifyPanels.h"
#include "engine/JsString.h"
#include "engine/RunController.h"

const QString TOBJTengxun::codeProbeScript
    = QStringLiteral("if($j){    if($j(\"#v_code_button\").length>0){app.updateStep(\"20\");}    }");

const QString TOBJTengxun::resultScript
    = QStringLiteral("if($j(\"#PoiResultDiv div.ShowAllPoisButton\").length>0){$j(\"#PoiResultDiv "
                     "div.ShowAllPoisButton\").click();}else{"
                     " $j(\"#PoiItemsDiv div.PoiItem\").each( "
                     "function(){ "
                     "var t=$j(this).find(\"span[class='PoiName']\")[0];"
                     "var poi=$j(this).find(\"div[class='poiRichInfo']\")[0];"
                     "var childNum = $j(poi).children().length;"
                     "var p=$j(poi).children()[childNum-2];"
                     "var a=$j(poi).children()[childNum-1];"
                     "var title=\"\";var addr=\"\";var phone=\"\";"
                     "if(t){title=t.innerText};  if(p){phone=p.innerText;};  if(a){addr=a.innerText}; "
                     "app.setDataRow(title,phone,addr);"
                     "}); app.updateStep(\"4\");  }");

const QString TOBJTengxun::nextPageScript = QStringLiteral(
    "$j(\"a[class='InlineBlock']\").each(function(){if(this.innerText==\"下一页\"){ this.click(); "
    "app.updateStep(\"3\"); return false;}});");

const QString TOBJTengxun::hideSiteEntryScript
    = QStringLiteral("$j(\"#v_code_input\").hide();$j(\"#v_code_button\").hide();");

QString TOBJTengxun::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$j(\"#PoiSearch\").val(") + searchLiteral
        + QStringLiteral("); $j(\"#POISearchButton\").click(); app.updateStep(\"3\");");
}

QString TOBJTengxun::submitCodeScript(const QString &codeLiteral)
{
    return QStringLiteral("$j(\"#v_code_input\").val(") + codeLiteral
        + QStringLiteral("); $j(\"#v_code_button\").click();");
}

void TOBJTengxun::processDituTengxun()
{
    CollectionRun &run = m_ctl.run();
    m_ctl.log(QStringLiteral("Tengxun step:") + QString::number(run.currentStep.load()));
    detectDead();

    IBrowser &browser = m_ctl.browser();
    // The site may ask for a code after any request, so look at every tick.
    browser.executeJavaScript(codeProbeScript);
    DriverCommon::buildQueueOnce(m_ctl);

    const int step = run.currentStep;
    if (step == 0 || step == 1) {
        browser.executeJavaScript(DriverCommon::aliasScript);
        browser.executeJavaScript(searchScript(DriverCommon::searchLiteral(m_ctl)));
    }
    if (run.currentStep == 3)
        DriverCommon::readPage(m_ctl, resultScript);
    if (run.currentStep == 4 && !DriverCommon::turnAwaited(m_ctl))
        browser.executeJavaScript(nextPageScript);
    if (run.currentStep == 20) {
        // The user types the code into the window instead of the page.
        browser.executeJavaScript(hideSiteEntryScript);
        IVerifyPanels &panels = m_ctl.panels();
        if (!panels.isPanel2Visible())
            panels.setPanel2Visible(true);
        panels.setPanel4Visible(true);
        panels.setPanel5Visible(true);
    }
}

void TOBJTengxun::detectDead()
{
    m_ctl.log(QStringLiteral("TOBJTengxun.detectDead()"));
    CollectionRun &run = m_ctl.run();
    if (run.currentStep <= 0)
        return;
    // However long the user takes over the code, the search is not given up.
    if (run.currentStep == 20 || m_ctl.panels().isPanel2Visible()) {
        run.stallCount = 0;
        return;
    }
    const bool progress = m_ctl.display().resultCountText() != run.lastResultCount;
    DriverCommon::countStall(
        m_ctl, progress, [&run](int count) { return count > 10 || (count >= 5 && run.currentStep == 4); },
        QStringLiteral("TOBJTengxun dead step="), [this] { completedQuery(); });
}

void TOBJTengxun::completedQuery()
{
    DriverCommon::completedQuery(m_ctl);
}

void TOBJTengxun::Button11Click()
{
    IVerifyPanels &panels = m_ctl.panels();
    const QString code = panels.verifyCodeText();
    if (code.isEmpty()) {
        m_ctl.messages().showMessage(QStringLiteral("请输入验证码"));
        return;
    }
    // The code goes in as a string literal: whatever the user typed reaches
    // the site's form as typed and cannot end the script early.
    m_ctl.browser().executeJavaScript(submitCodeScript(jsStringLiteral(code)));
    if (panels.isPanel2Visible())
        panels.setPanel2Visible(false);
    panels.setPanel4Visible(false);
    panels.setPanel5Visible(false);
    panels.setVerifyCodeText(QString());
    m_ctl.run().currentStep = 3;
}
