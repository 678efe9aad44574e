// What the window shows right after start, before any board is connected. The board's default
// address is only looked at here, never connected to.

#include "platform/ui/Picture.h"
#include "tests/ui/AnalogIds.h"
#include "tests/ui/WindowTestFixture.h"

#include <QProgressBar>
#include <QScrollBar>

#include <set>

namespace {

using WindowDefaults = windowtest::WindowFixture<>;

// Compares the window that dlg() hands out with fixed tables of ids and expected values, mostly in
// loops that add the id or index to the failure message so the bad row can be found. The start
// state is checked from two sides, through the controls and through the dialog's own members, so a
// value that reaches one side and not the other shows up. Google Test builds a new fixture object
// for each test, so the tests need no order among themselves.
struct TextCase {
    int id;
    const char* text;
};

TEST_F(WindowDefaults, EditsShowTheirStartValues) {
    const TextCase cases[] = {
        {IDC_MAC1, "0"},
        {IDC_MAC2, "8"},
        {IDC_MAC3, "220"},
        {IDC_MAC4, "171"},
        {IDC_MAC5, "205"},
        {IDC_MAC6, "239"},
        {IDC_PORT, "5000"},
        {IDC_BOARD_PORT, "5000"},
        {IDC_PWM1_INIT, "0"},
        {IDC_PWM2_INIT, "0"},
        {IDC_EDIT_PWM1, "0"},
        {IDC_EDIT_PWM2, "0"},
        {windowtest::AI_EDITS[0], "0"},
        {windowtest::AI_EDITS[9], "0"},
        {IDC_HEX_PATH, ""},
        {IDC_STATUS, ""},
        {IDC_DIP, ""},
        {IDC_LOADER_STATUS, ""},
    };
    for (const TextCase& c : cases) {
        EXPECT_EQ(dlg().GetDlgItemText(c.id), c.text) << c.id;
    }
}

struct AddressCase {
    int id;
    std::uint8_t fields[4];
};

TEST_F(WindowDefaults, AddressControlsShowTheBoardsDefaults) {
    const AddressCase cases[] = {
        {IDC_IP_CONNECT, {192, 168, 110, 77}},
        {IDC_IP_BOARD, {192, 168, 110, 77}},
        {IDC_IP_MASK, {255, 255, 255, 0}},
        {IDC_IP_GATEWAY, {192, 168, 110, 1}},
    };
    for (const AddressCase& c : cases) {
        auto* ip = dlg().GetDlgItemAs<CIPAddressCtrl>(c.id);
        // An ASSERT inside the loop ends the whole test, which is needed because ip is
        // dereferenced right below.
        ASSERT_NE(ip, nullptr) << c.id;
        std::uint8_t f[4] = {};
        // The count matters as well as the bytes. The mask expects 0 in its last field, and f
        // starts at zero, so a blank field left unwritten would still compare equal; the returned
        // 4 says that no field was blank.
        EXPECT_EQ(ip->GetAddress(f[0], f[1], f[2], f[3]), 4) << c.id;
        for (int i = 0; i < 4; ++i) {
            EXPECT_EQ(f[i], c.fields[i]) << c.id << " field " << i;
        }
    }
}

TEST_F(WindowDefaults, CheckStatesAndRadios) {
    // Checked at start: every AI enable box and the first radio of each group.
    std::set<int> checked = {IDC_MODE_ON_OFF, IDC_LINK_USB, IDC_CAL_CHANNEL1};
    // Input i is taken to have the id IDC_AI_ENABLE1 + i, so these ids have to stay consecutive.
    for (int i = 0; i < static_cast<int>(ANALOG_INPUTS); ++i) {
        checked.insert(IDC_AI_ENABLE1 + i);
    }
    for (const int id : dlg().GetControlIds()) {
        // Push buttons are QAbstractButtons too, so they are not skipped and have to report 0 like
        // an unchecked box.
        auto* button = qobject_cast<QAbstractButton*>(W(id));
        if (button == nullptr) {
            continue;
        }
        // Buttons outside the set are compared as well, so a box that starts checked by mistake
        // fails just like one that should be checked and is not.
        EXPECT_EQ(dlg().IsDlgButtonChecked(id), checked.count(id) != 0 ? BST_CHECKED : 0) << id;
    }
}

TEST_F(WindowDefaults, MembersHoldTheirDefaults) {
    const CTarvexDlg& d = dlg();
    EXPECT_EQ(d.m_pBoard, nullptr);
    EXPECT_EQ(d.m_pLoader, nullptr);
    EXPECT_EQ(d.m_nDoMode, 0);
    EXPECT_EQ(d.m_nLink, 0);
    EXPECT_EQ(d.m_nCalChannel, 0);
    EXPECT_EQ(d.m_nPort, 5000u);
    EXPECT_EQ(d.m_nBoardPort, 5000u);
    // The same six numbers, in the same order, as the texts expected in the MAC edits above; a new
    // default has to be entered in both tables.
    EXPECT_EQ(d.m_nMac, (std::array<std::uint32_t, 6>{0, 8, 220, 171, 205, 239}));
    for (const int flag : d.m_bAiEnable) {
        EXPECT_EQ(flag, 1);
    }
    for (const int flag : d.m_bOut) {
        EXPECT_EQ(flag, 0);
    }
    for (const int flag : d.m_bDoInit) {
        EXPECT_EQ(flag, 0);
    }
    EXPECT_EQ(d.m_bConnect, 0);
    EXPECT_EQ(d.m_bOnlyMonitoring, 0);
    EXPECT_EQ(d.m_bLoaderConnect, 0);
    EXPECT_EQ(d.m_bBlinkOnce, 0);
    EXPECT_TRUE(d.m_strHexPath.empty());
}

TEST_F(WindowDefaults, PicturesAreLoadedFromTheirResources) {
    const struct {
        const Picture* picture;
        unsigned id;
        Picture::Kind kind;
    } cases[] = {
        {dlg().m_hIcon, IDR_MAINFRAME, Picture::Kind::Icon},
        {dlg().m_hBmpDiOff, IDB_DI_OFF, Picture::Kind::Bitmap},
        {dlg().m_hBmpDiOn, IDB_DI_ON, Picture::Kind::Bitmap},
        {dlg().m_hIconDoUnknown, IDI_DO_UNKNOWN, Picture::Kind::Icon},
        {dlg().m_hIconDoOn, IDI_DO_ON, Picture::Kind::Icon},
        {dlg().m_hIconDoOff, IDI_DO_OFF, Picture::Kind::Icon},
    };
    for (const auto& c : cases) {
        ASSERT_NE(c.picture, nullptr) << c.id;
        EXPECT_EQ(c.picture->nID, c.id);
        EXPECT_EQ(c.picture->kind, c.kind) << c.id;
        // front() on an empty vector is undefined, so an empty list has to end the test here.
        ASSERT_FALSE(c.picture->images.empty()) << c.id;
        EXPECT_FALSE(c.picture->images.front().isNull()) << c.id;
    }
    // The application icon comes in its two sizes.
    ASSERT_EQ(dlg().m_hIcon->images.size(), 2u);
    EXPECT_EQ(dlg().m_hIcon->images[0].size(), QSize(48, 48));
    EXPECT_EQ(dlg().m_hIcon->images[1].size(), QSize(64, 64));
    EXPECT_EQ(dlg().m_hBmpDiOff->images.front().size(), QSize(24, 24));
    EXPECT_EQ(dlg().m_hIconDoUnknown->images.front().size(), QSize(32, 32));
}

TEST_F(WindowDefaults, EveryDoButtonShowsTheUnknownIconAndEveryInputTheOffPicture) {
    for (std::uint32_t i = 0; i < DIGITAL_OUTPUTS; ++i) {
        auto* button = dlg().GetDlgItemAs<CButton>(CTarvexDlg::DoControlId(i));
        ASSERT_NE(button, nullptr) << i;
        // This compares handles, not pixels: the button has to hold the dialog's own picture, and
        // an equal copy would fail.
        EXPECT_EQ(button->GetIcon(), dlg().m_hIconDoUnknown) << i;
    }
    for (std::uint32_t i = 0; i < DIGITAL_INPUTS; ++i) {
        auto* input = dlg().GetDlgItemAs<CStatic>(IDC_INPUT_FIRST + static_cast<int>(i));
        ASSERT_NE(input, nullptr) << i;
        // The control found by its id has to be the member object itself, so that code working on
        // m_stInput[i] reaches what is on the screen.
        EXPECT_EQ(input, &dlg().m_stInput[i]) << i;
        EXPECT_EQ(input->GetBitmap(), dlg().m_hBmpDiOff) << i;
    }
}

TEST_F(WindowDefaults, TheTenTcpCommandButtonsAreDisabled) {
    const int tcpButtons[] = {IDC_CAL_MIN,  IDC_CAL_CEN,       IDC_CAL_CEN_A, IDC_CAL_MAX,
                              IDC_CAL_SAVE, IDC_CAL_RESET,     IDC_SET,       IDC_GET,
                              IDC_RESET,    IDC_IDENTIFICATION};
    for (const int id : tcpButtons) {
        ASSERT_NE(dlg().GetDlgItem(id), nullptr) << id;
        EXPECT_FALSE(dlg().GetDlgItem(id)->IsWindowEnabled()) << id;
    }
    // The loop above would also pass if the whole window were disabled; these two buttons rule
    // that out.
    EXPECT_TRUE(dlg().GetDlgItem(IDC_LOAD)->IsWindowEnabled());
    EXPECT_TRUE(dlg().GetDlgItem(IDC_CONNECT)->IsWindowEnabled());
}

TEST_F(WindowDefaults, BarsAndScrollBarsAreSetUp) {
    for (std::uint32_t i = 0; i < ANALOG_INPUTS; ++i) {
        CProgressCtrl& bar = dlg().m_progAi[i];
        EXPECT_EQ(dlg().GetDlgItem(windowtest::AI_BARS[i]), &bar) << i;
        // Both limits start at -1, so a GetRange that wrote nothing could not pass for a lower
        // limit of 0.
        int lower = -1;
        int upper = -1;
        bar.GetRange(lower, upper);
        EXPECT_EQ(lower, 0) << i;
        EXPECT_EQ(upper, 10000) << i;
        EXPECT_EQ(bar.GetPos(), 0) << i;
        // The bar colour, asked for again, is the one set at start.
        EXPECT_EQ(bar.SetBarColor(AI_BAR_COLOR), RGB(255, 0, 10)) << i;
        // SetStep returns the step it replaces, so setting 1 reads the start value and leaves it
        // unchanged.
        EXPECT_EQ(bar.SetStep(1), 1) << i;
    }
    const int scrollIds[] = {IDC_SCROLL_PWM1, IDC_SCROLL_PWM2};
    for (std::uint32_t i = 0; i < PWM_OUTPUTS; ++i) {
        CScrollBar& bar = dlg().m_scrollPwm[i];
        EXPECT_EQ(dlg().GetDlgItem(scrollIds[i]), &bar) << i;
        int lower = -1;
        int upper = -1;
        bar.GetScrollRange(&lower, &upper);
        EXPECT_EQ(lower, 0) << i;
        EXPECT_EQ(upper, 1023) << i;
        EXPECT_EQ(bar.GetScrollPos(), 0) << i;
    }
}

TEST_F(WindowDefaults, WindowIconsAndDragIconAreTheApplicationIcon) {
    // True asks for the large icon and false for the small one; both are the same picture.
    EXPECT_EQ(dlg().GetIcon(true), dlg().m_hIcon);
    EXPECT_EQ(dlg().GetIcon(false), dlg().m_hIcon);
    EXPECT_EQ(dlg().QueryDragIcon(), dlg().m_hIcon);
}

} // namespace
