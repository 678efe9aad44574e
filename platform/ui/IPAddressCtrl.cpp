/*
 * Converts between the widget's four separate fields and the 32-bit form. The 32-bit overloads go
 * through the four-byte ones, so only those, ClearAddress and IsBlank reach the widget. Without an
 * address widget the setters do nothing and the getters give zeros and a count of 0.
 */
#include "platform/ui/IPAddressCtrl.h"

#include "platform/ui/ControlWidgets.h"

using uiwidgets::IpAddressWidget;

namespace {
constexpr unsigned BITS_PER_FIELD = 8;
constexpr std::uint32_t FIELD_MASK = 0xFF;
using Fields = std::array<int, IpAddressWidget::FIELD_COUNT>;

IpAddressWidget* Address(QWidget* widget) {
    return dynamic_cast<IpAddressWidget*>(widget);
}
} // namespace

void CIPAddressCtrl::SetAddress(std::uint32_t dwAddress) {
    // The first field is the most significant byte.
    SetAddress(static_cast<std::uint8_t>(dwAddress >> (3 * BITS_PER_FIELD)),
               static_cast<std::uint8_t>(dwAddress >> (2 * BITS_PER_FIELD)),
               static_cast<std::uint8_t>(dwAddress >> BITS_PER_FIELD),
               static_cast<std::uint8_t>(dwAddress));
}

void CIPAddressCtrl::SetAddress(std::uint8_t nField0, std::uint8_t nField1, std::uint8_t nField2,
                                std::uint8_t nField3) {
    if (IpAddressWidget* address = Address(GetSafeHwnd())) {
        address->SetFields({nField0, nField1, nField2, nField3});
    }
}

int CIPAddressCtrl::GetAddress(std::uint8_t& nField0, std::uint8_t& nField1, std::uint8_t& nField2,
                               std::uint8_t& nField3) const {
    // Starts at zero, so the outputs are set even when there is no widget to ask.
    Fields fields{};
    const IpAddressWidget* address = Address(GetSafeHwnd());
    const int filled = address != nullptr ? address->GetFields(fields) : 0;
    nField0 = static_cast<std::uint8_t>(fields[0]);
    nField1 = static_cast<std::uint8_t>(fields[1]);
    nField2 = static_cast<std::uint8_t>(fields[2]);
    nField3 = static_cast<std::uint8_t>(fields[3]);
    return filled;
}

int CIPAddressCtrl::GetAddress(std::uint32_t& dwAddress) const {
    std::uint8_t fields[IpAddressWidget::FIELD_COUNT] = {};
    const int filled = GetAddress(fields[0], fields[1], fields[2], fields[3]);
    dwAddress = 0;
    for (std::uint8_t field : fields) {
        // Each step moves the earlier fields up one byte: 1, 2, 3, 4 ends as 0x01020304.
        dwAddress = (dwAddress << BITS_PER_FIELD) | (field & FIELD_MASK);
    }
    return filled;
}

void CIPAddressCtrl::ClearAddress() {
    if (IpAddressWidget* address = Address(GetSafeHwnd())) {
        address->Clear();
    }
}

// Goes by the count of filled fields, not by their values: four typed zeros are not blank, though
// their address is 0 as well. A missing widget counts as blank.
bool CIPAddressCtrl::IsBlank() const {
    Fields fields{};
    const IpAddressWidget* address = Address(GetSafeHwnd());
    return address == nullptr || address->GetFields(fields) == 0;
}
