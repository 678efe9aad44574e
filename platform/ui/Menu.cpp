/*
 * Items are kept in call order, and none is refused.
 */
#include "platform/ui/Menu.h"

bool CMenu::AppendMenu(std::uint32_t nFlags, unsigned nIDNewItem, const std::string& text) {
    m_items.push_back(Item{nFlags, nIDNewItem, text});
    return true;
}
