#pragma once
// CTarvexDlg: the main window (dialog 102). This file declares the whole window; its lifecycle,
// data exchange and set-up live in TarvexDlg.cpp, and the handlers in one file per concern:
// TarvexDlgLive.cpp (live view), TarvexDlgOutputs.cpp (outputs and PWM),
// TarvexDlgConnection.cpp (connect, reset), TarvexDlgCommands.cpp (configuration,
// calibration, identification) and TarvexDlgLoader.cpp (firmware loader).

#include "board/BoardConfig.h"
#include "board/Records.h"
#include "platform/ui/Framework.h"
#include "ui/LinkDefaults.h"
#include "ui/StartOptions.h"
#include "ui/resource.h"

#include <array>
#include <cstdint>
#include <string>

class CIOBoard;
class CIOBoardTCP;
class CIOBoardTCPBootloader;
struct HexFileRead;

// The refresh timer: id 0, one tick every 50 ms.
inline constexpr std::uintptr_t REFRESH_TIMER_ID = 0;
inline constexpr std::uint32_t REFRESH_PERIOD_MS = 50;

// The system menu reserves the low four bits of a command id.
inline constexpr std::uint32_t SYSTEM_COMMAND_MASK = 0xFFF0;

// Control set-up: the analog bars' range and colour, the PWM bars' range.
inline constexpr std::int16_t AI_BAR_MIN = 0;
inline constexpr std::int16_t AI_BAR_MAX = 10000;
inline constexpr std::uint32_t AI_BAR_COLOR = RGB(255, 0, 10);
inline constexpr int AI_BAR_STEP = 1;
inline constexpr int PWM_MIN = 0;
inline constexpr int PWM_MAX = 1023;

// Addresses and port the window starts with.
constexpr std::uint32_t MakeIpAddress(std::uint8_t a, std::uint8_t b, std::uint8_t c,
                                      std::uint8_t d) {
    return (static_cast<std::uint32_t>(a) << 24) | (static_cast<std::uint32_t>(b) << 16) |
           (static_cast<std::uint32_t>(c) << 8) | static_cast<std::uint32_t>(d);
}
inline constexpr std::uint32_t DEFAULT_BOARD_ADDRESS = MakeIpAddress(192, 168, 110, 77);
inline constexpr std::uint32_t DEFAULT_BOARD_MASK = MakeIpAddress(255, 255, 255, 0);
inline constexpr std::uint32_t DEFAULT_BOARD_GATEWAY = MakeIpAddress(192, 168, 110, 1);
// 00:08:DC:AB:CD:EF
inline constexpr std::array<std::uint32_t, 6> DEFAULT_MAC = {0x00, 0x08, 0xDC, 0xAB, 0xCD, 0xEF};

// Radio indices of the DO mode group (0 "ON/OFF", 1 "Blink OFF", 2..7 the blink periods); the
// link group's are in ui/LinkDefaults.h.
inline constexpr int DO_MODE_ON_OFF = 0;
inline constexpr int DO_MODE_BLINK_OFF = 1;
inline constexpr int DO_MODES = 8;

// The analog inputs' bars and the edits under them, by input index.
inline constexpr std::array<int, ANALOG_INPUTS> AI_BAR_IDS = {
    IDC_PROG_AI1, IDC_PROG_AI2, IDC_PROG_AI3, IDC_PROG_AI4, IDC_PROG_AI5,
    IDC_PROG_AI6, IDC_PROG_AI7, IDC_PROG_AI8, IDC_PROG_AI9, IDC_PROG_AI10};
inline constexpr std::array<int, ANALOG_INPUTS> AI_EDIT_IDS = {
    IDC_EDIT_AI1, IDC_EDIT_AI2, IDC_EDIT_AI3, IDC_EDIT_AI4, IDC_EDIT_AI5,
    IDC_EDIT_AI6, IDC_EDIT_AI7, IDC_EDIT_AI8, IDC_EDIT_AI9, IDC_EDIT_AI10};

class CTarvexDlg : public CDialogEx {
public:
    explicit CTarvexDlg(CWnd* pParent = nullptr);
    ~CTarvexDlg() override;
    CTarvexDlg(const CTarvexDlg&) = delete;
    CTarvexDlg& operator=(const CTarvexDlg&) = delete;

    static constexpr unsigned IDD = IDD_TARVEX_DIALOG;

    // What a board link's GetLinkType answers.
    static constexpr std::int32_t USB_LINK_TYPE = 0;
    static constexpr std::int32_t TCP_LINK_TYPE = 1;

    // DO index 0..15 to the id of its button; 0 (no control) for any other index.
    static int DoControlId(std::uint32_t index);
    // The board link when it is a TCP link (m_pBoard set and its link type 1), else null: the
    // test every TCP-only command starts with.
    CIOBoardTCP* GetTcpLink() const;
    // The connection address control 1100 as dotted text, first field first, no leading zeros
    // (a blank field reads 0), as both the board link and the loader are given it.
    std::string GetConnectAddress() const;
    // What the command line asks: taken before the window is created, shown when it is set up.
    void SetStartOptions(const StartOptions& options) { m_startOptions = options; }

    // Members in the window's declaration order; the defaults are those the window starts with.
    IconHandle m_hIcon = nullptr;
    CIOBoard* m_pBoard = nullptr;
    CIOBoardTCPBootloader* m_pLoader = nullptr;
    IconHandle m_hIconDoUnknown = nullptr;
    IconHandle m_hIconDoOn = nullptr;
    IconHandle m_hIconDoOff = nullptr;
    BitmapHandle m_hBmpDiOn = nullptr;
    BitmapHandle m_hBmpDiOff = nullptr;
    std::array<CStatic, DIGITAL_INPUTS> m_stInput;
    int m_nDoMode = 0;
    std::array<int, DIGITAL_OUTPUTS> m_bOut{};
    std::array<CProgressCtrl, ANALOG_INPUTS> m_progAi;
    std::array<std::uint32_t, ANALOG_INPUTS> m_nAi{};
    int m_nLink = 0;
    CIPAddressCtrl m_ipConnect;
    std::uint32_t m_nPort = DEFAULT_PORT;
    int m_bConnect = 0;
    std::array<int, DIGITAL_OUTPUTS> m_bDoInit{};
    std::array<int, ANALOG_INPUTS> m_bAiEnable{1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
    std::array<std::uint32_t, 6> m_nMac = DEFAULT_MAC;
    std::uint32_t m_nBoardPort = DEFAULT_PORT;
    CIPAddressCtrl m_ipBoard;
    CIPAddressCtrl m_ipMask;
    CIPAddressCtrl m_ipGateway;
    int m_nCalChannel = 0;
    int m_bOnlyMonitoring = 0;
    std::array<CScrollBar, PWM_OUTPUTS> m_scrollPwm;
    std::array<std::uint32_t, PWM_OUTPUTS> m_nPwm{};
    std::string m_strHexPath;
    int m_bLoaderConnect = 0;
    std::array<std::uint32_t, PWM_OUTPUTS> m_nPwmInit{};
    int m_bBlinkOnce = 0;

protected:
    // Lifecycle (TarvexDlg.cpp).
    void DoDataExchange(CDataExchange* pDX) override;
    void DeclareMessageMap(CMessageMap& map) override;
    int OnCreate() override;
    bool OnInitDialog() override;
    void OnSysCommand(std::uint32_t nID, std::intptr_t lParam) override;
    void OnPaint() override;
    IconHandle OnQueryDragIcon() override;
    void OnClose() override;
    void OnTimer(std::uintptr_t nIDEvent) override;
    void OnBnClickedOk();
    void OnBnClickedCancel();

    // Live view (TarvexDlgLive.cpp).
    void RefreshLiveView();
    static std::string FormatBinary(std::uint8_t value);
    // The status text once the link that last showed data is released: no board is ready.
    void ShowLinkReleased();

    // Outputs and PWM (TarvexDlgOutputs.cpp). Every DO button runs OnDoClicked with its index.
    void OnDoClicked(std::uint32_t index);
    static int MakeDoCommand(int bPressed, int nDoMode, bool bBlinkOnce);
    void OnOptionChanged();
    void OnHScroll(std::uint32_t nSBCode, std::uint32_t nPos, CScrollBar* pScrollBar) override;

    // Connection (TarvexDlgConnection.cpp).
    void OnBnClickedConnect();
    void OnBnClickedReset();
    // The command line's choices: into the members before the first exchange shows them, then
    // the address control, then "Connect" as the operator would check it.
    void ApplyStartOptions();
    void ApplyStartConnection();
    // Deletes the board link; the next link gets the full push at its first data.
    void ReleaseBoard();
    // The link radio that is checked (LINK_USB, LINK_TCP), or NO_LINK.
    int CheckedLinkRadio() const;

    // Configuration, calibration and identification (TarvexDlgCommands.cpp).
    void OnBnClickedSet();
    void OnBnClickedGet();
    void OnBnClickedIdentification();
    void OnBnClickedMin();
    void OnBnClickedCen();
    void OnBnClickedCenA();
    void OnBnClickedMax();
    void OnBnClickedSave();
    void OnBnClickedCalReset();
    // The "Settings" group to the board's configuration record and back.
    BoardConfig BuildBoardConfig();
    void ShowBoardConfig(const BoardConfig& record);

    // Firmware loader (TarvexDlgLoader.cpp).
    void OnBnClickedLoad();
    void OnBnClickedLoaderConnect();
    // The loader status line, the second step of every timer tick.
    void UpdateLoaderStatus();
    // The pre-flight check of the reading of m_strHexPath before a loader erases anything: true
    // for a clean file (or one that cannot be opened, which the loader reports), else the
    // operator's answer to a box that names the first problem, No by default.
    bool HexFileAccepted(const HexFileRead& file);
    // The loader is erasing the board or sending it lines.
    bool TransferRunning() const;
    // True when no transfer runs, or the operator, asked first, chose to stop it (the loader
    // is then released); false when the operator keeps it.
    bool MayStopTransfer();
    // Deletes the loader; its status line says so when the transfer was not done.
    void ReleaseLoader();

    // What "Connect" and the loader's "Connect" act on, as the controls stood at the click:
    // read before an exchange that may show a box, under which the timer and the link's data
    // run on.
    struct EntriesAtClick {
        int link = NO_LINK;     // the checked link radio
        int monitoring = 0;     // "Only monitoring"
        bool portRead = false;  // port edit 1102 reads as a number
        std::uint32_t port = 0; // its number, when it reads as one
        std::string address;    // address control 1100 as dotted text
        std::string hexPath;    // what the path edit 1143 shows
    };
    EntriesAtClick ReadEntriesAtClick() const;

    // The exchange of a handler run by a click on check box nIDButton: the box's state as the
    // click left it is read first and is what bMember and the box hold afterwards, whatever the
    // exchange, or the timer under its validation box, did to either. Returns the exchange's
    // result.
    bool UpdateDataAfterClick(int nIDButton, int& bMember);

private:
    StartOptions m_startOptions;

    // The set-up OnInitDialog gives the controls after the system menu and the icons.
    void SetUpControls();

    // Parts of the exchange: the DO buttons (step 3), the "Settings" group (steps 10 to 13 and
    // 20). The live view's first-data push and "Get" show only their own part, so that what the
    // operator typed or checked elsewhere and has not had read yet stays as it is.
    void ExchangeOutputChecks(CDataExchange* pDX);
    void ExchangeBoardSettings(CDataExchange* pDX);
    void ExchangePwmInit(CDataExchange* pDX);
    void ShowOutputChecks();
    void ShowBoardSettings();
    // The edit beside a PWM bar, nothing else.
    void ShowPwmValue(std::uint32_t channel);

    // Set while there is no board, no data yet or a new link (TarvexDlgLive.cpp).
    static bool s_bResync;
};
