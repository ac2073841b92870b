#pragma once
// Key codes of the phone's own buttons, sent where a Qt key code would go.

namespace PrivateKey {
constexpr int Home = 0x7fffff00;
constexpr int Back = 0x7fffff01;
constexpr int Recent = 0x7fffff02;
constexpr int VolumeUp = 0x7fffff03;
constexpr int VolumeDown = 0x7fffff04;
} // namespace PrivateKey
