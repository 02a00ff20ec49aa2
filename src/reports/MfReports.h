// The fiscal-memory reports of a dump.
//
// ExportContext::GenerateMfReport (declared with the context): the reading
// document (command 0x08) that the emulated printer prints from a state
// rebuilt from the fiscal-memory image, into a text or RTF report.
//
// VerifyMfIntegrity: counts the written, good and damaged record cells of
// the six areas of the image (identification copies, MFD serial numbers, Z
// reductions, detail-tape prints, software-basic versions, MFD status) and
// writes them as text (code page 1252) or, for mode 1, as a 41-byte record:
//
//   OFFSET     SIZE  CONTENT
//   0          1     0x06
//   1 + 6a     2     written cells of area a (0..5), little-endian
//   3 + 6a     2     good cells of area a
//   5 + 6a     2     damaged cells of area a
//   37         4     zero
//
// 0 written; 17 when the dump cannot be mapped or the output not written
// (the output path may not name the dump), and when the file is no
// fiscal-memory image at all: shorter than the image of its model, or not
// one cell of any area good or erased (a text file, a file of zeros). A
// memory with damaged cells is reported as it is.
#pragma once

#include <string>

#include "format/Types.h"

constexpr int kMfIntegrityFailed = 17;
constexpr std::size_t kMfIntegrityRecordSize = 41;

int VerifyMfIntegrity(const char* dumpPath, const char* outPath, int mode);

// The two forms of the report from EmulatedMf::CountRecords (per area:
// good, damaged, written).
std::string MfIntegrityText(const u16 counts[18]);
std::string MfIntegrityRecord(const u16 counts[18]);
