// The USB printer device: the one user of libusb in the library.
//
// UsbDevice is the small set of device operations that the printer's USB
// link (link/UsbPrinterPort.h) uses; tests replace the libusb device by a
// fake through SetUsbDeviceFactory. Every operation returns a status: 0 for
// success, else one of the driver conditions below (libusb's errors are
// mapped onto them), and every transfer is bounded by its time-out.
//
//   status       condition
//   0            success
//   33           no device list: no printer of the configured kind present
//   0xE0000005   "HC Error: Device not responding." (stall, I/O error)
//   0xE0000008   "HC Error: Data Overrun." (the reply was longer)
//   0xE000100A   "Device is removed."
//   0xE000100C   "The request has been timed out."
//   0xE0001102   "Device not open."
//   0xE0000001   any other failure
//
// The device to use is a setting (section [USB]): VendorId and ProductId,
// hexadecimal (for example 0x0DD4); the first present device with both is
// the printer. Without them no device is taken (status 33), so that the
// library never claims a device it was not told about.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

namespace platform {

inline constexpr std::uint32_t kUsbOk = 0;
inline constexpr std::uint32_t kUsbNoDeviceList = 33;
inline constexpr std::uint32_t kUsbNotResponding = 0xE0000005u;
inline constexpr std::uint32_t kUsbDataOverrun = 0xE0000008u;
inline constexpr std::uint32_t kUsbDeviceRemoved = 0xE000100Au;
inline constexpr std::uint32_t kUsbTimedOut = 0xE000100Cu;
inline constexpr std::uint32_t kUsbNotOpen = 0xE0001102u;
inline constexpr std::uint32_t kUsbOtherFailure = 0xE0000001u;

class UsbDevice {
 public:
  virtual ~UsbDevice() = default;

  // Finds the configured printer among the present devices and opens it.
  virtual std::uint32_t Open() = 0;
  virtual void Close() = 0;
  virtual bool IsOpen() const = 0;
  // Configuration index 0 with interface 0, alternate setting 0.
  virtual std::uint32_t SetConfiguration() = 0;
  // The 16-byte description of the pipe of an endpoint (its endpoint
  // descriptor, zero-padded); kUsbOtherFailure when the configuration has
  // no such endpoint.
  virtual std::uint32_t DescribePipe(std::uint8_t endpoint, std::uint8_t out[16]) = 0;
  virtual std::uint32_t BulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length,
                                  std::uint32_t* transferred, std::uint32_t timeoutMs) = 0;
  // A class IN control request to the device (value 0, index 0, short
  // replies allowed); *got receives the bytes returned.
  virtual std::uint32_t ClassRequestIn(std::uint8_t request, std::uint8_t* buf, std::uint32_t length,
                                       std::uint32_t* got, std::uint32_t timeoutMs) = 0;
  virtual std::uint32_t ResetDevice() = 0;
  // libusb has no port cycle: the device is reset, closed and opened again.
  virtual std::uint32_t CyclePort() = 0;
};

// A new device object from the installed factory, else a libusb device.
std::unique_ptr<UsbDevice> MakeUsbDevice();
using UsbDeviceFactory = std::function<std::unique_ptr<UsbDevice>()>;
// Installs a factory (an empty one restores libusb); returns the previous.
UsbDeviceFactory SetUsbDeviceFactory(UsbDeviceFactory factory);

}  // namespace platform
