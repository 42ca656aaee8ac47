#pragma once

class IMessages;
class IRunDisplay;
class IRunInputs;
class IVerifyPanels;

// The roles of the main window a collection run works with, handed over
// together. Each user includes only the roles it calls.
struct RunWindow
{
    IRunInputs &inputs;
    IRunDisplay &display;
    IVerifyPanels &panels;
    IMessages &messages;
};
