#pragma once
// CAboutDlg: the About box (dialog 100), opened from the system menu. No members, no data
// exchange, an empty message map: OK and the close box end it the framework's usual way.

#include "platform/ui/Dialog.h"
#include "ui/resource.h"

class CAboutDlg : public CDialogEx {
public:
    CAboutDlg();

    static constexpr unsigned IDD = IDD_ABOUTBOX;
};
