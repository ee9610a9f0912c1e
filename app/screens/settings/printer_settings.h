#pragma once
// The receipt printer section of the settings page (part of SettingsScreen, see
// settings_screen.h): its stored keys and the texts it shows.

namespace printer_settings {

// Key-value entries the receipt printer reads on every print.
inline constexpr const char* kTypeKey = "printer_type";
inline constexpr const char* kHostKey = "printer_host";
inline constexpr const char* kWidthKey = "printer_width";
inline constexpr const char* kBtKey = "printer_bt";

inline constexpr const char* kWifi = "wifi";
inline constexpr const char* kBluetooth = "bluetooth";

inline constexpr const char* kSaved = "Printer saved";
inline constexpr const char* kTestSent = "Test receipt sent to the printer";
inline constexpr const char* kNoAddress =
    "Type the printer IP address first, or tap Find printers.";
inline constexpr const char* kNonePaired =
    "No paired Bluetooth printers. Pair one in the phone's Bluetooth settings, then refresh.";
inline constexpr const char* kNoneFound =
    "No printer found. Check the printer is on and "
    "joined to the same Wi-Fi, or type its IP address.";
// When the machine's network connections cannot be listed.
inline constexpr const char* kSearchFailed =
    "Could not read this till's network connections. Type the printer IP address instead.";

}  // namespace printer_settings
