// The libusb printer device (UsbDevice.h).
#include "platform/UsbDevice.h"

#include <libusb-1.0/libusb.h>

#include <cstdlib>
#include <cstring>
#include <mutex>
#include <string>

#include "platform/Settings.h"

namespace platform {
namespace {

// Direction IN (0x80), type class (0x20), recipient device (0x00).
constexpr std::uint8_t kClassInToDevice = 0xA0;

std::uint32_t MapError(int e) {
  switch (e) {
    case LIBUSB_SUCCESS:
      return kUsbOk;
    case LIBUSB_ERROR_TIMEOUT:
      return kUsbTimedOut;
    case LIBUSB_ERROR_OVERFLOW:
      return kUsbDataOverrun;
    // Claiming an interface that the device lacks gives NOT_FOUND, so that also reads as a removed
    // device.
    case LIBUSB_ERROR_NO_DEVICE:
    case LIBUSB_ERROR_NOT_FOUND:
      return kUsbDeviceRemoved;
    case LIBUSB_ERROR_PIPE:
    case LIBUSB_ERROR_IO:
      return kUsbNotResponding;
    default:
      return kUsbOtherFailure;
  }
}

std::uint16_t IdSetting(const char* key) {
  const std::string text = GetSetting("USB", key, "");
  if (text.empty()) return 0;
  char* end = nullptr;
  // Base 16 accepts an optional prefix: "0x0DD4" and "0DD4" both give 3540. Trailing text or a
  // value above 0xFFFF gives 0, the same as a missing key.
  const unsigned long v = std::strtoul(text.c_str(), &end, 16);
  return end != nullptr && *end == '\0' && v <= 0xFFFF ? static_cast<std::uint16_t>(v) : 0;
}

// Owns the libusb context and at most one open handle. The context is made by the first Open and
// kept until destruction, while the handle and its claim end with each Close. After Open,
// SetConfiguration must claim the interface before bulk transfers.
class LibusbDevice : public UsbDevice {
 public:
  ~LibusbDevice() override {
    // The handle belongs to the context, so it must be closed before libusb_exit.
    Close();
    if (context_ != nullptr) libusb_exit(context_);
  }

  std::uint32_t Open() override {
    // Opening again drops the earlier handle first, which would otherwise leak.
    Close();
    if (context_ == nullptr && libusb_init(&context_) != 0) {
      context_ = nullptr;
      return kUsbNoDeviceList;
    }
    const std::uint16_t vendor = IdSetting("VendorId");
    const std::uint16_t product = IdSetting("ProductId");
    // Both ids zero means that nothing is configured, so the bus is not even listed.
    if (vendor == 0 && product == 0) return kUsbNoDeviceList;
    libusb_device** list = nullptr;
    const ssize_t n = libusb_get_device_list(context_, &list);
    if (n < 0) return kUsbNoDeviceList;
    libusb_device* found = nullptr;
    for (ssize_t i = 0; i < n && found == nullptr; ++i) {
      libusb_device_descriptor d{};
      if (libusb_get_device_descriptor(list[i], &d) == 0 && d.idVendor == vendor && d.idProduct == product) {
        found = list[i];
      }
    }
    std::uint32_t status = kUsbNoDeviceList;
    if (found != nullptr) {
      status = MapError(libusb_open(found, &handle_));
      if (status != kUsbOk) handle_ = nullptr;
    }
    // Freeing the list also drops its device references. This must come after libusb_open, which
    // takes a reference of its own for the handle.
    libusb_free_device_list(list, 1);
    // Takes effect when the interface is claimed, so it is set before SetConfiguration can run.
    // Its result is ignored because some platforms do not support it.
    if (handle_ != nullptr) libusb_set_auto_detach_kernel_driver(handle_, 1);
    return status;
  }

  void Close() override {
    if (handle_ == nullptr) return;
    if (claimed_) libusb_release_interface(handle_, 0);
    claimed_ = false;
    libusb_close(handle_);
    handle_ = nullptr;
  }

  bool IsOpen() const override { return handle_ != nullptr; }

  std::uint32_t SetConfiguration() override {
    if (handle_ == nullptr) return kUsbNotOpen;
    // A repeated call does not claim again but still selects the alternate setting. A failed claim
    // leaves the flag false, so the next call tries once more.
    if (!claimed_) {
      const std::uint32_t s = MapError(libusb_claim_interface(handle_, 0));
      if (s != kUsbOk) return s;
      claimed_ = true;
    }
    return MapError(libusb_set_interface_alt_setting(handle_, 0, 0));
  }

  std::uint32_t DescribePipe(std::uint8_t endpoint, std::uint8_t out[16]) override {
    if (handle_ == nullptr) return kUsbNotOpen;
    libusb_config_descriptor* config = nullptr;
    const int e = libusb_get_active_config_descriptor(libusb_get_device(handle_), &config);
    if (e != 0) return MapError(e);
    std::uint32_t status = kUsbOtherFailure;
    if (config->bNumInterfaces > 0 && config->interface[0].num_altsetting > 0) {
      const libusb_interface_descriptor& alt = config->interface[0].altsetting[0];
      for (int i = 0; i < alt.bNumEndpoints; ++i) {
        const libusb_endpoint_descriptor& ep = alt.endpoint[i];
        if (ep.bEndpointAddress != endpoint) continue;
        // Seven descriptor bytes are followed by nine zeros. The packet size is stored low byte
        // first: 512 (0x0200) becomes 0x00, 0x02. Without a matching endpoint, out is left
        // untouched.
        std::memset(out, 0, 16);
        const std::uint8_t bytes[7] = {ep.bLength,
                                       ep.bDescriptorType,
                                       ep.bEndpointAddress,
                                       ep.bmAttributes,
                                       static_cast<std::uint8_t>(ep.wMaxPacketSize & 0xFF),
                                       static_cast<std::uint8_t>(ep.wMaxPacketSize >> 8),
                                       ep.bInterval};
        std::memcpy(out, bytes, sizeof bytes);
        status = kUsbOk;
        break;
      }
    }
    libusb_free_config_descriptor(config);
    return status;
  }

  std::uint32_t BulkWrite(std::uint8_t endpoint, const std::uint8_t* data, std::uint32_t length,
                          std::uint32_t* transferred, std::uint32_t timeoutMs) override {
    *transferred = 0;
    if (handle_ == nullptr) return kUsbNotOpen;
    // A transfer that times out may have sent part of the data, so the count is reported even when
    // the status is an error.
    int done = 0;
    const int e = libusb_bulk_transfer(handle_, endpoint, const_cast<std::uint8_t*>(data), static_cast<int>(length),
                                       &done, timeoutMs);
    *transferred = done > 0 ? static_cast<std::uint32_t>(done) : 0;
    return MapError(e);
  }

  std::uint32_t ClassRequestIn(std::uint8_t request, std::uint8_t* buf, std::uint32_t length, std::uint32_t* got,
                               std::uint32_t timeoutMs) override {
    *got = 0;
    if (handle_ == nullptr) return kUsbNotOpen;
    const int r = libusb_control_transfer(handle_, kClassInToDevice, request, 0, 0, buf,
                                          static_cast<std::uint16_t>(length), timeoutMs);
    // A negative result is a libusb error, any other the number of bytes received.
    if (r < 0) return MapError(r);
    *got = static_cast<std::uint32_t>(r) <= length ? static_cast<std::uint32_t>(r) : length;
    return kUsbOk;
  }

  std::uint32_t ResetDevice() override {
    if (handle_ == nullptr) return kUsbNotOpen;
    // When the device has to be enumerated anew, libusb reports NOT_FOUND, which maps to
    // kUsbDeviceRemoved; the handle is then dead and the device must be opened again.
    return MapError(libusb_reset_device(handle_));
  }

  std::uint32_t CyclePort() override {
    // The reset status is dropped, as the result of Open decides. The new handle has no claim, so
    // SetConfiguration is needed again.
    ResetDevice();
    Close();
    return Open();
  }

 private:
  libusb_context* context_ = nullptr;
  libusb_device_handle* handle_ = nullptr;
  bool claimed_ = false;
};

std::mutex& FactoryLock() {
  // A local static is built on first use, so a factory can be installed even during the static
  // initialization of another file.
  static std::mutex m;
  return m;
}

UsbDeviceFactory& Factory() {
  static UsbDeviceFactory f;
  return f;
}

}  // namespace

std::unique_ptr<UsbDevice> MakeUsbDevice() {
  UsbDeviceFactory f;
  {
    std::lock_guard<std::mutex> lock(FactoryLock());
    // Copied under the lock but called outside it: a factory that itself calls SetUsbDeviceFactory
    // would otherwise deadlock on this non-recursive mutex.
    f = Factory();
  }
  if (f) return f();
  return std::make_unique<LibusbDevice>();
}

UsbDeviceFactory SetUsbDeviceFactory(UsbDeviceFactory factory) {
  std::lock_guard<std::mutex> lock(FactoryLock());
  UsbDeviceFactory previous = std::move(Factory());
  Factory() = std::move(factory);
  return previous;
}

}  // namespace platform
