// CSerialInterface: the transport of the printer link.
//
// The protocol (link/DwProtocol.h) talks to the printer only through these
// six operations; the serial port (link/WinSerialInterface.h) implements
// them, and tests put fakes in their place. Every exchange opens the
// transport, writes, reads and closes it again: command exchanges at 9600
// baud, block transfers at 115200.
#pragma once

#include <string>

#include "format/Types.h"

// A data packet (link/DataPacket.h) is at most this long.
inline constexpr u32 kMaxPacketBytes = 4102;

class CSerialInterface {
 public:
  explicit CSerialInterface(const char* portName) : portName_(portName != nullptr ? portName : "") {}
  virtual ~CSerialInterface() = default;
  CSerialInterface(const CSerialInterface&) = delete;
  CSerialInterface& operator=(const CSerialInterface&) = delete;

  virtual BOOL Open(u32 baudRate) = 0;
  virtual void Close() = 0;
  // TRUE only when all len bytes went out within timeoutMs.
  virtual BOOL Write(const u8* buf, u32 len, u32 timeoutMs) = 0;
  // TRUE only when len bytes were read within timeoutMs; the count read
  // goes to outCount when it is given.
  virtual BOOL Read(u8* buf, u32 len, u32 timeoutMs, u32* outCount) = 0;
  // Drops pending input and output.
  virtual BOOL Purge() = 0;
  // Takes one complete data packet into buf (kMaxPacketBytes bytes of room)
  // when one is waiting; FALSE at once when nothing is.
  virtual BOOL ReadPacket(u8* buf) = 0;

  const std::string& PortName() const { return portName_; }

 private:
  std::string portName_;  // the device; no length limit on this platform
};
