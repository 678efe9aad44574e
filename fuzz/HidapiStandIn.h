#pragma once
// hidapi's functions for the USB fuzz target: one device that is always attached, answers every
// read with the next queued report (the fuzz bytes) and keeps every report written to it.
// Only the thread that drives the link may open the device; a link's own worker that tries is
// parked for good inside hid_open, so the driving thread runs the steps alone.

#include "board/IOBoardUSB.h"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace hidstandin {

inline constexpr std::size_t REPORT_BYTES = HID_REPORT_SIZE - 1; // what a read delivers

// The calling thread becomes the one that may open the device.
void DriveFromThisThread();
// How many other threads sit parked in hid_open.
int ParkedWorkers();

// The reply of the next read; REPORT_BYTES bytes.
void QueueReport(const std::uint8_t* report);
std::size_t QueuedReports();
// The reports written since the last call, each as handed to hid_write.
std::vector<std::vector<std::uint8_t>> TakeWrites();
// hid_open calls by the driving thread since the start.
int Opens();

} // namespace hidstandin
