// Bus errors on mapped files, and watching an input for the length of a call.
//
// A file read through a shared mapping can be cut shorter by another
// program while it is mapped; a read of a page past the new end raises
// SIGBUS, which would kill the process that loaded the library. While at
// least one mapping is registered here, a handler catches a bus error whose
// address lies inside a registered mapping: the pages from the faulting one
// to the end of that mapping are replaced by zero-filled memory, the fault
// is counted, and the read goes on (it reads zeros). A bus error anywhere
// else goes to the handler that was installed before (or kills the process
// as it would have). The previous handler is restored when the last mapping
// goes.
//
// The reader of the mapping is not told at the moment of the fault: the
// caller compares MappingFaultCount() before and after its work, or holds an
// InputWatch, and fails the call when a fault was counted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/InputFile.h"

namespace platform {

// FileMapping calls these around each mapping it makes. At most a few
// mappings are open at once; one beyond the table is simply not guarded.
void RegisterMapping(void* begin, std::size_t length, bool writable);
void UnregisterMapping(void* begin);

// Bus errors caught in registered mappings since the library was loaded.
std::uint64_t MappingFaultCount();

// For tests: called after each mapping is registered, so that a test can
// change the mapped file while its reader works; an empty function removes
// it.
void SetMappedObserverForTests(std::function<void()> observer);

// What a call reads stays as it was: the identity of each watched file (device, inode, size,
// modification time) is taken at Watch and compared at Unchanged, together
// with the bus errors counted meanwhile.
class InputWatch {
 public:
  InputWatch();
  // Starts watching path (an unreadable or missing path is "changed" when
  // it appears later; a path that stays missing is unchanged).
  void Watch(const std::string& path);
  // No watched file changed and no mapping fault was counted since the
  // watch began.
  bool Unchanged() const;
  // Which file changed (empty when none), for the log.
  std::string Changed() const;

 private:
  struct Entry {
    std::string path;
    bool present = false;
    FileIdentity identity;
  };
  static constexpr int kMaxEntries = 4;
  Entry entries_[kMaxEntries];
  int count_ = 0;
  std::uint64_t faults_ = 0;
};

}  // namespace platform
