/*
 * Entries stay in the order they were added and are searched from the front, so where two cover
 * the same code and id the earlier one answers. A single id is stored as a range of one, which
 * lets one search serve both kinds.
 */
#include "platform/ui/MessageMap.h"

CMessageMap& CMessageMap::On(std::uint32_t nCode, int nID, Handler handler) {
    // The wrapper drops the id, since this handler takes none.
    m_entries.push_back(Entry{nCode, nID, nID, [h = std::move(handler)](int) { h(); }});
    return *this;
}

CMessageMap& CMessageMap::OnRange(std::uint32_t nCode, int nFirstID, int nLastID,
                                  std::function<void(int nID)> handler) {
    m_entries.push_back(Entry{nCode, nFirstID, nLastID, std::move(handler)});
    return *this;
}

const CMessageMap::Entry* CMessageMap::Find(std::uint32_t nCode, int nID) const {
    for (const Entry& entry : m_entries) {
        if (entry.nCode == nCode && nID >= entry.nFirstID && nID <= entry.nLastID) {
            return &entry;
        }
    }
    return nullptr;
}

bool CMessageMap::Dispatch(std::uint32_t nCode, int nID) const {
    const Entry* entry = Find(nCode, nID);
    if (entry == nullptr) {
        return false;
    }
    // A copy: the handler may end the dialog that holds this map.
    const auto handler = entry->handler;
    handler(nID);
    return true;
}

bool CMessageMap::Contains(std::uint32_t nCode, int nID) const {
    return Find(nCode, nID) != nullptr;
}
