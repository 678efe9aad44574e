// The modal seam (scripted and real), timers under modal boxes, the file dialog's filters,
// the application object, painting the minimized window, resources.

#include "tests/ui/FrameworkTestDialog.h"

#include "platform/ui/QtModalHost.h"

#include <QAbstractButton>
#include <QFile>
#include <QFileDialog>
#include <QFileSystemModel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <functional>
#include <set>

namespace frameworktest {
namespace {

// Runs the framework's dialogs, timers, application object and resources through their public
// calls, with modal boxes answered in one of two ways. Tests with a scripted host queue answers
// beforehand and read back the recorded requests. Tests on FrameworkRealSeam install a QtModalHost
// and open real boxes through WithRealBox, which inspects a box from a timer while the opening
// call is still blocked and expects it to be closed there. ScopedModalHost decides which of the
// hosts is asked. The application tests run AfxWinMain inside the test's own Qt application, which
// has to outlive them.
constexpr unsigned IDS_TEST_PROMPT = 7001;
// More than one, so a single tick that was already due when the box opened is not enough.
constexpr int TICKS_UNDER_BOX = 3;

// ---- Scripted side of the seam

TEST_F(FrameworkDialog, MessageBoxesGoThroughTheSeamWithTheirCaptions) {
    // One answer for four boxes: the first takes IDNO, which is not its default and so proves that
    // the queue is used, and the other three fall back to their default buttons.
    host.messageBoxAnswers = {IDNO};
    EXPECT_EQ(dlg.MessageBox("FW: a  ,  HW: b", "Identification", MB_YESNO), IDNO);
    EXPECT_EQ(dlg.MessageBox("plain"), IDOK);
    EXPECT_EQ(dlg.MessageBox("question", "Q", MB_YESNOCANCEL), IDYES);
    Resources::RegisterString(IDS_TEST_PROMPT, "Windows sockets initialization failed.");
    EXPECT_EQ(AfxMessageBox(IDS_TEST_PROMPT), IDOK);
    ASSERT_EQ(host.messageBoxes.size(), 4U);
    EXPECT_EQ(host.messageBoxes[0].text, "FW: a  ,  HW: b");
    EXPECT_EQ(host.messageBoxes[0].caption, "Identification");
    EXPECT_EQ(host.messageBoxes[0].nType, MB_YESNO);
    // A dialog's box without a caption gets this fixed one, whereas AfxMessageBox below uses the
    // application's name.
    EXPECT_EQ(host.messageBoxes[1].caption, "Error");
    EXPECT_EQ(host.messageBoxes[3].text, "Windows sockets initialization failed.");
    EXPECT_EQ(host.messageBoxes[3].caption, AfxGetAppName());
    EXPECT_EQ(host.messageBoxes[3].nType, MB_OK);
}

// With no answer queued the scripted host answers the default button, as Enter would.
TEST_F(FrameworkDialog, TheScriptedHostAnswersTheDefaultButton) {
    struct Case {
        std::uint32_t nType;
        int answer;
    };
    // The default-button flags count from 1 in button order, so the second of Yes and No is No. A
    // number beyond the last button falls back to the first: MB_YESNO with MB_DEFBUTTON3 answers
    // Yes.
    for (const Case& c :
         {Case{MB_YESNO, IDYES}, Case{MB_YESNO | MB_DEFBUTTON2, IDNO},
          Case{MB_YESNOCANCEL | MB_DEFBUTTON3, IDCANCEL},
          Case{MB_ABORTRETRYIGNORE | MB_DEFBUTTON2, IDRETRY},
          Case{MB_OKCANCEL | MB_DEFBUTTON2 | MB_ICONQUESTION, IDCANCEL},
          Case{MB_OK | MB_DEFBUTTON2, IDOK}, Case{MB_YESNO | MB_DEFBUTTON3, IDYES}}) {
        EXPECT_EQ(dlg.MessageBox("q", "Q", c.nType), c.answer) << std::hex << c.nType;
    }
}

TEST_F(FrameworkDialog, AModalChildDialogGoesThroughTheSeam) {
    CTestDlg child(IDD_CHILD, &dlg);
    // No onDoModal is set yet, so the host notes the dialog and answers cancel without running it.
    EXPECT_EQ(child.DoModal(), IDCANCEL) << "recorded only";
    // Plays the modal run by hand: create the window, click OK and hand back the result the dialog
    // ended with. The value -1 marks a dialog that could not be created or that the click did not
    // end, so neither can pass for IDOK.
    host.onDoModal = [](CDialogEx& d) -> std::intptr_t {
        if (!d.Create()) {
            return -1;
        }
        QTest::mouseClick(d.GetDlgItem(IDOK)->GetSafeHwnd(), Qt::LeftButton);
        return d.IsDialogEnded() ? d.GetDialogResult() : -1;
    };
    EXPECT_EQ(child.DoModal(), IDOK) << "its OK button ends it";
    // Both runs are recorded, whether or not a callback handled them.
    EXPECT_EQ(host.modalDialogs, (std::vector<unsigned>{IDD_CHILD, IDD_CHILD}));
}

TEST_F(FrameworkDialog, TheFileDialogRequestCarriesExtensionFlagsAndFilters) {
    CFileDialog fd(true, "hex", nullptr, OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, &dlg);
    // Descriptions and patterns alternate, each ended by a zero character, and an empty string
    // closes the list, so it cannot be measured like an ordinary C string.
    fd.SetFilterList("Config files *.hex\0*.HEX\0All files *.*\0*.*\0\0");
    // The first answer has no extension and its folder does not exist, so the default extension is
    // added to it; the empty optional is a cancelled dialog.
    host.fileAnswers = {std::string("/tmp/tarvex-no-such-dir/fw"), std::nullopt};
    EXPECT_EQ(fd.DoModal(), IDOK);
    EXPECT_EQ(fd.GetPathName(), "/tmp/tarvex-no-such-dir/fw.hex");
    EXPECT_EQ(fd.DoModal(), IDCANCEL);
    ASSERT_EQ(host.fileDialogs.size(), 2U);
    const FileDialogRequest& request = host.fileDialogs[0];
    EXPECT_TRUE(request.bOpenFileDialog);
    EXPECT_EQ(request.defaultExt, "hex");
    // OFN_HIDEREADONLY is 4 and OFN_OVERWRITEPROMPT is 2, so both flags arrive unchanged as 6.
    EXPECT_EQ(request.flags, 6U);
    // Filters count from 1, as in Windows, so this is the first one although nothing selected it.
    EXPECT_EQ(request.filterIndex, 1);
    ASSERT_EQ(request.filters.size(), 2U);
    EXPECT_EQ(request.filters[0].description, "Config files *.hex");
    EXPECT_EQ(request.filters[0].patterns, "*.HEX");
    EXPECT_EQ(request.filters[1].patterns, "*.*");
}

TEST(FrameworkModal, FilterListsAndDefaultExtensions) {
    // In the bar form two bars end the list, and they must not add a third, empty filter.
    const auto bars = ParseBarFilter("Text|*.txt|All|*.*||");
    ASSERT_EQ(bars.size(), 2U);
    EXPECT_EQ(bars[1].description, "All");
    EXPECT_EQ(bars[1].patterns, "*.*");

    struct Case {
        FileFilter filter;
        const char* qt;
    };
    // Letters become pairs of both cases, as Qt's patterns may tell case apart, while digits stay:
    // *.B2 becomes *.[bB]2. The Windows pattern *.* turns into a plain *, because it also means
    // names without a dot.
    for (const Case& c :
         {Case{{"Config files *.hex", "*.HEX"}, "Config files *.hex (*.[hH][eE][xX])"},
          Case{{"All files *.*", "*.*"}, "All files *.* (*)"},
          Case{{"Two", "*.a; *.B2"}, "Two (*.[aA] *.[bB]2)"}}) {
        EXPECT_EQ(ToQtNameFilter(c.filter), c.qt);
    }

    QTemporaryDir dir;
    const std::string bare = dir.filePath("README").toStdString();
    // Opening creates an empty file, and the temporary QFile closes it again at the end of the
    // statement.
    QFile(QString::fromStdString(bare)).open(QIODevice::WriteOnly);
    EXPECT_EQ(WithDefaultExtension("/x/fw", "hex"), "/x/fw.hex");
    EXPECT_EQ(WithDefaultExtension("/x/fw.bin", "hex"), "/x/fw.bin");
    EXPECT_EQ(WithDefaultExtension("/x/fw", ""), "/x/fw");
    EXPECT_EQ(WithDefaultExtension(bare, "hex"), bare) << "an existing file is taken as it is";
}

// ---- Real side of the seam

// Runs `open` (which shows a real modal box); meanwhile `inspect` sees the box and closes it.
// Returns what `open` returned.
std::intptr_t WithRealBox(const std::function<std::intptr_t()>& open,
                          const std::function<void(QWidget* box)>& inspect) {
    bool inspected = false;
    // Queued before open() is called, because open() does not return while the box is up; the
    // timer fires inside the box's own event loop. It refers to locals of this function, so open()
    // has to run an event loop before it returns.
    QTimer::singleShot(0, [&] {
        QWidget* box = nullptr;
        // Waits for a box that is visible, not merely present, since keys and clicks sent to it
        // need it shown.
        WaitFor([&] {
            box = QApplication::activeModalWidget();
            return box != nullptr && box->isVisible();
        });
        EXPECT_NE(box, nullptr) << "no modal box appeared";
        if (box != nullptr) {
            inspect(box);
            inspected = true;
            // A box that did not close fails the test instead of hanging it.
            if (!WaitFor([&] { return !box->isVisible(); })) {
                ADD_FAILURE() << "the box is still open";
                // Hiding a QDialog ends its exec loop, so open() returns and the test goes on to
                // report the failure.
                box->hide();
            }
        }
    });
    const std::intptr_t result = open();
    // Fails when open() came back without a box having been inspected, whatever result it
    // returned.
    EXPECT_TRUE(inspected);
    return result;
}

class FrameworkRealSeam : public ::testing::Test {
protected:
    void SetUp() override {
        // A failed ASSERT in SetUp keeps the test body from running, so the bodies may use the
        // window without checking it.
        ASSERT_TRUE(dlg.Create());
        dlg.GetSafeHwnd()->activateWindow();
    }
    // Members are destroyed in reverse order: the dialog goes first, then the scope that installed
    // the host, and the host itself last. Reordering them would leave the dialog or the scope with
    // a host that is gone.
    QtModalHost real;
    ScopedModalHost scoped{real};
    CTestDlg dlg;
};

struct BoxCase {
    const char* name;
    // Opens the box from the dialog and returns its result as an integer; isTheBox then makes sure
    // that the box found is of the expected kind, as WithRealBox accepts any modal widget.
    std::function<std::intptr_t(CTestDlg&)> open;
    std::function<bool(QWidget*)> isTheBox;
    std::intptr_t result; // after Esc
    friend void PrintTo(const BoxCase& c, std::ostream* os) { *os << c.name; }
};

class TimerUnderBox : public FrameworkRealSeam, public ::testing::WithParamInterface<BoxCase> {};

TEST_P(TimerUnderBox, TheTimerKeepsTickingWhileTheBoxIsOpen) {
    const BoxCase& c = GetParam();
    int ticksWhileOpen = 0;
    const std::intptr_t result =
        WithRealBox([&] { return c.open(dlg); },
                    [&](QWidget* box) {
                        EXPECT_TRUE(c.isTheBox(box)) << box->metaObject()->className();
                        // Counts from the moment the box is seen, so ticks from before it opened
                        // do not help.
                        const int start = dlg.nTicks;
                        EXPECT_TRUE(WaitFor([&] { return dlg.nTicks >= start + TICKS_UNDER_BOX; }));
                        // Taken before Esc is sent, so ticks that come while the box closes are
                        // not counted.
                        ticksWhileOpen = dlg.nTicks - start;
                        QTest::keyClick(box, Qt::Key_Escape);
                    });
    EXPECT_GE(ticksWhileOpen, TICKS_UNDER_BOX);
    EXPECT_EQ(result, c.result);
}

bool IsMessageBox(QWidget* box) {
    return dynamic_cast<QMessageBox*>(box) != nullptr;
}

// Esc on a message box with OK as its only button counts as OK, hence IDOK in the first case,
// while the file dialog and the child dialog take it as a cancel.
INSTANTIATE_TEST_SUITE_P(
    Framework, TimerUnderBox,
    ::testing::Values(
        BoxCase{"MessageBox",
                [](CTestDlg& d) -> std::intptr_t { return d.MessageBox("Hello", "Cap"); },
                IsMessageBox, IDOK},
        BoxCase{"ValidationMessage",
                [](CTestDlg& d) -> std::intptr_t {
                    // The text is not a number, so UpdateData shows its message and returns false,
                    // which gives the expected result 0.
                    d.SetDlgItemText(IDC_NUMBER, "x");
                    return d.UpdateData(true) ? 1 : 0;
                },
                IsMessageBox, 0},
        BoxCase{"FileDialog",
                [](CTestDlg& d) -> std::intptr_t {
                    CFileDialog fd(true, "hex", nullptr, OFN_HIDEREADONLY, "Hex|*.hex||", &d);
                    return fd.DoModal();
                },
                [](QWidget* box) { return dynamic_cast<QFileDialog*>(box) != nullptr; }, IDCANCEL},
        BoxCase{"ModalChildDialog",
                [](CTestDlg& d) -> std::intptr_t {
                    CTestDlg child(IDD_CHILD, &d);
                    return child.DoModal();
                },
                [](QWidget* box) { return box->windowTitle() == "Child"; }, IDCANCEL}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FrameworkRealSeam, ARealMessageBoxShowsCaptionTextAndTheButtonsOfItsType) {
    struct Case {
        std::uint32_t nType;
        QMessageBox::StandardButton press;
        int answer;
        int buttons;
    };
    // One button of each type is pressed, and it is not always the default, so the answer has to
    // come from the button and not from a fallback.
    for (const Case& c : {Case{MB_OK, QMessageBox::Ok, IDOK, 1},
                          Case{MB_YESNO | MB_ICONQUESTION, QMessageBox::No, IDNO, 2},
                          Case{MB_OKCANCEL, QMessageBox::Cancel, IDCANCEL, 2}}) {
        const std::intptr_t answer =
            WithRealBox([&] { return dlg.MessageBox("Some <b>text</b>", "Caption", c.nType); },
                        [&](QWidget* widget) {
                            auto* box = dynamic_cast<QMessageBox*>(widget);
                            // A failed ASSERT leaves only this lambda, with the box still open;
                            // WithRealBox then reports that and hides the box.
                            ASSERT_NE(box, nullptr);
                            EXPECT_EQ(box->windowTitle(), "Caption");
                            EXPECT_EQ(box->text(), "Some <b>text</b>");
                            // With automatic detection Qt would take the tags for rich text and
                            // show bold type, so the format has to be set to plain.
                            EXPECT_EQ(box->textFormat(), Qt::PlainText);
                            EXPECT_EQ(box->buttons().size(), c.buttons);
                            box->button(c.press)->click();
                        });
        EXPECT_EQ(answer, c.answer) << c.nType;
    }
}

// The real box makes the button that the type names its default: Enter chooses it.
TEST_F(FrameworkRealSeam, ARealMessageBoxHasTheDefaultButtonOfItsType) {
    struct Case {
        std::uint32_t nType;
        QMessageBox::StandardButton defaultButton;
        int answer;
    };
    for (const Case& c :
         {Case{MB_YESNO, QMessageBox::Yes, IDYES},
          Case{MB_YESNO | MB_DEFBUTTON2 | MB_ICONEXCLAMATION, QMessageBox::No, IDNO},
          Case{MB_YESNOCANCEL | MB_DEFBUTTON3, QMessageBox::Cancel, IDCANCEL}}) {
        const std::intptr_t answer =
            WithRealBox([&] { return dlg.MessageBox("Flash it anyway?", "Caption", c.nType); },
                        [&](QWidget* widget) {
                            auto* box = dynamic_cast<QMessageBox*>(widget);
                            ASSERT_NE(box, nullptr);
                            // defaultButton returns a QPushButton and button a QAbstractButton, so
                            // the cast gives the comparison one pointer type.
                            EXPECT_EQ(static_cast<QAbstractButton*>(box->defaultButton()),
                                      box->button(c.defaultButton));
                            // Return goes to the box and not to a button, so the answer also shows
                            // that the marked button is the one Enter chooses.
                            QTest::keyClick(box, Qt::Key_Return);
                        });
        EXPECT_EQ(answer, c.answer) << std::hex << c.nType;
    }
}

TEST_F(FrameworkRealSeam, AModalChildEndsWithItsOkButtonOrItsCloseBox) {
    struct Case {
        const char* name;
        std::function<void(QWidget*)> close;
        std::intptr_t result;
    };
    const std::vector<Case> cases = {
        {"OK", [](QWidget* box) { QTest::keyClick(box, Qt::Key_Return); }, IDOK},
        {"CloseBox", [](QWidget* box) { box->close(); }, IDCANCEL}};
    for (const Case& c : cases) {
        CTestDlg child(IDD_CHILD, &dlg);
        // The case's close function serves as the inspection, as closing the child is all that has
        // to happen while it is open.
        const std::intptr_t result = WithRealBox([&] { return child.DoModal(); }, c.close);
        EXPECT_EQ(result, c.result) << c.name;
        EXPECT_EQ(child.GetSafeHwnd(), nullptr) << "destroyed when DoModal returns";
    }
}

TEST_F(FrameworkRealSeam, FilePatternsMatchWithoutRegardToCase) {
    QTemporaryDir dir;
    // The first two differ in the case of their extension and both have to pass *.HEX; the last
    // has no dot and has to pass *.* all the same.
    for (const char* name : {"fw.hex", "FW2.HEX", "Notes.txt", "readme"}) {
        QFile file(dir.filePath(name));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    struct Case {
        int filterIndex;
        std::set<QString> shown;
    };
    for (const Case& c :
         {Case{1, {"fw.hex", "FW2.HEX"}}, Case{2, {"fw.hex", "FW2.HEX", "Notes.txt", "readme"}}}) {
        // The starting path makes the dialog open in the temporary folder, where the listing below
        // is read.
        CFileDialog fd(true, "hex", dir.filePath("fw.hex").toStdString().c_str(),
                       OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, nullptr, &dlg);
        fd.SetFilterList("Config files *.hex\0*.HEX\0All files *.*\0*.*\0\0");
        fd.SetFilterIndex(c.filterIndex);
        std::set<QString> shown;
        WithRealBox([&] { return fd.DoModal(); },
                    [&](QWidget* box) {
                        // Qt's own file dialog lists files through this model; a native dialog
                        // would have no such child.
                        auto* model = box->findChild<QFileSystemModel*>();
                        ASSERT_NE(model, nullptr);
                        // The model reads the folder in the background and filters it, so the rows
                        // are read again until they match or the wait runs out.
                        WaitFor([&] {
                            // Emptied before each reading, or names seen before the filter took
                            // effect would stay in the set.
                            shown.clear();
                            const QModelIndex root = model->index(dir.path());
                            for (int row = 0; row < model->rowCount(root); ++row) {
                                shown.insert(model->index(row, 0, root).data().toString());
                            }
                            return shown == c.shown;
                        });
                        QTest::keyClick(box, Qt::Key_Escape);
                    });
        // After a wait that ran out, shown holds the last reading, so the failure prints what the
        // dialog really listed.
        EXPECT_EQ(shown, c.shown) << c.filterIndex;
    }
}

// One rule for the default extension, the framework's: it is added to a typed name without an
// extension unless a file of that very name exists, which is taken as it is.
TEST_F(FrameworkRealSeam, ATypedNameGetsTheDefaultExtensionUnlessItNamesAFile) {
    struct Case {
        std::vector<const char*> files; // in the folder
        const char* typed;
        const char* chosen;
    };
    // A file named fw wins even with fw.hex beside it; without it fw becomes fw.hex, whether or
    // not that file exists. The last case keeps its own extension although no fw.bin is there.
    for (const Case& c : {Case{{"fw.hex"}, "fw", "fw.hex"}, Case{{"fw"}, "fw", "fw"},
                          Case{{"fw", "fw.hex"}, "fw", "fw"}, Case{{}, "fw", "fw.hex"},
                          Case{{"fw.hex"}, "fw.bin", "fw.bin"}}) {
        QTemporaryDir dir;
        for (const char* name : c.files) {
            QFile file(dir.filePath(name));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        // start.hex is never created; its path only brings the dialog to the folder.
        CFileDialog fd(true, "hex", dir.filePath("start.hex").toStdString().c_str(),
                       OFN_HIDEREADONLY, "Config files *.hex|*.HEX|All files|*.*||", &dlg);
        const std::intptr_t result = WithRealBox([&] { return fd.DoModal(); },
                                                 [&](QWidget* box) {
                                                     // fileNameEdit is the object name Qt's own dialog
                                                     // gives its name field, so typing there follows the
                                                     // way a user's entry takes.
                                                     auto* name =
                                                         box->findChild<QLineEdit*>("fileNameEdit");
                                                     ASSERT_NE(name, nullptr);
                                                     name->setText(c.typed);
                                                     QTest::keyClick(name, Qt::Key_Return);
                                                 });
        EXPECT_EQ(result, IDOK) << c.typed;
        EXPECT_EQ(fd.GetPathName(), dir.filePath(c.chosen).toStdString())
            << c.typed << " beside " << c.files.size() << " files";
    }
}

TEST_F(FrameworkDialog, TimersTickUntilKilledAndOnlyWhileTheWindowExists) {
    constexpr std::uintptr_t OTHER = 8;
    constexpr int OTHER_TICKS = 5;
    // No SetTimer comes before this: the dialog's own timer already runs once it has been created.
    ASSERT_TRUE(WaitFor([&] { return dlg.nTicks > 0; }));
    EXPECT_TRUE(dlg.KillTimer(TICK_TIMER));
    // The timer is gone after the first call, so killing it again has to report failure.
    EXPECT_FALSE(dlg.KillTimer(TICK_TIMER));
    const int ticks = dlg.nTicks;
    EXPECT_NE(dlg.SetTimer(OTHER, TICK_MS), 0U);
    // Five ticks of the second timer give a timer that was not really stopped time to show itself
    // in the next check.
    EXPECT_TRUE(WaitFor([&] { return dlg.ticksById[OTHER] >= OTHER_TICKS; }));
    EXPECT_EQ(dlg.nTicks, ticks);

    // Without a window there is nothing to attach a timer to, and 0 says that none was set.
    CTestDlg notCreated;
    EXPECT_EQ(notCreated.SetTimer(OTHER, TICK_MS), 0U);
}

// ---- Application object

class CTestApp : public CWinApp {
public:
    bool bInitResult = false;
    int nInits = 0;
    int nExits = 0;
    bool InitInstance() override {
        ++nInits;
        if (bInitResult) {
            // Queued before the message loop starts and run at its first turn, so a successful
            // start ends by itself instead of blocking the test.
            QTimer::singleShot(0, qApp, &QCoreApplication::quit);
        }
        return bInitResult;
    }
    int ExitInstance() override {
        ++nExits;
        // A value that neither InitInstance nor a plain quit would give, so AfxWinMain has to
        // return what ExitInstance returned.
        return 3;
    }
};

TEST(FrameworkModal, TheApplicationRecordsWhatItIsGivenAndEndsAfterInitInstance) {
    CTestApp app;
    EXPECT_EQ(AfxGetApp(), &app);
    app.m_dwRestartManagerSupportFlags = AFX_RESTART_MANAGER_SUPPORT_RESTART;
    app.SetRegistryKey("Local AppWizard-Generated Applications");
    EXPECT_EQ(app.GetRegistryKey(), "Local AppWizard-Generated Applications");
    EXPECT_TRUE(InitCommonControlsEx({8, ICC_WIN95_CLASSES}));
    EXPECT_EQ(GetInitializedCommonControls() & ICC_WIN95_CLASSES, ICC_WIN95_CLASSES);
    AfxEnableControlContainer();
    auto shell = std::make_unique<CShellManager>();
    shell.reset();
    CMFCVisualManager::SetDefaultManager<CMFCVisualManagerWindows>();
    EXPECT_EQ(CMFCVisualManager::GetDefaultManagerName(), "CMFCVisualManagerWindows");
    EXPECT_NE(app.LoadIcon(IDI_APP), nullptr);

    // argv needs writable characters, which a string literal does not offer, and ends with a null
    // pointer as in main.
    static char name[] = "framework_test";
    char* argv[] = {name, nullptr};
    // A failed start skips the message loop but still runs ExitInstance, so both rounds return 3
    // and both counters reach 2.
    for (const bool init : {false, true}) {
        app.bInitResult = init;
        EXPECT_EQ(AfxWinMain(1, argv), 3) << init;
    }
    EXPECT_EQ(app.nInits, 2);
    EXPECT_EQ(app.nExits, 2);
    EXPECT_NE(QCoreApplication::instance(), nullptr) << "the test's Qt application lives on";
}

TEST(FrameworkModal, TheApplicationsTitleStringNamesItWhenItIsGivenNoName) {
    {
        // Each application lives in a block of its own, so it is gone before the next one takes
        // its place as the current one.
        CWinApp named("Named");
        EXPECT_EQ(AfxGetAppName(), "Named");
    }
    {
        CWinApp unnamed;
        EXPECT_EQ(AfxGetAppName(), "framework_test") << "the program's file name";
    }
    // Registered only after the unnamed case above, because from here on the title takes the place
    // of the program's file name.
    Resources::RegisterString(AFX_IDS_APP_TITLE, "Tarvex");
    {
        CWinApp app;
        EXPECT_EQ(AfxGetAppName(), "Tarvex");
        ScriptedModalHost host;
        ScopedModalHost scoped(host);
        AfxMessageBox("text");
        ASSERT_EQ(host.messageBoxes.size(), 1U);
        EXPECT_EQ(host.messageBoxes[0].caption, "Tarvex");
    }
    Resources::RegisterString(AFX_IDS_APP_TITLE, ""); // as if there were none
}

// ---- Painting the minimized window, icons

TEST_F(FrameworkDialog, AMinimizedDialogPaintsItsIconCentred) {
    dlg.hIcon = LoadIcon(IDI_BLUE);
    // SetIcon returns the icon it replaces, and this dialog had none.
    EXPECT_EQ(dlg.SetIcon(dlg.hIcon, true), nullptr);
    EXPECT_EQ(dlg.GetIcon(true), dlg.hIcon);
    EXPECT_FALSE(dlg.GetSafeHwnd()->windowIcon().isNull());
    EXPECT_EQ(dlg.QueryDragIcon(), dlg.hIcon);

    dlg.ShowWindow(SW_MINIMIZE);
    ASSERT_TRUE(dlg.IsIconic());
    QWidget* window = dlg.GetSafeHwnd();
    QImage image(window->size(), QImage::Format_ARGB32);
    image.fill(Qt::black);
    // Draws the window's background without its children, as controls drawn over it could hide the
    // icon.
    window->render(&image, QPoint(), QRegion(), QWidget::DrawWindowBackground);
    EXPECT_GT(dlg.nIconicPaints, 0);
    // The icon's corner is at (width - 32 + 1) / 2 and its middle 16 further for a 32 pixel icon:
    // in a window 101 wide, 70 / 2 + 16 = 51.
    const QPoint centre((window->width() - ICON_SIZE + 1) / 2 + ICON_SIZE / 2,
                        (window->height() - ICON_SIZE + 1) / 2 + ICON_SIZE / 2);
    EXPECT_EQ(QColor(image.pixel(centre)), BLUE);

    dlg.ShowWindow(SW_RESTORE);
    EXPECT_FALSE(dlg.IsIconic());
    const int paints = dlg.nIconicPaints;
    window->render(&image);
    // Once restored, the dialog must not take the icon path again, so drawing it leaves the count
    // as it was.
    EXPECT_EQ(dlg.nIconicPaints, paints);
}

TEST_F(FrameworkDialog, ADestroyedIconStaysSafeAndItsIdLoadsAgain) {
    const IconHandle icon = LoadIcon(IDI_YELLOW);
    auto* button = dlg.GetDlgItemAs<CButton>(IDC_ICON_BUTTON);
    button->SetIcon(icon);
    EXPECT_TRUE(DestroyIcon(icon));
    // The button still returns the same handle after DestroyIcon, and the drawing below shows that
    // the picture behind it is still there too.
    EXPECT_EQ(button->GetIcon(), icon);
    QImage image(W(IDC_ICON_BUTTON)->size(), QImage::Format_ARGB32);
    W(IDC_ICON_BUTTON)->render(&image);
    EXPECT_EQ(QColor(image.pixel(image.width() / 2, image.height() / 2)), YELLOW)
        << "the button keeps what it shows";
    EXPECT_NE(LoadIcon(IDI_YELLOW), nullptr);
}

TEST(FrameworkModal, ResourcesByIdAndNothingForUnknownIds) {
    // Starts with old text, so the check below proves that a failed load empties the string.
    std::string text = "stale";
    EXPECT_FALSE(LoadString(4711, text));
    EXPECT_TRUE(text.empty());
    Resources::RegisterString(4712, "&About Tarvex...");
    EXPECT_TRUE(LoadString(4712, text));
    // The mnemonic mark comes back as registered; hiding it is left to the control that shows the
    // text.
    EXPECT_EQ(text, "&About Tarvex...");
    EXPECT_EQ(LoadIcon(4713), nullptr);
    EXPECT_EQ(LoadBitmap(4713), nullptr);
    // Registering a path that cannot be read is accepted, and the failure shows up as a null
    // handle at loading.
    Resources::RegisterBitmap(4714, "/nonexistent/picture.png");
    EXPECT_EQ(LoadBitmap(4714), nullptr);
    EXPECT_NE(LoadBitmap(IDB_GREEN), nullptr);
    EXPECT_EQ(Resources::FindDialog(4715), nullptr);
    EXPECT_NE(Resources::FindDialog(IDD_TEST), nullptr);
    // The unknown template does no harm at construction; Create reports it with false and DoModal
    // with -1, which is neither IDOK nor IDCANCEL.
    CTestDlg missing(4715);
    EXPECT_FALSE(missing.Create());
    EXPECT_EQ(missing.DoModal(), -1);
}

TEST(FrameworkModal, SleepBlocksForTheTimeAsked) {
    // Only a lower bound is checked, as a busy machine may wake the thread later than asked.
    EXPECT_GE(testsupport::TimeOf([] { Sleep(20); }).count(), 20);
}

} // namespace
} // namespace frameworktest
