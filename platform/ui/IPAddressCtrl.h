#pragma once
// CIPAddressCtrl: four fields of up to three digits. A field above 255 is corrected to 255; a
// blank field reads 0; "." moves to the next field with its text selected. The 32-bit form
// carries the first field in the most significant byte. The data exchange never touches it:
// bind it with DDX_Control and use these operations.

#include "platform/ui/Wnd.h"

#include <cstdint>

class CIPAddressCtrl : public CWnd {
public:
    // IPM_SETADDRESS: fills all four fields.
    void SetAddress(std::uint32_t dwAddress);
    void SetAddress(std::uint8_t nField0, std::uint8_t nField1, std::uint8_t nField2,
                    std::uint8_t nField3);
    // IPM_GETADDRESS: returns the number of fields that are not blank.
    int GetAddress(std::uint8_t& nField0, std::uint8_t& nField1, std::uint8_t& nField2,
                   std::uint8_t& nField3) const;
    int GetAddress(std::uint32_t& dwAddress) const;
    void ClearAddress();
    bool IsBlank() const;
};
