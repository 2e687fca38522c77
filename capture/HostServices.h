// The plug-in's way to its host: the look-up function that the host hands to
// REALPluginMain, and wrappers that find each host service by name on first
// use and keep it.
#pragma once

#include <cstdint>

#include "displayservices/Offscreen.h"

namespace capture {

// The address of a host entry (or of a plug-in function), whatever its type.
using HostEntry = void (*)();
// The host's look-up function: the entry of that name, or nil.
using HostLookupFunction = HostEntry (*)(const char* name);
// The host's reference to a picture it made; nil for none.
using HostPicture = void*;

struct PluginMethodRecord;

// The address of function f as a host entry.
template <class Function>
HostEntry EntryOf(Function f) {
    return reinterpret_cast<HostEntry>(f);
}

// Stores the host's look-up function; every later host call goes through it.
void SetHostLookup(HostLookupFunction lookup);
HostLookupFunction HostLookup();

// Each wrapper looks its entry up at the first call and keeps it for good; a
// look-up that yields nil is made again at the next call.
std::int32_t HostRegisterMethod(const PluginMethodRecord* record);  // "PluginRegisterMethod"
std::int32_t HostEnterMovies();                                     // "REALenterMovies"
// "REALBuildPictureFromGWorld": the host's new picture made from the
// offscreen, which belongs to the host from then on.
HostPicture HostBuildPicture(ds::Offscreen* offscreen, std::uint8_t flag);

}  // namespace capture
