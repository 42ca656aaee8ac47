#pragma once

#include "data/ResultTable.h"
#include "engine/CollectionRun.h"
#include "engine/RunController.h"
#include "engine/RunTableRules.h"
#include "support/FakeBrowser.h"
#include "support/FakeClock.h"
#include "support/FakeHttpClient.h"
#include "support/FakeMessages.h"
#include "support/FakeRunDisplay.h"
#include "support/FakeRunInputs.h"
#include "support/FakeTimer.h"
#include "support/FakeVerifyPanels.h"

// A run controller and its result table wired to fakes of the window's roles,
// the browser, the HTTP client, the timer and the clock, as the window wires
// the real ones.
struct EngineParts
{
    FakeRunInputs inputs;
    FakeRunDisplay display;
    FakeVerifyPanels panels;
    FakeMessages messages;
    FakeBrowser browser;
    FakeHttpClient http;
    FakeTimer timer1;
    FakeClock clock;
    CollectionRun run;
    RunTableRules rules { run, inputs, display };
    ResultTable table { run, rules };
    RunController controller { run, { inputs, display, panels, messages }, browser, http, timer1, table,
        clock };
};
