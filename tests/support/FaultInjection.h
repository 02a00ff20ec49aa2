// One failed call of a file function at a time, for the tests of an export's
// failure paths: count the calls an export makes, then run it again once for
// each of them with that call failing.
//
//   faults::Scope counting;                      // counts every file call
//   Export();
//   for (int i = 1; i <= counting.Calls(faults::Op::Write); ++i) {
//     faults::Scope fault({faults::Op::Write, i, ENOSPC});
//     EXPECT_NE(Export(), 0);
//   }
//
// The seam stands in front of the C library for the whole test process
// (the library, the C++ file streams and SQLite alike); the standard
// streams are never counted or failed.
#pragma once

#include <cerrno>
#include <functional>
#include <string>

#include "support/FaultInjectionC.h"

namespace faults {

enum class Op : int {
  Open = TAVI_FAULT_OPEN,
  Read = TAVI_FAULT_READ,
  Write = TAVI_FAULT_WRITE,
  Sync = TAVI_FAULT_SYNC,
  Truncate = TAVI_FAULT_TRUNCATE,
  Close = TAVI_FAULT_CLOSE,
  Map = TAVI_FAULT_MAP,
  Rename = TAVI_FAULT_RENAME,
  Remove = TAVI_FAULT_REMOVE,
  MakeDir = TAVI_FAULT_MKDIR,
};

inline const char* Name(Op op) {
  switch (op) {
    case Op::Open: return "open";
    case Op::Read: return "read";
    case Op::Write: return "write";
    case Op::Sync: return "sync";
    case Op::Truncate: return "truncate";
    case Op::Close: return "close";
    case Op::Map: return "map";
    case Op::Rename: return "rename";
    case Op::Remove: return "remove";
    case Op::MakeDir: return "mkdir";
  }
  return "?";
}

// The nth call (from 1) of op on a file whose path contains pathContains
// ("" for any file) fails with error.
struct Fault {
  Op op;
  int nth = 1;
  int error = EIO;
  std::string pathContains;
};

// The nth call (from 1) of op on a file whose path contains pathContains
// runs action, then goes on unfailed.
struct Action {
  Op op;
  int nth = 1;
  std::string pathContains;
  std::function<void()> action;
};

// Counts (and with a fault, fails) while it lives; one at a time.
class Scope {
 public:
  explicit Scope(const std::string& pathContains = "") {
    tavi_fault_start(-1, 0, 0, pathContains.c_str());
  }
  explicit Scope(const Fault& fault) {
    tavi_fault_start(static_cast<int>(fault.op), fault.nth, fault.error, fault.pathContains.c_str());
  }
  explicit Scope(const Action& action) : action_(action.action) {
    tavi_fault_start_action(static_cast<int>(action.op), action.nth, action.pathContains.c_str(), &Run, this);
  }
  // The nth matching call of op runs action(argument), then goes ahead or
  // fails with the errno the action returns (see tavi_fault_act).
  Scope(Op op, int nth, const std::string& pathContains, int (*action)(void*), void* argument) {
    tavi_fault_act(static_cast<int>(op), nth, pathContains.c_str(), action, argument);
  }
  ~Scope() { tavi_fault_stop(); }
  Scope(const Scope&) = delete;
  Scope& operator=(const Scope&) = delete;

  int Calls(Op op) const { return tavi_fault_calls(static_cast<int>(op)); }
  bool Fired() const { return tavi_fault_fired() != 0; }
  void Stop() { tavi_fault_stop(); }

 private:
  static void Run(void* self) {
    Scope* scope = static_cast<Scope*>(self);
    if (scope->action_) scope->action_();
  }

  std::function<void()> action_;
};

}  // namespace faults
