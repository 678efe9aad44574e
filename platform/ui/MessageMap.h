#pragma once
// The message map: a table from notification code and control id to handler. A dialog fills it
// once, in DeclareMessageMap, before its window is created. Notifications come from the user
// only; setting a control from code never runs a handler.

#include <cstdint>
#include <functional>
#include <vector>

class CMessageMap {
public:
    using Handler = std::function<void()>;

    CMessageMap& On(std::uint32_t nCode, int nID, Handler handler);
    // A member function of the dialog: map.On(BN_CLICKED, IDOK, this, &CMyDlg::OnBnClickedOk).
    template <class T> CMessageMap& On(std::uint32_t nCode, int nID, T* self, void (T::*member)()) {
        return On(nCode, nID, [self, member] { (self->*member)(); });
    }
    // One handler for the ids nFirstID to nLastID; it is given the id.
    CMessageMap& OnRange(std::uint32_t nCode, int nFirstID, int nLastID,
                         std::function<void(int nID)> handler);

    // Runs the handler of (nCode, nID); false when there is none.
    bool Dispatch(std::uint32_t nCode, int nID) const;
    bool Contains(std::uint32_t nCode, int nID) const;

private:
    struct Entry {
        std::uint32_t nCode;
        int nFirstID;
        int nLastID;
        std::function<void(int)> handler;
    };
    const Entry* Find(std::uint32_t nCode, int nID) const;
    std::vector<Entry> m_entries;
};
