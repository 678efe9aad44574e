#pragma once
// CProgressCtrl: a progress bar. Positions are clamped into the range (above the maximum
// shows a full bar); no percentage text is drawn.

#include "platform/ui/Wnd.h"

#include <cstdint>

class CProgressCtrl : public CWnd {
public:
    // PBM_SETRANGE: 16-bit bounds.
    void SetRange(std::int16_t nLower, std::int16_t nUpper);
    void SetRange32(int nLower, int nUpper);
    void GetRange(int& nLower, int& nUpper) const;
    // PBM_SETPOS: returns the previous position.
    int SetPos(int nPos);
    int GetPos() const;
    int OffsetPos(int nPos);
    // PBM_SETSTEP / PBM_STEPIT: a step past the maximum starts again from the minimum.
    int SetStep(int nStep);
    int StepIt();
    // PBM_SETBARCOLOR: an RGB() colour or CLR_DEFAULT; returns the previous one.
    std::uint32_t SetBarColor(std::uint32_t clrBar);
};
