-- Wireshark dissector for the Tarvex I/O board protocol and its boot loader over TCP.
--
-- Install: copy into Wireshark's global or personal Lua plugin folder (the package puts it in
-- /usr/lib/<multiarch>/wireshark/plugins/), or load it for one run:
--     tshark -X lua_script:tarvex.lua -r capture.pcapng
-- Registered on TCP port 5000; other ports through "Decode As..." (TARVEX).
--
-- The tree shows what the panel takes from each frame: stray bytes are skipped as the panel's
-- frame reader skips them (up to the next header that reader takes after sliding), a status
-- run is walked record by record with the panel's own rules (a DIP record always moves three
-- bytes on, the lowest bit of the analog and PWM length bytes is ignored, an unknown tag is
-- skipped alone, the run ends at a 0 tag or at its size, and a record that would run past the
-- 128-byte payload buffer ends it), and expert info marks what the panel skips, cuts or
-- rejects.

local tarvex = Proto("tarvex", "Tarvex board protocol")

-- ---- The protocol's constants -----------------------------------------------------------------

local DEFAULT_PORT = 5000
local FRAME_MAGIC = 0x11223456
local MAGIC_BYTES = "\x56\x34\x22\x11" -- FRAME_MAGIC on the wire
local MAGIC_SIZE = 4
local FRAME_HEADER_SIZE = 12
local TYPE_OFFSET = 4
local SIZE_OFFSET = 8
-- The panel's payload buffer: a larger frame keeps its first PAYLOAD_MAX bytes.
local PAYLOAD_MAX = 128
-- Above this the panel takes the stream as broken and closes the connection.
local FRAME_SIZE_LIMIT = 64 * 1024

local MSG_STATUS_REQUEST = 1
local MSG_STATUS = 2
local MSG_SET_OUTPUTS = 3
local MSG_CALIBRATE = 8
local MSG_SET_CONFIG = 12
local MSG_GET_CONFIG = 13
local MSG_IDENTIFY = 14
local MSG_RESET = 0x115511FF
local MSG_BOOT = 0x11552233

local MSG_NAMES = {
    [MSG_STATUS_REQUEST] = "MSG_STATUS_REQUEST",
    [MSG_STATUS] = "MSG_STATUS",
    [MSG_SET_OUTPUTS] = "MSG_SET_OUTPUTS",
    [MSG_CALIBRATE] = "MSG_CALIBRATE",
    [MSG_SET_CONFIG] = "MSG_SET_CONFIG",
    [MSG_GET_CONFIG] = "MSG_GET_CONFIG",
    [MSG_IDENTIFY] = "MSG_IDENTIFY",
    [MSG_RESET] = "MSG_RESET",
    [MSG_BOOT] = "MSG_BOOT",
}

local TAG_INPUTS = 0xA0
local TAG_OUTPUTS = 0xA1
local TAG_OUTPUT_BITS = 0xA2
local TAG_ANALOG = 0xA3
local TAG_DIP = 0xA4
local TAG_PWM = 0xA5
local RUN_END = 0

local TAG_NAMES = {
    [TAG_INPUTS] = "TAG_INPUTS",
    [TAG_OUTPUTS] = "TAG_OUTPUTS",
    [TAG_OUTPUT_BITS] = "TAG_OUTPUT_BITS",
    [TAG_ANALOG] = "TAG_ANALOG",
    [TAG_DIP] = "TAG_DIP",
    [TAG_PWM] = "TAG_PWM",
}

local DIGITAL_INPUTS = 24
local INPUT_GROUP = 8
local ANALOG_INPUTS = 10
local DIGITAL_OUTPUTS = 16
local PWM_OUTPUTS = 2
local WORD_SIZE = 2
local BITS_PER_BYTE = 8
local BYTE_VALUES = 256 -- one byte's range: the weight of the next byte, the HEX sum's modulus
local INT32_RANGE = 2 ^ 32
local RECORD_HEADER_SIZE = 2

-- Value size each tag expects; `word`: the length byte is counted in whole words.
local RECORD_RULES = {
    [TAG_INPUTS] = { size = DIGITAL_INPUTS / BITS_PER_BYTE },
    [TAG_OUTPUTS] = { size = DIGITAL_OUTPUTS },
    [TAG_OUTPUT_BITS] = { size = DIGITAL_OUTPUTS / BITS_PER_BYTE },
    [TAG_ANALOG] = { size = WORD_SIZE * ANALOG_INPUTS, word = true },
    [TAG_DIP] = { size = 1 },
    [TAG_PWM] = { size = WORD_SIZE * PWM_OUTPUTS, word = true },
}

local DO_CODES = {
    [1] = "off",
    [2] = "on",
    [50] = "blink 100 ms",
    [51] = "blink 250 ms",
    [52] = "blink 500 ms",
    [53] = "blink 1 s",
    [54] = "blink 1.5 s",
    [55] = "blink 2 s",
    [100] = "once 100 ms",
    [101] = "once 250 ms",
    [102] = "once 500 ms",
    [103] = "once 1 s",
    [104] = "once 1.5 s",
    [105] = "once 2 s",
    [255] = "keep",
}

local CAL_COMMANDS = {
    [0xFA] = "CAL_RESET",
    [0xFB] = "CAL_MIN",
    [0xFC] = "CAL_CEN",
    [0xFD] = "CAL_CEN_A",
    [0xFE] = "CAL_MAX",
    [0xFF] = "CAL_SAVE",
}
local CAL_PAYLOAD_SIZE = 2

local CHANNELS = {}
for i = 0, ANALOG_INPUTS - 1 do
    CHANNELS[i] = "AI" .. (i + 1)
end

-- The configuration record.
local CONFIG_SIZE = 28
local CONFIG_MAC = 0
local MAC_SIZE = 6
local CONFIG_IP = 6
local CONFIG_MASK = 10
local CONFIG_GATEWAY = 14
local IP_SIZE = 4
local CONFIG_PORT = 18
local CONFIG_DO_INIT = 20
local CONFIG_PWM_INIT = 22
local CONFIG_AI_ENABLE = 26

-- The identification reply.
local FIRMWARE_SIZE = 12
local HARDWARE_SIZE = 40

-- The boot loader.
local BOOT_LINE_ERASE = -1
local BOOT_INDEX_SIZE = 4
local BOOT_TEXT_SIZE = 64
local BOOT_REQUEST_PAYLOAD = BOOT_INDEX_SIZE + BOOT_TEXT_SIZE

local HEX_TYPES = {
    [0] = "Data",
    [1] = "End Of File",
    [2] = "Extended Segment Address",
    [3] = "Start Segment Address",
    [4] = "Extended Linear Address",
    [5] = "Start Linear Address",
}
local HEX_FIXED_BYTES = 5 -- count, two address bytes, type, checksum
local HEX_DATA_OFFSET = 4
local CHECKSUM_STATUS = { [0] = "Bad", [1] = "Good" }

-- ---- Fields ------------------------------------------------------------------------------

-- Registered in this order, the order of the tree and of `tshark -G fields`.
local f = {}
local field_list = {}
local function field(key, proto_field)
    f[key] = proto_field
    field_list[#field_list + 1] = proto_field
end
field("magic", ProtoField.uint32("tarvex.magic", "Magic", base.HEX))
field("type", ProtoField.uint32("tarvex.type", "Type", base.HEX_DEC, MSG_NAMES))
field("size", ProtoField.uint32("tarvex.size", "Size", base.DEC))
field("skipped", ProtoField.bytes("tarvex.skipped", "Skipped bytes"))
field("dropped", ProtoField.bytes("tarvex.dropped", "Bytes past the payload buffer"))
field("unread", ProtoField.bytes("tarvex.unread", "Bytes not read"))
field("record", ProtoField.none("tarvex.record", "Record"))
field("tag", ProtoField.uint8("tarvex.record.tag", "Tag", base.HEX, TAG_NAMES))
field("length", ProtoField.uint8("tarvex.record.length", "Length byte", base.DEC))
field("inputs", ProtoField.uint24("tarvex.inputs", "Inputs", base.HEX))
field("input", ProtoField.bool("tarvex.input", "Input"))
field("do_code", ProtoField.uint8("tarvex.do.code", "Output command", base.DEC, DO_CODES))
field("do_bits", ProtoField.uint16("tarvex.do.bits", "Output states", base.HEX))
field("do_on", ProtoField.bool("tarvex.do.on", "Output on"))
field("analog", ProtoField.uint16("tarvex.analog", "Analog value", base.DEC))
field("dip", ProtoField.uint8("tarvex.dip", "DIP switch", base.HEX))
field("pwm", ProtoField.uint16("tarvex.pwm", "PWM value", base.DEC))
field("cal_channel", ProtoField.uint8("tarvex.cal.channel", "Channel", base.DEC, CHANNELS))
field("cal_command", ProtoField.uint8("tarvex.cal.command", "Command", base.HEX, CAL_COMMANDS))
field("config", ProtoField.none("tarvex.config", "Configuration record"))
field("mac", ProtoField.ether("tarvex.config.mac", "MAC address"))
field("ip", ProtoField.ipv4("tarvex.config.ip", "IP address"))
field("mask", ProtoField.ipv4("tarvex.config.mask", "Subnet mask"))
field("gateway", ProtoField.ipv4("tarvex.config.gateway", "Gateway"))
field("port", ProtoField.uint16("tarvex.config.port", "TCP port", base.DEC))
field("do_init", ProtoField.uint16("tarvex.config.do_init", "Outputs on at power-up", base.HEX))
field("pwm_init", ProtoField.uint16("tarvex.config.pwm_init", "PWM start-up value", base.DEC))
field("ai_enable", ProtoField.uint16("tarvex.config.ai_enable", "Analog inputs enabled", base.HEX))
field("do_init_on", ProtoField.bool("tarvex.config.do_init.on", "Output on at power-up"))
field("ai_enable_on", ProtoField.bool("tarvex.config.ai_enable.on", "Analog input enabled"))
field("firmware", ProtoField.string("tarvex.ident.firmware", "Firmware"))
field("hardware", ProtoField.string("tarvex.ident.hardware", "Hardware"))
-- A number, with " (erase)" appended for the erase: a value string would show every other
-- index as "Unknown".
field("boot_line", ProtoField.int32("tarvex.boot.line", "Line index", base.DEC))
field("boot_text", ProtoField.string("tarvex.boot.text", "Line text"))
field("hex", ProtoField.none("tarvex.boot.hex", "HEX record"))
field("hex_count", ProtoField.uint8("tarvex.boot.hex.length", "Data length", base.DEC))
field("hex_address", ProtoField.uint16("tarvex.boot.hex.address", "Address", base.HEX))
field("hex_type", ProtoField.uint8("tarvex.boot.hex.type", "Record type", base.HEX, HEX_TYPES))
field("hex_data", ProtoField.bytes("tarvex.boot.hex.data", "Data"))
field("hex_checksum", ProtoField.uint8("tarvex.boot.hex.checksum", "Checksum", base.HEX))
field("hex_status", ProtoField.uint8("tarvex.boot.hex.checksum.status", "Checksum status",
    base.DEC, CHECKSUM_STATUS))
tarvex.fields = field_list

local e = {
    wrong_magic = ProtoExpert.new("tarvex.wrong_magic",
        "Wrong magic: the panel slides on to the next header it takes",
        expert.group.PROTOCOL, expert.severity.WARN),
    oversize = ProtoExpert.new("tarvex.oversize",
        "Frame above the payload buffer: the panel keeps its first 128 bytes",
        expert.group.PROTOCOL, expert.severity.WARN),
    over_limit = ProtoExpert.new("tarvex.over_limit",
        "Frame above the size limit: the panel closes the connection",
        expert.group.PROTOCOL, expert.severity.ERROR),
    hex_checksum = ProtoExpert.new("tarvex.boot.hex.bad_checksum", "Bad HEX checksum",
        expert.group.CHECKSUM, expert.severity.WARN),
    hex_malformed = ProtoExpert.new("tarvex.boot.hex.malformed", "Not an Intel HEX record",
        expert.group.PROTOCOL, expert.severity.WARN),
    unknown_tag = ProtoExpert.new("tarvex.unknown_tag", "Unknown tag: skipped alone",
        expert.group.PROTOCOL, expert.severity.NOTE),
    run_unknown_end = ProtoExpert.new("tarvex.run_ends_unknown", "The run ends in an unknown tag",
        expert.group.PROTOCOL, expert.severity.WARN),
    bad_length = ProtoExpert.new("tarvex.bad_length",
        "Length byte not the expected one: the panel skips the record",
        expert.group.PROTOCOL, expert.severity.WARN),
    dip_length = ProtoExpert.new("tarvex.dip_length",
        "DIP length byte other than 1: the panel takes one byte and moves three on",
        expert.group.PROTOCOL, expert.severity.WARN),
    past_run = ProtoExpert.new("tarvex.past_run",
        "Value runs past the run: the panel reads zeros there",
        expert.group.PROTOCOL, expert.severity.WARN),
    past_buffer = ProtoExpert.new("tarvex.past_buffer",
        "Record runs past the payload buffer: the run ends",
        expert.group.PROTOCOL, expert.severity.WARN),
    short_payload = ProtoExpert.new("tarvex.short",
        "Payload shorter than its record: the rest reads as zeros",
        expert.group.PROTOCOL, expert.severity.WARN),
    short_config = ProtoExpert.new("tarvex.short_config",
        "Configuration shorter than its record: the panel does not take it",
        expert.group.PROTOCOL, expert.severity.WARN),
    empty = ProtoExpert.new("tarvex.empty", "Size 0: the panel takes the header and nothing else",
        expert.group.SEQUENCE, expert.severity.NOTE),
    ignored = ProtoExpert.new("tarvex.ignored", "The panel reads this frame whole and drops it",
        expert.group.SEQUENCE, expert.severity.NOTE),
    unexpected = ProtoExpert.new("tarvex.unexpected_size", "Size other than the message's own",
        expert.group.PROTOCOL, expert.severity.WARN),
    incomplete = ProtoExpert.new("tarvex.incomplete", "Frame not complete in the capture",
        expert.group.PROTOCOL, expert.severity.WARN),
    after_close = ProtoExpert.new("tarvex.after_close", "After the panel closed the connection",
        expert.group.SEQUENCE, expert.severity.NOTE),
}
tarvex.experts = { e.wrong_magic, e.oversize, e.over_limit, e.hex_checksum, e.hex_malformed,
    e.unknown_tag, e.run_unknown_end, e.bad_length, e.dip_length, e.past_run, e.past_buffer,
    e.short_payload, e.short_config, e.empty, e.ignored, e.unexpected, e.incomplete, e.after_close }

-- ---- Helpers -----------------------------------------------------------------------------

local function bit_of(value, i)
    return math.floor(value / 2 ^ i) % 2
end

-- A view of `size` payload bytes at `base` in `tvb`, of which `kept` are what a reader keeps
-- and sees; every byte past them reads as 0, as in the panel's cleared buffer.
local function view(tvb, base, kept)
    local have = math.min(kept, tvb:len() - base)
    if have < 0 then
        have = 0
    end
    local v = { tvb = tvb, base = base, have = have }
    function v.byte(i)
        if i >= 0 and i < have then
            return tvb(base + i, 1):uint()
        end
        return 0
    end
    function v.word(i)
        return v.byte(i) + BYTE_VALUES * v.byte(i + 1)
    end
    -- A little-endian signed 32-bit value.
    function v.int32(i)
        local value = v.word(i) + BYTE_VALUES * BYTE_VALUES * v.word(i + WORD_SIZE)
        if value >= INT32_RANGE / 2 then
            value = value - INT32_RANGE
        end
        return value
    end
    -- The bytes [i, i + n) that exist; the nearest existing byte when none of them does (the
    -- byte before the view when it holds none).
    function v.range(i, n)
        if have == 0 then
            return tvb(math.min(base, tvb:len()) - 1, 1)
        end
        local from = math.max(0, math.min(i, have - 1))
        local to = math.min(i + n, have)
        if to <= from then
            return tvb(base + from, 1)
        end
        return tvb(base + from, to - from)
    end
    return v
end

-- Text up to its first zero byte within [i, i + n) of the view, as the window shows it.
-- The bytes [from, to) of `tvb` that the capture holds, as `field`; nothing when none is.
local function add_held(tree, field, tvb, from, to)
    to = math.min(to, tvb:len())
    if to > from then
        return tree:add(field, tvb(from, to - from))
    end
    return nil
end

local function text_of(v, i, n)
    local chars = {}
    for k = 0, n - 1 do
        local b = v.byte(i + k)
        if b == 0 then
            break
        end
        chars[#chars + 1] = string.char(b)
    end
    return table.concat(chars)
end

local function code_name(code)
    return DO_CODES[code] or "unknown"
end

-- ---- Status and output records -------------------------------------------------------------

local function add_record_value(tree, v, tag, at, info)
    if tag == TAG_INPUTS then
        local bits = v.byte(at) + BYTE_VALUES * v.word(at + 1)
        local item = tree:add(f.inputs, v.range(at, 3), bits)
        for i = 0, DIGITAL_INPUTS - 1 do
            local byte_at = at + math.floor(i / BITS_PER_BYTE)
            local on = bit_of(v.byte(byte_at), i % BITS_PER_BYTE) == 1
            item:add(f.input, v.range(byte_at, 1), on):set_text(string.format("G%d IN%d: %s",
                math.floor(i / INPUT_GROUP) + 1, i % INPUT_GROUP + 1, on and "on" or "off"))
        end
        info[#info + 1] = string.format("inputs %06X", bits)
    elseif tag == TAG_OUTPUTS then
        local codes = {}
        for i = 0, DIGITAL_OUTPUTS - 1 do
            local code = v.byte(at + i)
            tree:add(f.do_code, v.range(at + i, 1), code):set_text(
                string.format("DO%d: %s (%d)", i + 1, code_name(code), code))
            codes[#codes + 1] = tostring(code)
        end
        info[#info + 1] = "outputs " .. table.concat(codes, " ")
    elseif tag == TAG_OUTPUT_BITS then
        local bits = v.word(at)
        local item = tree:add(f.do_bits, v.range(at, 2), bits)
        for i = 0, DIGITAL_OUTPUTS - 1 do
            local on = bit_of(bits, i) == 1
            item:add(f.do_on, v.range(at + math.floor(i / BITS_PER_BYTE), 1), on):set_text(
                string.format("DO%d: %s", i + 1, on and "on" or "off"))
        end
    elseif tag == TAG_ANALOG then
        for i = 0, ANALOG_INPUTS - 1 do
            local value = v.word(at + WORD_SIZE * i)
            tree:add(f.analog, v.range(at + WORD_SIZE * i, WORD_SIZE), value):set_text(
                string.format("AI%d: %d", i + 1, value))
        end
    elseif tag == TAG_DIP then
        local dip = v.byte(at)
        tree:add(f.dip, v.range(at, 1), dip)
        info[#info + 1] = string.format("DIP %02X", dip)
    elseif tag == TAG_PWM then
        local values = {}
        for i = 0, PWM_OUTPUTS - 1 do
            local value = v.word(at + WORD_SIZE * i)
            tree:add(f.pwm, v.range(at + WORD_SIZE * i, WORD_SIZE), value):set_text(
                string.format("PWM%d: %d", i + 1, value))
            values[#values + 1] = tostring(value)
        end
        info[#info + 1] = "PWM " .. table.concat(values, " ")
    end
end

-- Walks a run of `length` bytes in a buffer of `bound` bytes (bytes past the run read as 0),
-- record by record, with the panel's decoder's steps. Returns where the walk stopped.
local function walk_records(tree, v, length, bound, info)
    local stop = math.min(length, bound)
    local cursor = 0
    local last_unknown = false
    if bound == 0 then
        return 0
    end
    -- The first record is decoded before any test of the cursor.
    repeat
        local tag = v.byte(cursor)
        local rule = RECORD_RULES[tag]
        if rule == nil then
            local item = tree:add(f.tag, v.range(cursor, 1), tag)
            item:set_text(string.format("Unknown tag 0x%02X: skipped alone", tag))
            item:add_proto_expert_info(e.unknown_tag)
            cursor = cursor + 1
            last_unknown = true
        else
            last_unknown = false
            local value_at = cursor + RECORD_HEADER_SIZE
            local length_byte = v.byte(cursor + 1)
            local record = tree:add(f.record, v.range(cursor, RECORD_HEADER_SIZE + length_byte))
            record:add(f.tag, v.range(cursor, 1), tag)
            local name = TAG_NAMES[tag]
            if value_at > bound then
                record:set_text(name .. ", length byte past the payload buffer")
                record:add_proto_expert_info(e.past_buffer)
                cursor = bound
            else
                record:add(f.length, v.range(cursor + 1, 1), length_byte)
                local tested = length_byte
                if rule.word then
                    tested = length_byte - length_byte % 2
                end
                if tag ~= TAG_DIP and tested ~= rule.size then
                    record:set_text(string.format("%s, length %d (not %d): skipped", name,
                        length_byte, rule.size))
                    record:add_proto_expert_info(e.bad_length)
                    cursor = value_at + length_byte
                elseif value_at + rule.size > bound then
                    record:set_text(string.format("%s, length %d: past the payload buffer",
                        name, length_byte))
                    record:add_proto_expert_info(e.past_buffer)
                    cursor = bound
                else
                    record:set_text(string.format("%s, length %d", name, length_byte))
                    if tag == TAG_DIP and length_byte ~= rule.size then
                        record:add_proto_expert_info(e.dip_length)
                    end
                    if value_at + rule.size > length then
                        record:add_proto_expert_info(e.past_run)
                    end
                    add_record_value(record, v, tag, value_at, info)
                    cursor = value_at + rule.size
                end
            end
        end
    until not (cursor < stop and v.byte(cursor) ~= RUN_END)
    if last_unknown then
        tree:add_proto_expert_info(e.run_unknown_end)
    end
    return cursor
end

-- ---- Messages ----------------------------------------------------------------------------

local function dissect_status(tree, tvb, base, size, info)
    local kept = math.min(size, PAYLOAD_MAX)
    local v = view(tvb, base, kept)
    local cursor = walk_records(tree, v, kept, PAYLOAD_MAX, info)
    add_held(tree, f.unread, tvb, base + cursor, base + kept)
end

local function dissect_set_outputs(tree, tvb, base, size, info)
    local v = view(tvb, base, size)
    local cursor = walk_records(tree, v, size, size, info)
    add_held(tree, f.unread, tvb, base + cursor, base + size)
end

local function dissect_config(tree, tvb, base, size)
    local v = view(tvb, base, math.min(size, CONFIG_SIZE))
    local item = tree:add(f.config, v.range(0, CONFIG_SIZE))
    if size < CONFIG_SIZE then
        item:add_proto_expert_info(e.short_config)
    end
    local function ip_text(at)
        return string.format("%d.%d.%d.%d", v.byte(at), v.byte(at + 1), v.byte(at + 2),
            v.byte(at + 3))
    end
    local mac = {}
    for k = 0, MAC_SIZE - 1 do
        mac[#mac + 1] = string.format("%02x", v.byte(CONFIG_MAC + k))
    end
    item:add(f.mac, v.range(CONFIG_MAC, MAC_SIZE), Address.ether(table.concat(mac, ":")))
    item:add(f.ip, v.range(CONFIG_IP, IP_SIZE), Address.ip(ip_text(CONFIG_IP)))
    item:add(f.mask, v.range(CONFIG_MASK, IP_SIZE), Address.ip(ip_text(CONFIG_MASK)))
    item:add(f.gateway, v.range(CONFIG_GATEWAY, IP_SIZE), Address.ip(ip_text(CONFIG_GATEWAY)))
    item:add(f.port, v.range(CONFIG_PORT, 2), v.word(CONFIG_PORT))
    local do_init = v.word(CONFIG_DO_INIT)
    local do_item = item:add(f.do_init, v.range(CONFIG_DO_INIT, 2), do_init)
    for i = 0, DIGITAL_OUTPUTS - 1 do
        local on = bit_of(do_init, i) == 1
        local at = CONFIG_DO_INIT + math.floor(i / BITS_PER_BYTE)
        do_item:add(f.do_init_on, v.range(at, 1), on):set_text(
            string.format("DO%d at power-up: %s", i + 1, on and "on" or "off"))
    end
    for i = 0, PWM_OUTPUTS - 1 do
        local at = CONFIG_PWM_INIT + WORD_SIZE * i
        local item_pwm = item:add(f.pwm_init, v.range(at, WORD_SIZE), v.word(at))
        item_pwm:prepend_text("PWM" .. (i + 1) .. " ")
    end
    -- Bits 2 to 7 of the second byte name no input; the window ignores them.
    local ai_enable = v.word(CONFIG_AI_ENABLE)
    local ai_item = item:add(f.ai_enable, v.range(CONFIG_AI_ENABLE, 2), ai_enable)
    for i = 0, ANALOG_INPUTS - 1 do
        local on = bit_of(ai_enable, i) == 1
        local at = CONFIG_AI_ENABLE + math.floor(i / BITS_PER_BYTE)
        ai_item:add(f.ai_enable_on, v.range(at, 1), on):set_text(
            string.format("AI%d: %s", i + 1, on and "enabled" or "disabled"))
    end
    -- Bytes past the payload buffer are shown as dropped by the caller.
    add_held(tree, f.unread, tvb, base + CONFIG_SIZE, base + math.min(size, PAYLOAD_MAX))
end

local function dissect_identify_reply(tree, tvb, base, size, info)
    local v = view(tvb, base, math.min(size, PAYLOAD_MAX))
    if size < FIRMWARE_SIZE + HARDWARE_SIZE then
        tree:add_proto_expert_info(e.short_payload)
    end
    local firmware = text_of(v, 0, FIRMWARE_SIZE)
    local hardware = text_of(v, FIRMWARE_SIZE, HARDWARE_SIZE)
    tree:add(f.firmware, v.range(0, FIRMWARE_SIZE), firmware)
    tree:add(f.hardware, v.range(FIRMWARE_SIZE, HARDWARE_SIZE), hardware)
    info[#info + 1] = string.format("FW: %s  ,  HW: %s", firmware, hardware)
end

local function dissect_calibrate(tree, tvb, base, size, info)
    if size ~= CAL_PAYLOAD_SIZE then
        tree:add_proto_expert_info(e.unexpected)
    end
    if size < CAL_PAYLOAD_SIZE then
        return
    end
    local v = view(tvb, base, CAL_PAYLOAD_SIZE)
    local channel = v.byte(0)
    local command = v.byte(1)
    tree:add(f.cal_channel, v.range(0, 1), channel)
    tree:add(f.cal_command, v.range(1, 1), command)
    info[#info + 1] = string.format("%s channel %d", CAL_COMMANDS[command] or "unknown", channel)
end

local function hex_value(text, at, digits)
    local part = text:sub(at + 1, at + digits)
    if #part ~= digits or part:find("[^0-9A-Fa-f]") then
        return nil
    end
    return tonumber(part, 16)
end

-- The Intel HEX record a line text carries: count, address, type, data, checksum.
local function dissect_hex(tree, tvb, text_at, text)
    local item = tree:add(f.hex, tvb(text_at, math.max(#text, 1)))
    local count = hex_value(text, 0, 2)
    if count == nil or #text ~= 2 * (HEX_FIXED_BYTES + count) or text:find("[^0-9A-Fa-f]") then
        item:add_proto_expert_info(e.hex_malformed)
        return nil
    end
    local bytes = {}
    local sum = 0
    for i = 0, HEX_FIXED_BYTES + count - 1 do
        bytes[i] = hex_value(text, 2 * i, 2)
        sum = sum + bytes[i]
    end
    item:add(f.hex_count, tvb(text_at, 2), count)
    item:add(f.hex_address, tvb(text_at + 2, 4), bytes[1] * BYTE_VALUES + bytes[2])
    item:add(f.hex_type, tvb(text_at + 6, 2), bytes[3])
    if count > 0 then
        -- The data bytes as a data source of their own: a field of the text's digits would
        -- show the digits, not the bytes.
        local digits = text:sub(2 * HEX_DATA_OFFSET + 1, 2 * (HEX_DATA_OFFSET + count))
        local data = ByteArray.new(digits):tvb("HEX record data")
        item:add(f.hex_data, data())
    end
    local checksum_at = text_at + 2 * (HEX_DATA_OFFSET + count)
    item:add(f.hex_checksum, tvb(checksum_at, 2), bytes[HEX_DATA_OFFSET + count])
    local good = sum % BYTE_VALUES == 0 -- the record's bytes sum to zero
    local status = item:add(f.hex_status, tvb(checksum_at, 2), good and 1 or 0)
    if not good then
        status:add_proto_expert_info(e.hex_checksum)
    end
    item:set_text(string.format("HEX record: %s, address 0x%04X, %d data bytes, checksum %s",
        HEX_TYPES[bytes[3]] or "unknown type", bytes[1] * BYTE_VALUES + bytes[2], count,
        good and "good" or "bad"))
    return good
end

-- The line index at `base` (bytes the capture lacks read as 0), the erase named.
local function add_line(tree, tvb, base)
    local v = view(tvb, base, BOOT_INDEX_SIZE)
    local line = v.int32(0)
    local item = tree:add(f.boot_line, v.range(0, BOOT_INDEX_SIZE), line)
    if line == BOOT_LINE_ERASE then
        item:append_text(" (erase)")
    end
    return line
end

local function dissect_boot_request(tree, tvb, base, size, info)
    if size ~= BOOT_REQUEST_PAYLOAD then
        tree:add_proto_expert_info(e.unexpected)
    end
    if size < BOOT_INDEX_SIZE then
        return
    end
    local line = add_line(tree, tvb, base)
    local v = view(tvb, base + BOOT_INDEX_SIZE, math.min(size - BOOT_INDEX_SIZE, BOOT_TEXT_SIZE))
    if v.have == 0 then
        return
    end
    local text = text_of(v, 0, BOOT_TEXT_SIZE)
    tree:add(f.boot_text, v.range(0, BOOT_TEXT_SIZE), text)
    if line == BOOT_LINE_ERASE then
        info[#info + 1] = "erase"
        return
    end
    local good = dissect_hex(tree, tvb, base + BOOT_INDEX_SIZE, text)
    info[#info + 1] = string.format("line %d%s", line, good == false and " (bad checksum)" or "")
end

local function dissect_boot_reply(tree, tvb, base, size, info)
    if size < BOOT_INDEX_SIZE then
        tree:add_proto_expert_info(e.ignored)
        return
    end
    local line = add_line(tree, tvb, base)
    if size > BOOT_INDEX_SIZE then
        tree:add_proto_expert_info(e.unexpected)
    end
    info[#info + 1] = line == BOOT_LINE_ERASE and "reply: erased, start with line 0"
        or string.format("reply: line %d taken", line)
end

-- ---- Framing ------------------------------------------------------------------------------

-- The types each reader of the panel acts on. A header found by sliding over stray bytes is
-- taken only with one of them and a size within the limit; otherwise its magic is stray bytes
-- too, and the reader slides on from the byte after it.
local ACTED_ON = {
    link = { [MSG_STATUS] = true, [MSG_GET_CONFIG] = true, [MSG_IDENTIFY] = true },
    loader = { [MSG_BOOT] = true },
}
-- A connection not yet told apart (no request seen): either reader's.
ACTED_ON.either = {}
for _, set in pairs({ ACTED_ON.link, ACTED_ON.loader }) do
    for msg in pairs(set) do
        ACTED_ON.either[msg] = true
    end
end

-- Per connection (its two addresses and ports; tcp.stream is not there on a first pass
-- without a tree): `kind` ("loader" when the panel's first request was a MSG_BOOT, "link" when
-- it was another) and `closed_in`, the packet where the panel met a header over
-- the size limit and closed the connection.
local streams = {}

function tarvex.init()
    streams = {}
end

local function stream_state(pinfo)
    local a = tostring(pinfo.src) .. ":" .. pinfo.src_port
    local b = tostring(pinfo.dst) .. ":" .. pinfo.dst_port
    local key = a < b and a .. " " .. b or b .. " " .. a
    local state = streams[key]
    if state == nil then
        state = {}
        streams[key] = state
    end
    return state
end

-- Whether this frame goes to the board: the board listens on the port the dissector was
-- registered or decoded for. Nil when that cannot be told.
local function to_board(pinfo)
    local port = pinfo.match_uint
    if port == pinfo.dst_port and port ~= pinfo.src_port then
        return true
    elseif port == pinfo.src_port and port ~= pinfo.dst_port then
        return false
    end
    return nil
end

-- Whether the panel has already closed this connection before this packet: then it reads
-- nothing more of what the board sent.
local function closed_before(pinfo)
    local closed_in = stream_state(pinfo).closed_in
    return to_board(pinfo) ~= true and closed_in ~= nil and pinfo.number > closed_in
end

-- Whether the complete header at `at` is one the reader takes after sliding. Towards the board
-- any header ends stray bytes: how the board reads is the board's business.
local function taken_after_slide(tvb, pinfo, at)
    if to_board(pinfo) == true then
        return true
    end
    local acted = ACTED_ON[stream_state(pinfo).kind or "either"]
    return acted[tvb(at + TYPE_OFFSET, 4):le_uint()] == true and
        tvb(at + SIZE_OFFSET, 4):le_uint() <= FRAME_SIZE_LIMIT
end

-- Where the stray bytes that begin at `offset` end: the first header after them the reader
-- takes. Nil when the data does not reach that far yet.
local function stray_end(tvb, pinfo, offset)
    local len = tvb:len()
    local raw = tvb:raw(offset, len - offset)
    local from = 2 -- offset itself holds no magic
    while true do
        local found = raw:find(MAGIC_BYTES, from, true)
        if found == nil then
            return nil
        end
        local at = offset + found - 1
        if at + FRAME_HEADER_SIZE > len then
            return nil
        end
        if taken_after_slide(tvb, pinfo, at) then
            return at
        end
        from = found + 1
    end
end

-- Length of the next unit at `offset`: a whole frame, or the stray bytes up to the next frame
-- the reader takes. 0 asks for one more segment: a header not complete yet, or stray bytes
-- whose end is not in the data yet (the reader slides on over what comes next, so stray bytes
-- are never ended by a segment's end).
local function unit_length(tvb, pinfo, offset)
    local avail = tvb:len() - offset
    local more = pinfo.can_desegment ~= 0 and 0 or avail
    if closed_before(pinfo) then
        return avail
    end
    local head = tvb:raw(offset, math.min(avail, MAGIC_SIZE))
    if head == MAGIC_BYTES:sub(1, #head) then
        if avail < FRAME_HEADER_SIZE then
            return more
        end
        local size = tvb(offset + SIZE_OFFSET, 4):le_uint()
        if size <= FRAME_SIZE_LIMIT then
            return FRAME_HEADER_SIZE + size
        end
        -- The panel closes the connection there: nothing after it is read.
        return to_board(pinfo) == true and FRAME_HEADER_SIZE or avail
    end
    local at = stray_end(tvb, pinfo, offset)
    if at then
        return at - offset
    end
    return more
end

local function dissect_frame(tvb, pinfo, tree)
    local len = tvb:len()
    pinfo.cols.protocol = "TARVEX"
    local root = tree:add(tarvex, tvb())
    local info = {}

    if closed_before(pinfo) then
        root:set_text(string.format("Tarvex: %d bytes after the panel closed the connection", len))
        root:add(f.unread, tvb()):add_proto_expert_info(e.after_close)
        return len, string.format("%d bytes after the close", len)
    end
    if len < MAGIC_SIZE or tvb:raw(0, MAGIC_SIZE) ~= MAGIC_BYTES then
        root:set_text(string.format("Tarvex: %d stray bytes", len))
        local item = root:add(f.skipped, tvb())
        if len >= MAGIC_SIZE then
            item:add_le(f.magic, tvb(0, MAGIC_SIZE))
        end
        item:add_proto_expert_info(e.wrong_magic)
        return len, string.format("%d stray bytes skipped", len)
    end
    if len < FRAME_HEADER_SIZE then
        root:add_proto_expert_info(e.incomplete)
        return len, "incomplete header"
    end

    local msg = tvb(TYPE_OFFSET, 4):le_uint()
    local size = tvb(SIZE_OFFSET, 4):le_uint()
    local name = MSG_NAMES[msg] or string.format("type 0x%X", msg)
    root:add_le(f.magic, tvb(0, MAGIC_SIZE))
    root:add_le(f.type, tvb(TYPE_OFFSET, 4))
    local size_item = root:add_le(f.size, tvb(SIZE_OFFSET, 4))
    root:set_text(string.format("Tarvex %s, size %d", name, size))
    info[1] = name

    local outward = to_board(pinfo)
    local state = stream_state(pinfo)
    if size > FRAME_SIZE_LIMIT then
        size_item:add_proto_expert_info(e.over_limit)
        if outward ~= true then
            if state.closed_in == nil or pinfo.number < state.closed_in then
                state.closed_in = pinfo.number
            end
            local rest = add_held(root, f.unread, tvb, FRAME_HEADER_SIZE, len)
            if rest then
                rest:add_proto_expert_info(e.after_close)
            end
            return len, table.concat(info, " ")
        end
        return FRAME_HEADER_SIZE, table.concat(info, " ")
    end
    if len < FRAME_HEADER_SIZE + size then
        root:add_proto_expert_info(e.incomplete)
    end
    if outward == nil then
        -- Requests without payload, replies with: the two kinds that share a type.
        outward = (msg == MSG_BOOT and size == BOOT_REQUEST_PAYLOAD) or
            ((msg == MSG_GET_CONFIG or msg == MSG_IDENTIFY) and size == 0) or
            (msg ~= MSG_STATUS and msg ~= MSG_BOOT and msg ~= MSG_GET_CONFIG and
                msg ~= MSG_IDENTIFY)
    end
    local base = FRAME_HEADER_SIZE
    -- Two types serve as request and reply.
    if msg == MSG_GET_CONFIG or msg == MSG_IDENTIFY then
        local kind = outward and "request" or "reply"
        info[1] = name .. " " .. kind
        root:append_text(" (" .. kind .. ")")
    end

    if outward then
        -- The panel's first request tells which of its readers reads the replies.
        if state.kind == nil and MSG_NAMES[msg] ~= nil then
            state.kind = msg == MSG_BOOT and "loader" or "link"
        end
        if msg == MSG_SET_OUTPUTS then
            dissect_set_outputs(root, tvb, base, size, info)
        elseif msg == MSG_SET_CONFIG then
            dissect_config(root, tvb, base, size)
        elseif msg == MSG_CALIBRATE then
            dissect_calibrate(root, tvb, base, size, info)
        elseif msg == MSG_BOOT then
            dissect_boot_request(root, tvb, base, size, info)
        elseif size ~= 0 and (msg == MSG_STATUS_REQUEST or msg == MSG_GET_CONFIG or
                msg == MSG_IDENTIFY or msg == MSG_RESET) then
            size_item:add_proto_expert_info(e.unexpected)
        elseif MSG_NAMES[msg] == nil then
            root:add_proto_expert_info(e.ignored)
        end
        return FRAME_HEADER_SIZE + size, table.concat(info, " ")
    end

    -- From the board: what the panel takes.
    if size == 0 then
        size_item:add_proto_expert_info(e.empty)
        return FRAME_HEADER_SIZE, table.concat(info, " ")
    end
    -- The loader keeps no more than a reply's line index, and drops every other type whole.
    if state.kind == "loader" and msg ~= MSG_BOOT then
        root:add_proto_expert_info(e.ignored)
        return FRAME_HEADER_SIZE + size, table.concat(info, " ")
    end
    if size > PAYLOAD_MAX and msg ~= MSG_BOOT then
        size_item:add_proto_expert_info(e.oversize)
        add_held(root, f.dropped, tvb, base + PAYLOAD_MAX, base + size)
    end
    if msg == MSG_STATUS then
        dissect_status(root, tvb, base, size, info)
    elseif msg == MSG_GET_CONFIG then
        dissect_config(root, tvb, base, size)
    elseif msg == MSG_IDENTIFY then
        dissect_identify_reply(root, tvb, base, size, info)
    elseif msg == MSG_BOOT and state.kind ~= "link" then
        dissect_boot_reply(root, tvb, base, size, info)
    else
        root:add_proto_expert_info(e.ignored)
    end
    return FRAME_HEADER_SIZE + size, table.concat(info, " ")
end

-- Several frames in one segment share the Info column: the first sets it, the others append.
local frames_in_packet = 0
local function dissect_unit(tvb, pinfo, tree)
    local consumed, text = dissect_frame(tvb, pinfo, tree)
    if frames_in_packet == 0 then
        pinfo.cols.info:set(text)
    else
        pinfo.cols.info:append(", " .. text)
    end
    frames_in_packet = frames_in_packet + 1
    return consumed
end

function tarvex.dissector(tvb, pinfo, tree)
    frames_in_packet = 0
    dissect_tcp_pdus(tvb, tree, 1, unit_length, dissect_unit)
    return tvb:len()
end

DissectorTable.get("tcp.port"):add(DEFAULT_PORT, tarvex)
