#pragma once
// CTarvexApp: the application object. InitInstance starts the platform services, runs the main
// window modally and always returns false, so the program ends when the window closes.

#include "platform/ui/Application.h"

class CTarvexApp : public CWinApp {
public:
    CTarvexApp();

    bool InitInstance() override;

protected:
    void DeclareCommandMap(CMessageMap& map) override;
};
