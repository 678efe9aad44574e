/*
 * Judges the simulated boot loader's work from its log lines. The constructor hooks the log and
 * names the image file; each log line then goes to State::OnLog, which fails the run for a refused
 * line and hands a completed image to CheckImage. That reads the written file back and looks for
 * an equal among the images given to Add. Add must therefore run before an image is transferred,
 * or its completion counts as a failure. The mutex guards the images, lines and completion count
 * shared between the log sink and the callers.
 */
#include "tests/soak/ImageWatch.h"

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>

namespace soak {

namespace {

// These texts must match the boot loader's log wording; a line that matches none of them is
// ignored.
constexpr const char* IMAGE_WRITTEN = "boot loader: image of ";
constexpr const char* IMAGE_FROM = " from ";
constexpr const char* LINE_REFUSED = "boot loader: line ";
constexpr const char* NO_INDEX = "request without a line index";
constexpr const char* CANNOT_WRITE = "boot loader: cannot write";
constexpr int HEXADECIMAL = 16;

bool StartsWith(const std::string& text, const char* prefix) {
    return text.rfind(prefix, 0) == 0;
}

} // namespace

ImageWatch::ImageWatch(sim::SimBootLoader& bootLoader, Tally& tally,
                       std::filesystem::path imageFile)
    : m_bootLoader(bootLoader), m_state(std::make_shared<State>()) {
    m_state->tally = &tally;
    m_state->imageFile = std::move(imageFile);
    m_bootLoader.SetImageOutput(m_state->imageFile.string());
    // The sink holds its own reference to the state and not `this`, so a call still running during
    // destruction finds the state alive.
    std::shared_ptr<State> state = m_state;
    m_bootLoader.SetLog([state](const std::string& line) { state->OnLog(line); });
}

ImageWatch::~ImageWatch() {
    m_bootLoader.SetLog({});
    m_bootLoader.SetImageOutput({});
}

void ImageWatch::Add(const HexImage& image) {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    m_state->images.push_back(image);
    // Files share many index and text pairs; the set keeps each once.
    for (std::size_t i = 0; i < image.lines.size(); ++i) {
        m_state->lines.emplace(static_cast<std::int32_t>(i), image.lines[i]);
    }
}

// Matches against the lines of all files together, so it does not tell which file the line came
// from.
bool ImageWatch::IsLine(std::int32_t index, const std::string& text) const {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->lines.count({index, text}) != 0;
}

std::uint64_t ImageWatch::Completions() const {
    const std::lock_guard<std::mutex> lock(m_state->mutex);
    return m_state->completions;
}

void ImageWatch::State::OnLog(const std::string& line) {
    if (StartsWith(line, IMAGE_WRITTEN)) {
        CheckImage(line);
    } else if (StartsWith(line, LINE_REFUSED) || line == NO_INDEX) {
        tally->Fail("the boot loader refused a request the panel sent: " + line);
    } else if (StartsWith(line, CANNOT_WRITE)) {
        tally->Fail("soak set-up: " + line);
    }
}

void ImageWatch::State::CheckImage(const std::string& line) {
    // The base is read as hexadecimal, with or without 0x, up to the first character that is no
    // digit. Without " from " it is taken as 0.
    const std::size_t from = line.find(IMAGE_FROM);
    const std::uint32_t base =
        from == std::string::npos
            ? 0
            : static_cast<std::uint32_t>(
                  std::strtoul(line.c_str() + from + std::char_traits<char>::length(IMAGE_FROM),
                               nullptr, HEXADECIMAL));
    std::ifstream file(imageFile, std::ios::binary);
    const std::vector<std::uint8_t> written((std::istreambuf_iterator<char>(file)),
                                            std::istreambuf_iterator<char>());
    const std::lock_guard<std::mutex> lock(mutex);
    // Counted before the comparison, so a wrong image is a completion too.
    ++completions;
    for (const HexImage& image : images) {
        if (image.base == base && image.bytes == written) {
            tally->Count(Group::Check, "completed transfer left an identical image");
            return;
        }
    }
    std::ostringstream what;
    what << "a completed transfer left an image of " << written.size() << " bytes at 0x" << std::hex
         << base << std::dec << " that no HEX file holds";
    // Names only the images at the same base, each with the first differing byte. If 100 written
    // bytes equal the start of a 128-byte image, it reports byte 100.
    for (const HexImage& image : images) {
        if (image.base != base) {
            continue;
        }
        std::size_t at = 0;
        while (at < written.size() && at < image.bytes.size() && written[at] == image.bytes[at]) {
            ++at;
        }
        what << "; " << image.path.filename().string() << " (" << image.bytes.size()
             << " bytes) differs from byte " << at;
    }
    tally->Fail(what.str());
}

} // namespace soak
