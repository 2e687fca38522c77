// Graphics devices, one per display, and the list of active displays.
#pragma once

#include <cstdint>

#include "displayservices/Offscreen.h"

namespace ds {

struct Device {
    DisplayId id;
    PixMap pixMap;  // bounds: the display's rectangle; a valid CopyBits source
};

// The devices, first to last, in the order of the display server. The list is
// read afresh by FirstDevice and MainDevice; NextDevice answers nil after the
// last device. A device handed out stays valid for the life of the process.
const Device* FirstDevice();
const Device* NextDevice(const Device* device);
const Device* MainDevice();
const PixMap* DevicePixMap(const Device* device);  // nil for nil

// The main display's identifier; 0 when there is none.
DisplayId MainDisplayId();

constexpr std::uint32_t kMaxDisplays = 32;

// Stores up to maxCount active display identifiers in list and their number
// in *count. Answers 0 on success, non-zero when the list cannot be had.
std::int32_t ActiveDisplayList(std::uint32_t maxCount, DisplayId* list, std::uint32_t* count);

}  // namespace ds
