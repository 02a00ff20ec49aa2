// A whole file mapped into memory, and the module-wide dump that the report
// drivers, the flash view of the detail tape and the emulated fiscal memory
// share.
//
// CMapFile is closed (every field 0) or open (view, mapping and file valid,
// size fields set). Open refuses an object that is already open, an empty
// file, a file another holder has open (inputs are opened without sharing)
// and, for a read-write open, a read-only file. Each failure is shown in a
// message box with its fixed caption and leaves the object closed.
#pragma once

#include <string>

#include "format/Types.h"
#include "platform/PosixFile.h"

class CMapFile {
 public:
  CMapFile();
  virtual ~CMapFile();
  CMapFile(const CMapFile&) = delete;
  CMapFile& operator=(const CMapFile&) = delete;

  BOOL Open(const char* path, BOOL readOnly);
  void Close();
  // Close for a writer: a writable mapping is written back to the file
  // first (msync), and the results of the write-back, the unmap and the
  // close are checked. False, with *error, when one of them failed (the
  // object is closed either way).
  bool FlushAndClose(std::string* error);
  void* GetView() const { return view_; }
  BOOL IsOpen() const { return view_ != nullptr ? TRUE : FALSE; }
  // Low 32 bits of the file size (0 when closed).
  u32 GetSize() const { return sizeLow_; }
  // The whole size, for bounds checks of files past 4 GiB.
  u64 GetSize64() const { return (static_cast<u64>(sizeHigh_) << 32) | sizeLow_; }
  // Whether the open mapping is writable.
  bool IsWritable() const { return view_ != nullptr && !readOnly_; }
  // A number that names the current mapping: unique to each successful open
  // in this process, 0 while closed. Code that keeps a pointer into the view
  // compares it to know that the mapping is still the one it took.
  u64 GetOpenSerial() const { return openSerial_; }

 private:
  void ShowLastError(const char* caption, int errorCode);

  u32 sizeHigh_ = 0;
  u32 sizeLow_ = 0;
  void* view_ = nullptr;
  platform::FileMapping mapping_;
  platform::ExclusiveFile file_;
  bool readOnly_ = true;
  u64 openSerial_ = 0;
};

// The dump being worked on. g_DumpPath is empty until a driver sets it;
// g_DumpOpenReadOnly is 0 at load (the report drivers set 1 before opening a
// dump; the maker of a new image from barcode pieces sets 0); g_MfdData points
// at the first detail-tape byte inside the mapped dump once the flash view has
// opened it.
extern CMapFile g_DumpFile;
extern std::string g_DumpPath;
extern u32 g_DumpOpenReadOnly;
extern u8* g_MfdData;
