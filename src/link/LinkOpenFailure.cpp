/*
 * Turns the error code of a failed open into a sentence and keeps it in one string shared by the
 * whole process. The serial path translates an errno value; the USB path combines the driver
 * status with the configured ids. Each new note replaces the one before, and clearing empties the
 * string.
 */
#include "link/LinkOpenFailure.h"

#include <cerrno>
#include <cstdio>
#include <utility>

#include "platform/PosixFile.h"
#include "platform/Settings.h"
#include "platform/UsbDevice.h"

namespace {

std::string& Failure() {
  static std::string text;
  return text;
}

void Note(std::string text) { Failure() = std::move(text); }

}  // namespace

// The reference is to the live string, so a caller that needs the text past the next note or clear
// must copy it.
const std::string& LastLinkOpenFailure() { return Failure(); }

void ClearLinkOpenFailure() { Failure().clear(); }

void NoteSerialOpenFailure(const char* portName, int error) {
  std::string why;
  switch (error) {
    case ENOTTY: why = "not a terminal (not a serial port)"; break;
    case EBUSY: why = "in use by another program"; break;
    default: why = platform::ErrorText(error); break;
  }
  Note(std::string("cannot open serial port '") + (portName != nullptr ? portName : "") + "': " + why);
}

void NoteUsbOpenFailure(u32 driverStatus) {
  const std::string vendor = platform::GetSetting("USB", "VendorId", "");
  const std::string product = platform::GetSetting("USB", "ProductId", "");
  std::string why;
  // Must be tested before the next branch, which takes the same status: only when both ids are
  // empty is the device called unconfigured. With one id set, the message names the ids instead.
  if (driverStatus == platform::kUsbNoDeviceList && vendor.empty() && product.empty()) {
    why = "no USB device is configured: set VendorId and ProductId (hexadecimal) in the [USB] section of " +
          platform::SettingsFilePath();
  } else if (driverStatus == platform::kUsbNoDeviceList || driverStatus == platform::kUsbDeviceRemoved) {
    why = "the USB device " + vendor + ":" + product + " (the [USB] VendorId and ProductId of " +
          platform::SettingsFilePath() + ") is not connected, or cannot be listed";
  } else {
    char code[16];
    std::snprintf(code, sizeof code, "0x%08X", static_cast<unsigned>(driverStatus));
    why = "the USB device " + vendor + ":" + product + " does not answer (status " + code +
          "; permission to its device file may be missing)";
  }
  Note("cannot open the USB printer: " + why);
}
