#pragma once

// Where the collector is. Every decision about a run goes by this, never by
// what a window shows.
enum class CollectorState {
    Idle, // no run; a new one can start
    OpeningStartPage, // the site's start page is loading; no search typed yet
    Searching, // the site's driver works through the searches
    WaitingForVerification, // the site wants a person: the browser panel is up
    Stopping, // the run is being ended; nothing new is taken on
};

// What the site asks of the person at the screen.
enum class Verification {
    None,
    InPage, // solved in the page itself (Gaode's slider, its throttling detour)
    Code, // a code read off the page and typed into the window (Tengxun)
};

// How a run ended.
enum class RunEnding {
    Finished, // the last search ran to its end
    Stopped, // the stop command, a signal, the window closed
};
