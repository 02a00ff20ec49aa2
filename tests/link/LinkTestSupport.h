// Helpers of the printer-link tests: a reference CRC written from its
// definition, packets and acknowledgements assembled from their fields, and
// a sample dump from the dump builder. The scripted transport and the
// memory stream come from the fixtures (fixtures/LinkFakes.h).
#pragma once

#include <string>
#include <vector>

#include "format/Types.h"
#include "link/LinkTimeouts.h"
#include "fixtures/LinkFakes.h"

namespace linktest {

using testsupport::MemoryStream;
using testsupport::ScriptedTransport;

// CRC-16/KERMIT bit by bit: reflected polynomial 0x8408, initial value 0.
u16 ReferenceKermit(const std::vector<u8>& bytes);

// A data packet assembled from its fields.
std::vector<u8> Packet(u8 sequence, const std::vector<u8>& data, bool badCrc = false);
// The acknowledgement bytes: 02, number, code, CRC low, CRC high.
std::vector<u8> AckBytes(u8 number, u8 code);

// Time limits for fast tests.
LinkTimeouts FastTimeouts();

// A dump of the sample shop days made by the dump builder (fiscal-memory
// image of 524,288 bytes, then the detail-tape part).
std::vector<u8> MakeSampleDump(const std::string& path, u32 days, u32 receipts, u32 pages = 600);

}  // namespace linktest
