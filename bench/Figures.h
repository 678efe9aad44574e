#pragma once
// Names shared by the benchmarks (which report their measurements as counters) and the table
// (which turns the counters into figures with their goals).

namespace bench {

// Benchmark names.
inline constexpr const char* RUN_TCP_LINK = "TcpLinkSteps";
inline constexpr const char* RUN_USB_LINK = "UsbLinkSteps";
inline constexpr const char* RUN_CLICK = "ClickToWire";
inline constexpr const char* RUN_FIRMWARE = "FirmwareLines";
inline constexpr const char* RUN_DELETE = "Delete";
inline constexpr const char* RUN_HEX_READ = "HexRead";
inline constexpr const char* RUN_WINDOW_TICK = "WindowTick";
inline constexpr const char* RUN_WINDOW_TICK_EVERY_VALUE = "WindowTickEveryValue";
inline constexpr const char* RUN_PANEL = "PanelLoad";
inline constexpr const char* RUN_FLEET_FLASH = "FleetFlash";
inline constexpr const char* RUN_WATCH = "WatchPace";

// Counters.
inline constexpr const char* C_STEPS = "steps_per_s";
inline constexpr const char* C_LIMIT = "limit_per_s";
inline constexpr const char* C_NAIVE = "naive_per_s";
inline constexpr const char* C_NAIVE_CPU = "naive_cpu_fraction";
inline constexpr const char* C_WORKER_CPU = "worker_cpu_fraction";
inline constexpr const char* C_ROUND_TRIP = "round_trip_us";
inline constexpr const char* C_STEP_TIME = "step_us";
inline constexpr const char* C_P50 = "p50";
inline constexpr const char* C_P99 = "p99";
inline constexpr const char* C_SAMPLES = "samples";
inline constexpr const char* C_LINES = "lines_per_s";
inline constexpr const char* C_MAX_MS = "max_ms";
inline constexpr const char* C_READER_BYTES_PER_S = "reader_bytes_per_s";
inline constexpr const char* C_PLAIN_BYTES_PER_S = "plain_bytes_per_s";
inline constexpr const char* C_CPU = "cpu_fraction";
inline constexpr const char* C_RSS_MB = "rss_mb";
inline constexpr const char* C_BARE_CPU = "bare_cpu_fraction";
inline constexpr const char* C_BARE_RSS_MB = "bare_rss_mb";
inline constexpr const char* C_HANDLER_P50 = "handler_p50";
inline constexpr const char* C_WALL_P50 = "wall_p50";
// 1 when the run drew on an X server (Xvfb), 0 offscreen.
inline constexpr const char* C_ON_X = "on_x";
// A TCP link alone in a process of its own, no window.
inline constexpr const char* C_WORKER_ALONE_CPU = "worker_alone_cpu_fraction";

inline constexpr const char* C_ONE_BOARD_S = "one_board_s";
inline constexpr const char* C_FLEET_S = "fleet_s";
inline constexpr const char* C_RECORDS = "records";
inline constexpr const char* C_EXPECTED = "expected";

// The states a link or loader is deleted in.
inline constexpr const char* STATE_CONNECTING = "connecting";
inline constexpr const char* STATE_RECEIVING = "receiving";
inline constexpr const char* STATE_PAUSING = "pausing";

} // namespace bench
