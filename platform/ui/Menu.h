#pragma once
// CMenu: the dialog's system menu. Linux window managers own the title bar, so its items are
// shown in a context menu on the dialog background; choosing one sends its command id to
// OnSysCommand.

#include <cstdint>
#include <string>
#include <vector>

class CMenu {
public:
    struct Item {
        std::uint32_t nFlags = 0; // MF_STRING or MF_SEPARATOR
        unsigned nID = 0;
        std::string text;
    };

    bool AppendMenu(std::uint32_t nFlags, unsigned nIDNewItem = 0, const std::string& text = {});
    const std::vector<Item>& GetItems() const { return m_items; }
    int GetMenuItemCount() const { return static_cast<int>(m_items.size()); }

private:
    std::vector<Item> m_items;
};
