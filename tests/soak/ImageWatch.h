#pragma once
// Watches the simulated boot loader: every transfer it completes must have left exactly one of
// the images the soak made, and every line it refused is a line the panel must never have
// sent. Knows the lines of every HEX file made, so a request's text can be checked too.
// Thread-safe: completions are seen on the simulator's connection threads.

#include "sim/SimBootLoader.h"
#include "tests/soak/HexImage.h"
#include "tests/soak/Tally.h"

#include <filesystem>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <utility>
#include <vector>

namespace soak {

class ImageWatch {
public:
    // Hooks the boot loader's image output and log; `imageFile` is where it writes each image.
    ImageWatch(sim::SimBootLoader& bootLoader, Tally& tally, std::filesystem::path imageFile);
    ~ImageWatch();
    ImageWatch(const ImageWatch&) = delete;
    ImageWatch& operator=(const ImageWatch&) = delete;

    void Add(const HexImage& image);
    // The request for line `index` carrying `text` belongs to one of the files made.
    bool IsLine(std::int32_t index, const std::string& text) const;
    // Transfers the boot loader completed (end-of-file record taken) so far.
    std::uint64_t Completions() const;

private:
    struct State {
        std::mutex mutex;
        Tally* tally = nullptr;
        std::filesystem::path imageFile;
        std::vector<HexImage> images;
        std::set<std::pair<std::int32_t, std::string>> lines;
        std::uint64_t completions = 0;
        void OnLog(const std::string& line);
        void CheckImage(const std::string& line);
    };
    sim::SimBootLoader& m_bootLoader;
    // Shared with the log sink, which may still run on a simulator thread while this goes.
    std::shared_ptr<State> m_state;
};

} // namespace soak
