#pragma once
// CTarvexApp: the application object. InitInstance starts the platform services, runs the main
// window modally and always returns false, so the program ends when the window closes.

#include "platform/ui/Application.h"
#include "ui/StartOptions.h"

class CTarvexApp : public CWinApp {
public:
    CTarvexApp();

    bool InitInstance() override;

    // What the command line asks of the main window; none: the window's own defaults.
    void SetStartOptions(const StartOptions& options) { m_startOptions = options; }

protected:
    void DeclareCommandMap(CMessageMap& map) override;

private:
    StartOptions m_startOptions;
};
