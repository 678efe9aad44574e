// The operator's loader actions: HEX files made and picked, the loader's Connect.

#include "tests/soak/Operator.h"

#include "loader/IOBoardTCPBootloader.h"
#include "tests/soak/OperatorControls.h"

namespace soak {

namespace {

// The pool of HEX files: made on demand, then reused, so the soak's own memory stays flat.
constexpr std::size_t HEX_POOL_MAX = 12;
// Differs from the "firmware-N.hex" names that PoolImage gives its files, so the pool never
// creates it.
constexpr const char* MISSING_HEX = "no-such-firmware.hex";

} // namespace

// Returns the index of a HEX image in the shared pool, making a new one or reusing one.
std::size_t Operator::PoolImage(std::mt19937_64& rng) {
    auto& images = m_.expect.images;
    // An empty pool must grow, because the draw in the other branch needs at least one image.
    // Below the limit a new file is made about half the time; at 12 images the pool is only
    // reused.
    if (images.size() < HEX_POOL_MAX && (images.empty() || Pick(rng, 0, 1) == 0)) {
        // Numbered from 1 by pool size: with three images present the next file is firmware-4.hex,
        // so names do not repeat within a pool.
        const std::filesystem::path path =
            m_.dir / ("firmware-" + std::to_string(images.size() + 1) + ".hex");
        images.push_back(WriteHexImage(rng, path));
        // The self-check's firmware that differs from the file picked.
        m_.images.Add(m_.sabotage == Sabotage::AlteredFirmware ? AlteredCopy(images.back())
                                                               : images.back());
        m_.tally.Count(Group::Action, "HEX file made");
    } else {
        return static_cast<std::size_t>(Pick(rng, 0, static_cast<int>(images.size()) - 1));
    }
    return images.size() - 1;
}

// Picks a real file through "Load" and checks that both the dialog's member and the visible
// control hold its path.
void Operator::LoadImage(std::mt19937_64& rng) {
    const std::size_t image = PoolImage(rng);
    const std::string path = m_.expect.images[image].path.string();
    // Queued before the click, because the file dialog opens inside the handler and takes its
    // answer from there.
    m_.host.fileAnswers.push_back(path);
    TimedClick(IDC_LOAD, "handler: Load", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "Load, file picked");
    m_.tally.Count(Group::Check, "Load shows the picked path");
    if (m_.dlg.m_strHexPath != path || m_.dlg.GetDlgItemText(IDC_HEX_PATH) != path) {
        m_.tally.Fail("after \"Load\" of " + path + " the path reads \"" +
                      m_.dlg.GetDlgItemText(IDC_HEX_PATH) + "\"");
    }
}

// Draws one of ten cases: 0 cancels the dialog, 1 picks a missing file, and 2 to 9 pick a real
// image.
void Operator::Load(std::mt19937_64& rng) {
    const int choice = Pick(rng, 0, 9);
    if (choice >= 2) {
        LoadImage(rng);
        return;
    }
    const std::string before = m_.dlg.m_strHexPath;
    std::optional<std::string> answer;
    if (choice == 1) {
        answer = (m_.dir / MISSING_HEX).string();
    }
    // An empty optional stands for the cancelled dialog.
    m_.host.fileAnswers.push_back(answer);
    TimedClick(IDC_LOAD, "handler: Load", HANDLER_BOUND);
    m_.tally.Count(Group::Action, answer ? "Load, missing file picked" : "Load, cancelled");
    // After a cancel the earlier path must still be there; a missing file's path is taken over as
    // it is.
    if (m_.dlg.m_strHexPath != (answer ? *answer : before)) {
        m_.tally.Fail("after \"Load\" the path reads \"" + m_.dlg.m_strHexPath + "\"");
    }
}

// Switches the loader on, first switching off one that is running. False means the connection
// controls could not be set and nothing was clicked; true means the click was made, even if a
// check then failed.
bool Operator::LoaderOn(std::mt19937_64& rng) {
    if (m_.dlg.m_pLoader != nullptr) {
        LoaderOff();
    }
    if (m_.dlg.m_strHexPath.size() < 3) {
        // The handler opens the file dialog first: the operator picks a file there.
        m_.host.fileAnswers.push_back(m_.expect.images[PoolImage(rng)].path.string());
    }
    if (!PointAtSimulator()) {
        return false;
    }
    TimedClick(IDC_LOADER_CONNECT, "handler: loader on", HANDLER_BOUND);
    m_.tally.Count(Group::Action, "loader on");
    // Fetched after the click, since the handler creates the object.
    const CIOBoardTCPBootloader* loader = m_.dlg.m_pLoader;
    m_.tally.Count(Group::Check, "loader made for the simulator");
    if (loader == nullptr || !Checked(IDC_LOADER_CONNECT)) {
        m_.tally.Fail("the loader's \"Connect\" made no loader");
        return true;
    }
    if (loader->m_strAddress != LOOPBACK_TEXT ||
        loader->m_nPort != static_cast<std::int32_t>(m_.server.Port())) {
        m_.tally.Fail("the loader dials " + loader->m_strAddress + ":" +
                      std::to_string(loader->m_nPort) + ", not the simulator");
    }
    m_.expect.loaderExists = true;
    // Cleared first, so an image from an earlier loader cannot remain when the current path
    // matches none in the pool.
    m_.expect.loaderImage.reset();
    for (std::size_t i = 0; i < m_.expect.images.size(); ++i) {
        // The path links the window's choice back to the pool. With no match, loaderImage stays
        // empty and the loader is expected to report a bad file.
        if (m_.expect.images[i].path.string() == m_.dlg.m_strHexPath) {
            m_.expect.loaderImage = i;
        }
    }
    m_.tally.Count(Group::Check, "loader read the HEX file's records");
    if (m_.expect.loaderImage) {
        const HexImage& image = m_.expect.images[*m_.expect.loaderImage];
        // Passes on the number of lines in this transfer before they are compared, so the fault
        // source knows the length of the file being loaded.
        m_.faults.SetLoaderLines(image.lines.size());
        // Compares the whole content, not just the count, so a changed or reordered line is caught
        // too.
        if (loader->m_lines != image.lines) {
            m_.tally.Fail("the loader's " + std::to_string(loader->m_lines.size()) +
                          " lines differ from the " + std::to_string(image.lines.size()) +
                          " records of HEX file " + image.path.string());
        }
    } else if (loader->m_nState != BOOT_STATUS_BAD_FILE) {
        m_.tally.Fail("a loader on the missing file " + m_.dlg.m_strHexPath + " is in state " +
                      std::to_string(loader->m_nState.load()));
    }
    return true;
}

// Does nothing without a loader, as the same button would then switch one on.
void Operator::LoaderOff() {
    if (m_.dlg.m_pLoader == nullptr) {
        return;
    }
    // A transfer still running is stopped only once the operator says so when asked.
    m_.host.messageBoxAnswers = {IDYES};
    TimedClick(IDC_LOADER_CONNECT, "delete: loader (Connect off)", DELETE_BOUND);
    // Without this, an answer left unused because no question was asked could reply to some later
    // message box.
    m_.host.messageBoxAnswers.clear();
    m_.tally.Count(Group::Action, "loader off");
    m_.expect.loaderExists = false;
    m_.expect.loaderImage.reset();
    m_.tally.Count(Group::Check, "loader released");
    // Both the object and the button must show that the loader is off.
    if (m_.dlg.m_pLoader != nullptr || Checked(IDC_LOADER_CONNECT)) {
        m_.tally.Fail("the loader's \"Connect\" switched off left a loader");
    }
}

void Operator::ToggleLoader(std::mt19937_64& rng) {
    if (m_.dlg.m_pLoader != nullptr) {
        LoaderOff();
    } else {
        // The result is not needed here: LoaderOn reports its own failures.
        LoaderOn(rng);
    }
}

} // namespace soak
