// Why the printer link could not be opened, kept for the front end.
//
// The serial and USB links note the reason of a failed open here, in words
// a user can act on: the port is
// missing, permission is denied, it is not a terminal, it is held by
// another program; no USB device is configured, or the configured one is
// not connected. A good open clears it. The download exports return their
// protocol's codes unchanged; a front end that gets a link failure reads
// the reason here.
#pragma once

#include <string>

#include "format/Types.h"

// The reason of the last failed open since the last good one; empty when
// the last open succeeded (or none was tried).
const std::string& LastLinkOpenFailure();
void ClearLinkOpenFailure();

// Notes a failed open of the serial port portName with errno value error.
void NoteSerialOpenFailure(const char* portName, int error);
// Notes a failed open of the USB printer with the port's driver status.
void NoteUsbOpenFailure(u32 driverStatus);
