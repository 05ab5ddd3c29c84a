#pragma once
// The flash array as host and controller number it: at most 8 channels of 8 chip enables,
// position channel * 8 + chip enable, whatever channels a family uses.
inline constexpr int kFlashChannels = 8;
inline constexpr int kFlashChipEnables = 8;  // per channel
inline constexpr int kFlashPositions = kFlashChannels * kFlashChipEnables;
