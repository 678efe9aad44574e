// The main window's lifecycle: construction, creation with the refresh timer, the set-up of its
// controls, the data exchange, the system menu's About box, painting while minimized, closing.

#include "ui/TarvexDlg.h"

#include "board/IOBoard.h"
#include "board/IOBoardTCP.h"
#include "loader/IOBoardTCPBootloader.h"
#include "ui/AboutDlg.h"
#include "ui/StringFormat.h"
#include "ui/TarvexResources.h"

namespace {

// The DO buttons by DO index: relay outputs 0..7, then transistor outputs 8..15.
constexpr std::array<int, DIGITAL_OUTPUTS> DO_CONTROL_IDS = {
    IDC_DO1, IDC_DO2,  IDC_DO3,  IDC_DO4,  IDC_DO5,  IDC_DO6,  IDC_DO7,  IDC_DO8,
    IDC_DO9, IDC_DO10, IDC_DO11, IDC_DO12, IDC_DO13, IDC_DO14, IDC_DO15, IDC_DO16};
// No control has id 0.
constexpr int NO_CONTROL = 0;

// Output start-up states: the relay row's first check box, then the transistor row's.
constexpr std::uint32_t DO_PER_ROW = DIGITAL_OUTPUTS / 2;

constexpr std::array<int, 6> MAC_IDS = {IDC_MAC1, IDC_MAC2, IDC_MAC3, IDC_MAC4, IDC_MAC5, IDC_MAC6};
constexpr std::array<int, PWM_OUTPUTS> PWM_SCROLL_IDS = {IDC_SCROLL_PWM1, IDC_SCROLL_PWM2};
constexpr std::array<int, PWM_OUTPUTS> PWM_EDIT_IDS = {IDC_EDIT_PWM1, IDC_EDIT_PWM2};
constexpr std::array<int, PWM_OUTPUTS> PWM_INIT_IDS = {IDC_PWM1_INIT, IDC_PWM2_INIT};
constexpr std::uint32_t PWM_INIT_MIN = PWM_MIN;
constexpr std::uint32_t PWM_INIT_MAX = PWM_MAX;

// The controls whose click only copies the controls into the members.
constexpr std::array<int, 11> OPTION_IDS = {
    IDC_MODE_ON_OFF,      IDC_MODE_BLINK_OFF, IDC_MODE_BLINK_100MS, IDC_MODE_BLINK_250MS,
    IDC_MODE_BLINK_500MS, IDC_MODE_BLINK_1S,  IDC_MODE_BLINK_1_5S,  IDC_MODE_BLINK_2S,
    IDC_LINK_USB,         IDC_LINK_TCP,       IDC_ONLY_MONITORING};

// The connection address as the links are given it.
constexpr const char* CONNECT_ADDRESS_FORMAT = "%d.%d.%d.%d";

// Integer halves as the icon placement rounds them.
constexpr int CENTRE_ROUNDING = 1;
constexpr int HALVES = 2;

IconHandle LoadApplicationIcon() {
    // Without an application object (a test that builds only the window) the icon comes from
    // the resources directly.
    const CWinApp* app = AfxGetApp();
    return app != nullptr ? app->LoadIcon(IDR_MAINFRAME) : LoadIcon(IDR_MAINFRAME);
}

} // namespace

CTarvexDlg::CTarvexDlg(CWnd* pParent) : CDialogEx(IDD, pParent) {
    // Comes before the loads below, which look up their pictures by resource id.
    RegisterTarvexResources();
    m_hIcon = LoadApplicationIcon();
    m_hBmpDiOff = LoadBitmap(IDB_DI_OFF);
    m_hBmpDiOn = LoadBitmap(IDB_DI_ON);
    m_hIconDoUnknown = LoadIcon(IDI_DO_UNKNOWN);
    m_hIconDoOn = LoadIcon(IDI_DO_ON);
    m_hIconDoOff = LoadIcon(IDI_DO_OFF);
}

CTarvexDlg::~CTarvexDlg() {
    // The window owns its link and loader; Cancel has normally released them already.
    delete m_pBoard;
    // Deleting a null pointer does nothing, so this also holds when no link or loader was ever
    // made.
    delete m_pLoader;
}

// Maps index 0 to IDC_DO1 and 15 to IDC_DO16; 16 and above give 0, an id no control has, instead
// of reading past the table.
int CTarvexDlg::DoControlId(std::uint32_t index) {
    return index < DO_CONTROL_IDS.size() ? DO_CONTROL_IDS[index] : NO_CONTROL;
}

// Gives null when there is no link, when the link is not TCP, or when the object is not a
// CIOBoardTCP after all, so callers must test the result. The window keeps ownership.
CIOBoardTCP* CTarvexDlg::GetTcpLink() const {
    if (m_pBoard == nullptr || m_pBoard->GetLinkType() != TCP_LINK_TYPE) {
        return nullptr;
    }
    return dynamic_cast<CIOBoardTCP*>(m_pBoard);
}

std::string CTarvexDlg::GetConnectAddress() const {
    std::uint8_t f0 = 0;
    std::uint8_t f1 = 0;
    std::uint8_t f2 = 0;
    std::uint8_t f3 = 0;
    m_ipConnect.GetAddress(f0, f1, f2, f3);
    return StringFormat(CONNECT_ADDRESS_FORMAT, f0, f1, f2, f3);
}

// Takes the entries straight from the controls, so they do not depend on a data exchange having
// succeeded. portRead tells an unreadable port apart from a real 0, as GetDlgItemInt returns 0 for
// both.
CTarvexDlg::EntriesAtClick CTarvexDlg::ReadEntriesAtClick() const {
    EntriesAtClick entries;
    entries.link = CheckedLinkRadio();
    entries.monitoring = IsDlgButtonChecked(IDC_ONLY_MONITORING);
    entries.port = GetDlgItemInt(IDC_PORT, &entries.portRead, false);
    entries.address = GetConnectAddress();
    entries.hexPath = GetDlgItemText(IDC_HEX_PATH);
    return entries;
}

// Notes the button's state before the full exchange and stores it in bMember afterwards, whether
// or not the exchange succeeded. The click is therefore kept even when another field, such as a
// PWM start-up value out of range, makes UpdateData fail. The return value still reports that
// failure.
bool CTarvexDlg::UpdateDataAfterClick(int nIDButton, int& bMember) {
    const int clicked = IsDlgButtonChecked(nIDButton);
    const bool exchanged = UpdateData(true);
    bMember = clicked;
    // If the button changed while the exchange ran, it is put back, so that the button and bMember
    // agree.
    if (IsDlgButtonChecked(nIDButton) != clicked) {
        CheckDlgButton(nIDButton, clicked);
    }
    return exchanged;
}

// Runs in both directions: UpdateData(true) copies controls into members, UpdateData(false)
// members into controls. DDX_Control instead binds a member object to its control, so those
// objects can be used only after the first exchange. Three groups are split off into helpers so
// that the Show functions can refresh them alone.
void CTarvexDlg::DoDataExchange(CDataExchange* pDX) {
    CDialogEx::DoDataExchange(pDX);
    // 1. The input pictures.
    for (std::uint32_t i = 0; i < DIGITAL_INPUTS; ++i) {
        DDX_Control(pDX, IDC_INPUT_FIRST + static_cast<int>(i), m_stInput[i]);
    }
    // 2, 3. DO mode and the DO buttons.
    DDX_Radio(pDX, IDC_MODE_ON_OFF, m_nDoMode);
    ExchangeOutputChecks(pDX);
    // 4, 5. The analog bars, then their values.
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        DDX_Control(pDX, AI_BAR_IDS[i], m_progAi[i]);
    }
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        DDX_Text(pDX, AI_EDIT_IDS[i], m_nAi[i]);
    }
    // 6..9. Connection.
    DDX_Radio(pDX, IDC_LINK_USB, m_nLink);
    DDX_Control(pDX, IDC_IP_CONNECT, m_ipConnect);
    DDX_Text(pDX, IDC_PORT, m_nPort);
    DDX_Check(pDX, IDC_CONNECT, m_bConnect);
    // 10..13. Output start-up states, analog inputs enabled, MAC, the board's port and address.
    ExchangeBoardSettings(pDX);
    // 14, 15. Calibration channel, "Only monitoring".
    DDX_Radio(pDX, IDC_CAL_CHANNEL1, m_nCalChannel);
    DDX_Check(pDX, IDC_ONLY_MONITORING, m_bOnlyMonitoring);
    // 16, 17. The PWM bars, then their values.
    for (std::uint32_t i = 0; i < PWM_OUTPUTS; ++i) {
        DDX_Control(pDX, PWM_SCROLL_IDS[i], m_scrollPwm[i]);
    }
    for (std::uint32_t i = 0; i < PWM_OUTPUTS; ++i) {
        DDX_Text(pDX, PWM_EDIT_IDS[i], m_nPwm[i]);
    }
    // 18, 19. Bootloader.
    DDX_Text(pDX, IDC_HEX_PATH, m_strHexPath);
    DDX_Check(pDX, IDC_LOADER_CONNECT, m_bLoaderConnect);
    // 20, 21. PWM start-up values; "Blink once".
    ExchangePwmInit(pDX);
    DDX_Check(pDX, IDC_BLINK_ONCE, m_bBlinkOnce);
}

void CTarvexDlg::ExchangeOutputChecks(CDataExchange* pDX) {
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        DDX_Check(pDX, DoControlId(i), m_bOut[i]);
    }
}

void CTarvexDlg::ExchangeBoardSettings(CDataExchange* pDX) {
    for (std::uint32_t i = 0; i < DO_PER_ROW; ++i) {
        DDX_Check(pDX, IDC_DO_INIT1 + static_cast<int>(i), m_bDoInit[i]);
    }
    // The second row has its own run of ids and fills the upper half of the array: with 8 outputs
    // per row, i = 3 pairs IDC_DO_INIT9 + 3 with m_bDoInit[11]. The ids within each row must stay
    // consecutive.
    for (std::uint32_t i = 0; i < DO_PER_ROW; ++i) {
        DDX_Check(pDX, IDC_DO_INIT9 + static_cast<int>(i), m_bDoInit[DO_PER_ROW + i]);
    }
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        DDX_Check(pDX, IDC_AI_ENABLE1 + static_cast<int>(i), m_bAiEnable[i]);
    }
    for (std::size_t i = 0; i < MAC_IDS.size(); ++i) {
        DDX_Text(pDX, MAC_IDS[i], m_nMac[i]);
    }
    DDX_Text(pDX, IDC_BOARD_PORT, m_nBoardPort);
    DDX_Control(pDX, IDC_IP_BOARD, m_ipBoard);
    DDX_Control(pDX, IDC_IP_MASK, m_ipMask);
    DDX_Control(pDX, IDC_IP_GATEWAY, m_ipGateway);
}

void CTarvexDlg::ExchangePwmInit(CDataExchange* pDX) {
    // Each checked against the PWM range.
    for (std::uint32_t i = 0; i < PWM_OUTPUTS; ++i) {
        DDX_Text(pDX, PWM_INIT_IDS[i], m_nPwmInit[i]);
        // The range check must directly follow the exchange of the same field, because a failed
        // check returns the focus to the control exchanged last.
        DDV_MinMaxUInt(pDX, m_nPwmInit[i], PWM_INIT_MIN, PWM_INIT_MAX);
    }
}

// Writes only the DO buttons from m_bOut. A full UpdateData(false) would also overwrite whatever
// the operator is typing in the edits.
void CTarvexDlg::ShowOutputChecks() {
    CDataExchange show(this, false);
    ExchangeOutputChecks(&show);
}

void CTarvexDlg::ShowPwmValue(std::uint32_t channel) {
    // A channel past the last PWM output is ignored, which keeps both table lookups below in
    // range.
    if (channel >= PWM_OUTPUTS) {
        return;
    }
    CDataExchange show(this, false);
    DDX_Text(&show, PWM_EDIT_IDS[channel], m_nPwm[channel]);
}

// Writes the start-up states, enabled inputs, MAC, port and PWM start-up values to the controls.
// The board's address, mask and gateway are only bound by the exchange, so new values for them
// have to be set on the address controls themselves.
void CTarvexDlg::ShowBoardSettings() {
    CDataExchange show(this, false);
    ExchangeBoardSettings(&show);
    ExchangePwmInit(&show);
}

void CTarvexDlg::DeclareMessageMap(CMessageMap& map) {
    // OK and Cancel get handlers of their own because the framework's defaults would end the
    // dialog directly, without the transfer check or the release of the link and loader.
    map.On(BN_CLICKED, IDOK, this, &CTarvexDlg::OnBnClickedOk)
        .On(BN_CLICKED, IDCANCEL, this, &CTarvexDlg::OnBnClickedCancel);
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        // The index is captured by value, so each button's handler keeps its own i after the loop
        // has moved on.
        map.On(BN_CLICKED, DoControlId(i), [this, i] { OnDoClicked(i); });
    }
    for (const int id : OPTION_IDS) {
        map.On(BN_CLICKED, id, this, &CTarvexDlg::OnOptionChanged);
    }
    map.On(BN_CLICKED, IDC_CONNECT, this, &CTarvexDlg::OnBnClickedConnect)
        .On(BN_CLICKED, IDC_RESET, this, &CTarvexDlg::OnBnClickedReset)
        .On(BN_CLICKED, IDC_SET, this, &CTarvexDlg::OnBnClickedSet)
        .On(BN_CLICKED, IDC_GET, this, &CTarvexDlg::OnBnClickedGet)
        .On(BN_CLICKED, IDC_IDENTIFICATION, this, &CTarvexDlg::OnBnClickedIdentification)
        .On(BN_CLICKED, IDC_CAL_MIN, this, &CTarvexDlg::OnBnClickedMin)
        .On(BN_CLICKED, IDC_CAL_CEN, this, &CTarvexDlg::OnBnClickedCen)
        .On(BN_CLICKED, IDC_CAL_CEN_A, this, &CTarvexDlg::OnBnClickedCenA)
        .On(BN_CLICKED, IDC_CAL_MAX, this, &CTarvexDlg::OnBnClickedMax)
        .On(BN_CLICKED, IDC_CAL_SAVE, this, &CTarvexDlg::OnBnClickedSave)
        .On(BN_CLICKED, IDC_CAL_RESET, this, &CTarvexDlg::OnBnClickedCalReset)
        .On(BN_CLICKED, IDC_LOAD, this, &CTarvexDlg::OnBnClickedLoad)
        .On(BN_CLICKED, IDC_LOADER_CONNECT, this, &CTarvexDlg::OnBnClickedLoaderConnect);
}

// Returning -1 makes the window's creation fail, so the refresh timer is started only once the
// base class has succeeded.
int CTarvexDlg::OnCreate() {
    if (CDialogEx::OnCreate() == -1) {
        return -1;
    }
    SetTimer(REFRESH_TIMER_ID, REFRESH_PERIOD_MS);
    return 0;
}

bool CTarvexDlg::OnInitDialog() {
    // Must run before the base call, whose first data exchange copies the members into the
    // controls; a member changed later would not show until another exchange.
    ApplyStartOptions();
    CDialogEx::OnInitDialog();

    // The About item goes into the system menu, after a separator.
    CMenu* pSysMenu = GetSystemMenu(false);
    // Without a system menu or the item's text the window still opens, just without the About
    // entry. Choosing the entry arrives in OnSysCommand as IDM_ABOUTBOX.
    if (pSysMenu != nullptr) {
        std::string strAboutMenu;
        LoadString(IDS_ABOUTBOX, strAboutMenu);
        if (!strAboutMenu.empty()) {
            pSysMenu->AppendMenu(MF_SEPARATOR);
            pSysMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, strAboutMenu);
        }
    }

    // The same icon is set twice: true sets the large one, false the small one.
    SetIcon(m_hIcon, true);
    SetIcon(m_hIcon, false);

    SetUpControls();
    // Comes after SetUpControls, which puts the default address into the connection control and
    // would overwrite one set earlier.
    ApplyStartConnection();
    return true;
}

// Needs the bindings made by the first data exchange, so it may run only after the base
// OnInitDialog. It gives the controls their pictures, ranges and default addresses, none of which
// the exchange carries.
void CTarvexDlg::SetUpControls() {
    for (CStatic& input : m_stInput) {
        input.SetBitmap(m_hBmpDiOff);
    }
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        // A button that cannot be found is skipped, and the others still get their icon.
        if (auto* button = GetDlgItemAs<CButton>(DoControlId(i))) {
            button->SetIcon(m_hIconDoUnknown);
        }
    }
    for (CProgressCtrl& bar : m_progAi) {
        // The range is set before the position, because a progress bar limits its position to the
        // range in force.
        bar.SetRange(AI_BAR_MIN, AI_BAR_MAX);
        bar.SetPos(AI_BAR_MIN);
        bar.SetBarColor(AI_BAR_COLOR);
        bar.SetStep(AI_BAR_STEP);
    }
    for (CScrollBar& bar : m_scrollPwm) {
        // The range is set without redrawing, and the position call that follows paints the bar
        // once.
        bar.SetScrollRange(PWM_MIN, PWM_MAX, false);
        bar.SetScrollPos(PWM_MIN, true);
    }
    m_ipConnect.SetAddress(DEFAULT_BOARD_ADDRESS);
    m_ipBoard.SetAddress(DEFAULT_BOARD_ADDRESS);
    m_ipMask.SetAddress(DEFAULT_BOARD_MASK);
    m_ipGateway.SetAddress(DEFAULT_BOARD_GATEWAY);
}

void CTarvexDlg::OnSysCommand(std::uint32_t nID, std::intptr_t lParam) {
    // Windows uses the low four bits of a system command id for itself, so they are masked off
    // before the comparison. Every other command goes on to the base class; otherwise moving,
    // sizing and closing from the menu would stop working.
    if ((nID & SYSTEM_COMMAND_MASK) == IDM_ABOUTBOX) {
        CAboutDlg dlgAbout;
        dlgAbout.DoModal();
    } else {
        CDialogEx::OnSysCommand(nID, lParam);
    }
}

void CTarvexDlg::OnPaint() {
    // The base class paints the normal window. Only a minimized one goes on below, where the icon
    // is drawn by hand.
    if (!IsIconic()) {
        CDialogEx::OnPaint();
        return;
    }
    // Made only on this path, since constructing it begins the painting and marks the area as
    // done. Without that Windows would keep sending paint messages.
    CPaintDC dc(this);
    SendMessage(WM_ICONERASEBKGND, dc.GetSafeHdc(), 0);
    const int cxIcon = GetSystemMetrics(SM_CXICON);
    const int cyIcon = GetSystemMetrics(SM_CYICON);
    CRect rect;
    GetClientRect(&rect);
    // The added 1 rounds an odd remainder up: a client width of 37 with a 32 wide icon gives (37 -
    // 32 + 1) / 2 = 3, while a width of 36 gives 5 / 2 = 2.
    const int x = (rect.Width() - cxIcon + CENTRE_ROUNDING) / HALVES;
    const int y = (rect.Height() - cyIcon + CENTRE_ROUNDING) / HALVES;
    dc.DrawIcon(x, y, m_hIcon);
}

IconHandle CTarvexDlg::OnQueryDragIcon() {
    return m_hIcon;
}

void CTarvexDlg::OnClose() {
    // The close box must not cut a firmware transfer short unasked.
    if (!MayStopTransfer()) {
        return;
    }
    // Stopped only after the transfer check has passed; if closing is refused, the live view and
    // loader status go on refreshing.
    KillTimer(REFRESH_TIMER_ID);
    CDialogEx::OnClose();
}

// Each tick refreshes the board's view first, then the loader's status. The timer id is not
// tested, so any other timer set on this window would trigger both as well.
void CTarvexDlg::OnTimer(std::uintptr_t nIDEvent) {
    RefreshLiveView();
    UpdateLoaderStatus();
    CDialogEx::OnTimer(nIDEvent);
}

void CTarvexDlg::OnBnClickedOk() {
    // Nothing: Enter must never close the window.
}

// The orderly way out: it asks first if a transfer would be cut short, and a refusal leaves link,
// loader and window untouched. Otherwise the link goes first, then the loader, and only then does
// the dialog end.
void CTarvexDlg::OnBnClickedCancel() {
    // Nor Esc.
    if (!MayStopTransfer()) {
        return;
    }
    ReleaseBoard();
    // A loader left running would outlive the window with its connection and worker.
    ReleaseLoader();
    DestroyIcon(m_hIconDoUnknown);
    // Ends the modal loop, so DoModal returns to CTarvexApp::InitInstance. It comes last so that
    // the link and loader are released while the window still exists.
    CDialogEx::OnCancel();
}
