#include "engine/sites/TengxunDriver.h"

#include "engine/Collector.h"
#include "engine/JsString.h"

const QString TengxunDriver::codeProbeScript
    = QStringLiteral("if($j){    if($j(\"#v_code_button\").length>0){app.updateStep(\"20\");}    }");

const QString TengxunDriver::resultScript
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

const QString TengxunDriver::nextPageScript = QStringLiteral(
    "$j(\"a[class='InlineBlock']\").each(function(){if(this.innerText==\"下一页\"){ this.click(); "
    "app.updateStep(\"3\"); return false;}});");

const QString TengxunDriver::hideSiteEntryScript
    = QStringLiteral("$j(\"#v_code_input\").hide();$j(\"#v_code_button\").hide();");

QString TengxunDriver::searchScript(const QString &searchLiteral)
{
    // The search text arrives as a complete string literal, so that quotes or
    // backslashes typed by the user are searched for instead of ending the script.
    return QStringLiteral("$j(\"#PoiSearch\").val(") + searchLiteral
        + QStringLiteral("); $j(\"#POISearchButton\").click(); app.updateStep(\"3\");");
}

QString TengxunDriver::submitCodeScript(const QString &codeLiteral)
{
    return QStringLiteral("$j(\"#v_code_input\").val(") + codeLiteral
        + QStringLiteral("); $j(\"#v_code_button\").click();");
}

void TengxunDriver::setStep(Step step)
{
    m_step = step;
    leaveOpening();
}

bool TengxunDriver::takeStepReport(const QString &value)
{
    const auto step = stepFromReport(value, { Step::ReadList, Step::TurnPage, Step::CodeAsked });
    if (step)
        setStep(*step);
    return step.has_value();
}

void TengxunDriver::tick()
{
    log(QStringLiteral("Tengxun step:") + QString::number(stepNumber()));
    detectDead();
    if (!m_collector.isRunning())
        return;
    // The site may ask for a code after any request, so look at every tick.
    executeJavaScript(codeProbeScript);
    buildQueueOnce();

    if (typesSearch(m_step == Step::TypeSearch)) {
        executeJavaScript(aliasScript);
        executeJavaScript(searchScript(searchLiteral()));
    }
    if (opening())
        return;
    if (m_step == Step::ReadList)
        readPage(resultScript);
    if (m_step == Step::TurnPage) {
        if (turnAwaited())
            m_step = Step::ReadList;
        else
            executeJavaScript(nextPageScript);
    }
    if (m_step == Step::CodeAsked) {
        // The user types the code into the window instead of the page.
        executeJavaScript(hideSiteEntryScript);
        m_collector.showVerification(Verification::Code);
    }
}

void TengxunDriver::detectDead()
{
    log(QStringLiteral("TOBJTengxun.detectDead()"));
    if (opening())
        return;
    // However long the user takes over the code, the search is not given up.
    if (m_step == Step::CodeAsked || m_collector.verification() != Verification::None) {
        run().stallCount = 0;
        return;
    }
    countStall(
        m_collector.rowsMoved(),
        [this](int count) { return count > 10 || (count >= 5 && m_step == Step::TurnPage); },
        QStringLiteral("TOBJTengxun dead step="));
}

bool TengxunDriver::submitCode(const QString &code)
{
    if (code.isEmpty()) {
        m_collector.tellUser(QStringLiteral("请输入验证码"));
        return false;
    }
    // The code goes in as a string literal: whatever the user typed reaches
    // the site's form as typed and cannot end the script early.
    executeJavaScript(submitCodeScript(jsStringLiteral(code)));
    m_collector.hideVerification();
    setStep(Step::ReadList);
    return true;
}
