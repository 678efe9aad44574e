// list: the boards on USB, by hidapi's enumeration for the board's ids.

#include "board/IOBoardUSB.h"
#include "cli/Context.h"
#include "cli/Output.h"

#include <hidapi/hidapi.h>
#include <iostream>
#include <nlohmann/json.hpp>

namespace ctl {

namespace {

// A null text comes out empty: the loop tests the pointer before it looks at the character.
std::string Narrow(const wchar_t* text) {
    std::string out;
    for (; text != nullptr && *text != L'\0'; ++text) {
        // The board's texts are ASCII; anything else shows as '?'.
        out += *text >= 0 && *text < 0x80 ? static_cast<char>(*text) : '?';
    }
    return out;
}

int RunList(Context& ctx) {
    hid_init();
    hid_device_info* devices = hid_enumerate(USB_VENDOR_ID, USB_PRODUCT_ID);
    nlohmann::json all = nlohmann::json::array();
    for (const hid_device_info* d = devices; d != nullptr; d = d->next) {
        // The json value holds its own copies of the texts, so `all` can still be printed after
        // the enumeration is freed.
        const nlohmann::json one = {{"path", d->path == nullptr ? "" : d->path},
                                    {"serial", Narrow(d->serial_number)},
                                    {"product", Narrow(d->product_string)}};
        if (ctx.json) {
            all.push_back(one);
        } else {
            // get<std::string>() yields the bare text; streaming the json values themselves would
            // add quotes and throw on bytes that are no UTF-8.
            std::cout << one["path"].get<std::string>() << "  " << one["serial"].get<std::string>()
                      << "  " << one["product"].get<std::string>() << "\n";
        }
    }
    hid_free_enumeration(devices);
    hid_exit();
    // JSON is printed as one array after the loop, so with no board found it is [], while text
    // mode prints nothing.
    if (ctx.json) {
        std::cout << JsonText(all) << "\n";
    }
    std::cout << std::flush;
    return EXIT_OK;
}

} // namespace

void AddListCommand(CLI::App& app, Context& ctx) {
    CLI::App* list = app.add_subcommand("list", "the boards on USB: path, serial number, product");
    list->callback([&ctx] {
        ctx.reach = Reach::None;
        ctx.run = RunList;
    });
}

} // namespace ctl
