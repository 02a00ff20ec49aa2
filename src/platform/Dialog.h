// Dialogs without a window system.
//
// A dialog is a headless object with the handlers of its window: its
// controls are records (text, list entries, enabled, visible) kept by
// identifier, and the events that a window would receive (a button click, a
// registered message, the user typing into a control) are posted to its
// queue, from any thread. DoModal runs the dialog on the calling thread: it
// makes the controls afresh (CreateControls, as a window makes them from its
// resource), calls OnInitDialog, then hands each posted event to its handler
// until a handler calls EndDialog, a close is requested or the time limit
// passes. Events posted while the dialog is not running wait for its next
// run; whatever is still queued when a run ends is dropped, so a stale click
// never reaches the next run.
//
// Dispatch: a click of control id arrives as WM_COMMAND with wParam = id and
// goes to OnCommand (IDOK: OnOK, IDCANCEL: OnCancel, anything else to the
// derived class's table); any other message goes to OnMessage.
//
// RequestClose only stores a flag (lock-free), so a signal handler may call
// it; the running loop looks at it at least every kDialogPollMs and then
// behaves as if Cancel had been pressed.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <map>
#include <mutex>
#include <string>
#include <vector>

namespace platform {

inline constexpr unsigned WM_COMMAND = 0x0111;
inline constexpr std::uint32_t kDialogPollMs = 20;

// One control of a dialog.
struct DialogControl {
  std::string text;                 // the window text (an edit box, a combo box's edit field)
  std::vector<std::string> items;   // the list of a combo box
  bool sorted = false;              // AddItem keeps the list sorted
  bool enabled = true;
  bool visible = true;
};

class CDialog {
 public:
  CDialog(int resourceId, CDialog* parent);
  virtual ~CDialog();
  CDialog(const CDialog&) = delete;
  CDialog& operator=(const CDialog&) = delete;

  // Runs the dialog (see the file head); timeLimitMs 0 means no limit.
  // Returns the code given to EndDialog (IDCANCEL after a close request or
  // the time limit, unless a handler ended the dialog otherwise).
  int DoModal(std::uint32_t timeLimitMs = 0);
  bool IsRunning() const { return running_.load(); }
  int ResourceId() const { return resourceId_; }

  // From any thread.
  void PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam);
  void PostCommand(int controlId) { PostMessage(WM_COMMAND, static_cast<std::uintptr_t>(controlId), 0); }
  // The user puts text into the edit field of control id.
  void PostControlText(int controlId, std::string text);
  // Async-signal-safe; see the file head.
  void RequestClose() { closeRequested_.store(true); }

  // On the dialog's thread (or while it is not running).
  void EndDialog(int result);
  // Moves values between the members and the controls (save: controls to
  // members). Returns true.
  bool UpdateData(bool save);
  DialogControl& Control(int id) { return controls_[id]; }
  const DialogControl* FindControl(int id) const;
  void EnableControl(int id, bool enabled) { Control(id).enabled = enabled; }
  void ShowControl(int id, bool visible) { Control(id).visible = visible; }
  void SetControlText(int id, const std::string& text) { Control(id).text = text; }
  std::string ControlText(int id) const;
  // Adds an entry to a combo box's list (in sorted place for a sorted list).
  void AddItem(int id, const std::string& item);
  // Selects entry index of the list: the edit field shows it. False when
  // there is no such entry.
  bool SelectItem(int id, std::size_t index);

 protected:
  // Makes the controls as the dialog's resource has them (none by default).
  virtual void CreateControls() {}
  // The framework's initialisation: the members into the controls.
  virtual bool OnInitDialog();
  virtual void DoDataExchange(bool /*save*/) {}
  // A click; false when the dialog has no handler for it.
  virtual bool OnCommand(int controlId);
  virtual bool OnMessage(unsigned /*message*/, std::uintptr_t /*wParam*/, std::intptr_t /*lParam*/) {
    return false;
  }
  virtual void OnOK();
  virtual void OnCancel();
  // The time limit of DoModal passed.
  virtual void OnTimeLimit() { OnCancel(); }

  CDialog* Parent() const { return parent_; }

 private:
  struct Event {
    unsigned message;
    std::uintptr_t wParam;
    std::intptr_t lParam;
    bool setsText;       // PostControlText: text goes into control wParam
    std::string text;
  };
  void Dispatch(const Event& e);

  const int resourceId_;
  CDialog* parent_;
  std::map<int, DialogControl> controls_;
  bool ended_ = false;
  int result_ = 0;
  std::atomic<bool> running_{false};
  std::atomic<bool> closeRequested_{false};
  static_assert(std::atomic<bool>::is_always_lock_free, "RequestClose must be usable from a signal handler");

  std::mutex lock_;                 // the queue
  std::condition_variable posted_;
  std::deque<Event> queue_;
};

}  // namespace platform
