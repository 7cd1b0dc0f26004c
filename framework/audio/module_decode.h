#pragma once
// Tracker modules (MOD, S3M, XM, IT and the other formats libmodplug reads),
// to which the mixer hands every sound file it recognises no other way. The
// mixer decodes a whole module into memory with libmodplug set to loop each
// song forever, so a module that jumps back to an earlier pattern, as many
// do at their end, never finishes loading; and 2 KB of slow rows can hold
// hours of sound. Sound worker only, under the mixer lock: libmodplug's
// settings are global, and the mixer sets them when it opens its decoder.

#include <cstdint>
#include <span>

namespace ov::audio_detail {

// Whether the mixer's sample loader hands `bytes` to its module decoder.
bool decoded_as_module(std::span<const std::uint8_t> bytes);

// Before the mixer decodes a module: has libmodplug play each song once,
// and is false, with the reason in the last error, when the song it reads
// would take more than the decoded size limit. True for bytes libmodplug
// does not read; the mixer then refuses them itself.
bool prepare_module_decode(std::span<const std::uint8_t> bytes);

} // namespace ov::audio_detail
