#include "board/IOBoard.h"

#include <algorithm>
#include <cstring>

namespace {

static_assert(DIGITAL_OUTPUTS <= 32, "the one-shot and stored masks have one bit per output");
static_assert(PWM_OUTPUTS <= 32, "the stored mask has one bit per PWM output");

constexpr unsigned BYTE_SHIFT = 8;
constexpr std::uint8_t BYTE_MASK = 0xFF;
// The board counts analog and PWM lengths in whole words: the lowest bit of the length byte
// is not looked at.
constexpr std::uint8_t WORD_LENGTH_MASK = 0xFE;

void ReadWords(const std::uint8_t* source, std::uint16_t* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        destination[i] = static_cast<std::uint16_t>(source[WORD_SIZE * i] |
                                                    (source[WORD_SIZE * i + 1] << BYTE_SHIFT));
    }
}

void WriteWords(const std::uint16_t* source, std::uint8_t* destination, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) {
        destination[WORD_SIZE * i] = static_cast<std::uint8_t>(source[i] & BYTE_MASK);
        destination[WORD_SIZE * i + 1] = static_cast<std::uint8_t>(source[i] >> BYTE_SHIFT);
    }
}

// The first status's values for the entries no command has been stored in (bit i of stored).
template <class Value>
void SeedUnstored(const Value* reported, Value* wanted, std::uint32_t count, std::uint32_t stored) {
    for (std::uint32_t i = 0; i < count; ++i) {
        if ((stored & (1U << i)) == 0) {
            wanted[i] = reported[i];
        }
    }
}

bool IsReplacedOneShot(std::uint8_t code) {
    return code >= DO_ONESHOT_FIRST && code <= DO_ONESHOT_REPLACE_LAST;
}

} // namespace

CIOBoard::CIOBoard(bool monitorOnly)
    : m_bMonitorOnly(monitorOnly),
      m_pInputBits(std::make_unique<std::uint8_t[]>(m_nDigitalInputs / BITS_PER_BYTE)),
      m_pAnalog(std::make_unique<std::uint16_t[]>(m_nAnalogInputs)),
      m_pPwmSet(std::make_unique<std::uint16_t[]>(m_nPwmOutputs)),
      m_pPwmActual(std::make_unique<std::uint16_t[]>(m_nPwmOutputs)),
      m_pOutputSet(std::make_unique<std::uint8_t[]>(m_nDigitalOutputs)),
      m_pOutputActual(std::make_unique<std::uint8_t[]>(m_nDigitalOutputs)),
      m_pOutputBits(std::make_unique<std::uint8_t[]>(m_nDigitalOutputs / BITS_PER_BYTE)) {
    // A new link wants every output off until the board's first status says otherwise.
    std::fill_n(m_pOutputSet.get(), m_nDigitalOutputs, DO_OFF);
}

CIOBoard::~CIOBoard() = default;

bool CIOBoard::SetPwm(std::uint32_t index, std::uint16_t value) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (index >= m_nPwmOutputs) {
        return false;
    }
    m_pPwmSet[index] = value;
    m_nPwmStored |= 1U << index;
    return true;
}

bool CIOBoard::SetOutput(std::uint32_t index, std::uint8_t code) {
    std::lock_guard<std::mutex> lock(m_lock);
    if (index >= m_nDigitalOutputs) {
        return false;
    }
    m_pOutputSet[index] = code;
    m_nOutputsStored |= 1U << index;
    return true;
}

void CIOBoard::DecodeStatus(const std::uint8_t* records, std::size_t length, std::size_t bound) {
    std::lock_guard<std::mutex> lock(m_lock);
    // Bytes past the buffer do not exist, whatever length the board announced.
    const std::size_t end = std::min(length, bound);
    std::size_t cursor = 0;
    if (bound > 0) {
        // The first record is decoded before any test of the cursor.
        do {
            cursor = DecodeRecord(records, cursor, bound);
        } while (cursor < end && records[cursor] != RUN_END);
    }
    // Ends after the first run whatever it held, seeded or not.
    m_bFirstRead = false;
}

std::size_t CIOBoard::DecodeRecord(const std::uint8_t* records, std::size_t cursor,
                                   std::size_t bound) {
    const std::uint8_t tag = records[cursor];
    std::size_t size = 0; // value size the tag expects
    bool wordLength = false;
    switch (tag) {
    case TAG_INPUTS:
        size = INPUT_BITS_SIZE;
        break;
    case TAG_OUTPUTS:
        size = OUTPUT_CODES_SIZE;
        break;
    case TAG_OUTPUT_BITS:
        size = OUTPUT_BITS_SIZE;
        break;
    case TAG_ANALOG:
        size = ANALOG_SIZE;
        wordLength = true;
        break;
    case TAG_DIP:
        size = DIP_SIZE;
        break;
    case TAG_PWM:
        size = PWM_SIZE;
        wordLength = true;
        break;
    default:
        // Unknown: skipped alone, its bytes are read as tags in their turn.
        return cursor + 1;
    }

    const std::size_t value = cursor + RECORD_HEADER_SIZE;
    if (value > bound) {
        return bound; // the length byte lies past the buffer
    }
    const std::uint8_t lengthByte = records[cursor + RECORD_LENGTH_OFFSET];
    if (tag != TAG_DIP) {
        const std::uint8_t tested = wordLength ? (lengthByte & WORD_LENGTH_MASK) : lengthByte;
        if (tested != size) {
            return value + lengthByte; // skipped whole, nothing of it read
        }
    }
    // The DIP record is taken as one value byte whatever its length byte says.
    if (value + size > bound) {
        return bound;
    }

    const std::uint8_t* source = records + value;
    switch (tag) {
    case TAG_INPUTS:
        std::memcpy(m_pInputBits.get(), source, size);
        break;
    case TAG_OUTPUTS:
        std::memcpy(m_pOutputActual.get(), source, size);
        if (m_bFirstRead) {
            // Repeat the board's state instead of switching everything off.
            SeedUnstored(m_pOutputActual.get(), m_pOutputSet.get(), m_nDigitalOutputs,
                         m_nOutputsStored);
        }
        break;
    case TAG_OUTPUT_BITS:
        std::memcpy(m_pOutputBits.get(), source, size);
        break;
    case TAG_ANALOG:
        ReadWords(source, m_pAnalog.get(), m_nAnalogInputs);
        break;
    case TAG_DIP:
        m_nDip = *source;
        break;
    case TAG_PWM:
        ReadWords(source, m_pPwmActual.get(), m_nPwmOutputs);
        if (m_bFirstRead) {
            SeedUnstored(m_pPwmActual.get(), m_pPwmSet.get(), m_nPwmOutputs, m_nPwmStored);
        }
        break;
    default:
        break;
    }
    return value + size;
}

std::uint32_t CIOBoard::EncodeOutputs(std::uint8_t* destination, bool replaceOneShot) {
    std::lock_guard<std::mutex> lock(m_lock);
    destination[0] = TAG_OUTPUTS;
    destination[RECORD_LENGTH_OFFSET] = static_cast<std::uint8_t>(OUTPUT_CODES_SIZE);
    std::memcpy(destination + OUTPUT_BLOCK_CODES_OFFSET, m_pOutputSet.get(), OUTPUT_CODES_SIZE);

    // Same hold of the lock as the copy: a command stored meanwhile is sent whole or untouched.
    std::uint32_t replaced = 0;
    if (replaceOneShot) {
        for (std::uint32_t i = 0; i < m_nDigitalOutputs; ++i) {
            if (IsReplacedOneShot(m_pOutputSet[i])) {
                m_pOutputSet[i] = DO_KEEP;
                replaced |= 1U << i;
            }
        }
    }

    std::uint8_t* pwm = destination + OUTPUT_BLOCK_PWM_OFFSET - RECORD_HEADER_SIZE;
    pwm[0] = TAG_PWM;
    pwm[RECORD_LENGTH_OFFSET] = static_cast<std::uint8_t>(PWM_SIZE);
    WriteWords(m_pPwmSet.get(), destination + OUTPUT_BLOCK_PWM_OFFSET, m_nPwmOutputs);
    return replaced;
}

void CIOBoard::RestoreOneShot(const std::uint8_t* block, std::uint32_t replaced) {
    std::lock_guard<std::mutex> lock(m_lock);
    for (std::uint32_t i = 0; i < m_nDigitalOutputs; ++i) {
        // An entry the window changed since the block was built keeps the window's code.
        if ((replaced & (1U << i)) != 0 && m_pOutputSet[i] == DO_KEEP) {
            m_pOutputSet[i] = block[OUTPUT_BLOCK_CODES_OFFSET + i];
        }
    }
}
