#pragma once
// The board's I/O image shared by the window and a link's worker, and the record codec.

#include "board/Records.h"

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>

class CIOBoard {
public:
    explicit CIOBoard(bool monitorOnly);
    virtual ~CIOBoard();
    CIOBoard(const CIOBoard&) = delete;
    CIOBoard& operator=(const CIOBoard&) = delete;

    // 0 USB, 1 TCP.
    virtual std::int32_t GetLinkType() const = 0;
    // One communication step, called by the link's own worker only.
    virtual bool Exchange() = 0;

    // Under m_lock; false for an index outside the PWM outputs.
    bool SetPwm(std::uint32_t index, std::uint16_t value);
    // Stores a wanted output code under m_lock; false for an index outside the outputs.
    bool SetOutput(std::uint32_t index, std::uint8_t code);

    // Decodes a run of status records of `length` bytes into the image and ends the first-read
    // state. `bound` is how many bytes the buffer holds from `records` on: nothing at or past
    // it is read, and a record that would run past it ends the run.
    void DecodeStatus(const std::uint8_t* records, std::size_t length, std::size_t bound);
    // Writes the OUTPUT_BLOCK_SIZE output block. With replaceOneShot, codes 100..107 in
    // m_pOutputSet become DO_KEEP; the result has bit i set for every output so replaced.
    std::uint32_t EncodeOutputs(std::uint8_t* destination, bool replaceOneShot);
    // After a frame that could not be sent: puts back the one-shot codes that `block` carried
    // for the outputs in `replaced`, where the entry still holds DO_KEEP.
    void RestoreOneShot(const std::uint8_t* block, std::uint32_t replaced);

    std::atomic<bool> m_bConnected{false};
    std::atomic<bool> m_bUpdated{false};
    bool m_bFirstRead = true; // worker only, cleared under m_lock
    const bool m_bMonitorOnly;
    const std::uint32_t m_nDigitalInputs = DIGITAL_INPUTS;
    const std::uint32_t m_nAnalogInputs = ANALOG_INPUTS;
    const std::uint32_t m_nDigitalOutputs = DIGITAL_OUTPUTS;
    const std::uint32_t m_nPwmOutputs = PWM_OUTPUTS;
    std::unique_ptr<std::uint8_t[]> m_pInputBits;
    std::unique_ptr<std::uint16_t[]> m_pAnalog;
    std::unique_ptr<std::uint16_t[]> m_pPwmSet;
    std::unique_ptr<std::uint16_t[]> m_pPwmActual;
    std::unique_ptr<std::uint8_t[]> m_pOutputSet;
    std::unique_ptr<std::uint8_t[]> m_pOutputActual;
    std::unique_ptr<std::uint8_t[]> m_pOutputBits;
    std::uint8_t m_nDip = 0;
    std::mutex m_lock;

private:
    // Bit i: output i, or PWM output i, was stored through SetOutput or SetPwm (under m_lock).
    // The first status seeds only the others: a command given before the board's first report
    // is the operator's, and the report must not undo it.
    std::uint32_t m_nOutputsStored = 0;
    std::uint32_t m_nPwmStored = 0;

    // Decodes the record at `cursor` (m_lock held) and returns where the next one starts, or
    // `bound` when the record would run past the buffer.
    std::size_t DecodeRecord(const std::uint8_t* records, std::size_t cursor, std::size_t bound);
};
