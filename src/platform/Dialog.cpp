// Headless dialogs (Dialog.h).
#include "platform/Dialog.h"

#include <algorithm>
#include <chrono>

#include "platform/Clock.h"
#include "platform/MessageBox.h"

namespace platform {

CDialog::CDialog(int resourceId, CDialog* parent) : resourceId_(resourceId), parent_(parent) {}

CDialog::~CDialog() = default;

int CDialog::DoModal(std::uint32_t timeLimitMs) {
  // Set before any handler runs, because EndDialog does nothing while this is false. A handler may
  // thus end the dialog during initialisation, and the loop below is then never entered.
  running_.store(true);
  ended_ = false;
  result_ = IDCANCEL;
  controls_.clear();
  CreateControls();
  OnInitDialog();
  // The limit starts after initialisation, so time spent there does not count.
  const std::uint64_t deadline = timeLimitMs != 0 ? MonotonicMillis() + timeLimitMs : 0;
  while (!ended_) {
    // The flag is not reset at the start of a run, so a close requested earlier ends the run on
    // the first pass. It is also looked at before the queue and wins over waiting events.
    if (closeRequested_.exchange(false)) {
      OnCancel();
      // An overridden OnCancel may return without ending the dialog; the run finishes with
      // IDCANCEL anyway.
      if (!ended_) EndDialog(IDCANCEL);
      break;
    }
    if (deadline != 0 && MonotonicMillis() >= deadline) {
      OnTimeLimit();
      if (!ended_) EndDialog(IDCANCEL);
      break;
    }
    Event e;
    {
      std::unique_lock<std::mutex> hold(lock_);
      // The wait is bounded because RequestClose sets its flag without waking this thread, and the
      // deadline has to be noticed too.
      posted_.wait_for(hold, std::chrono::milliseconds(kDialogPollMs), [this] { return !queue_.empty(); });
      if (queue_.empty()) continue;
      e = std::move(queue_.front());
      queue_.pop_front();
    }
    // Runs with the queue unlocked, so a handler can post further events to this dialog without
    // deadlock.
    Dispatch(e);
  }
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.clear();
  }
  closeRequested_.store(false);
  running_.store(false);
  return result_;
}

void CDialog::Dispatch(const Event& e) {
  if (e.setsText) {
    SetControlText(static_cast<int>(e.wParam), e.text);
  } else if (e.message == WM_COMMAND) {
    // Only the low 16 bits name the control: 0x10007 goes to control 7.
    OnCommand(static_cast<int>(e.wParam & 0xFFFF));
  } else {
    OnMessage(e.message, e.wParam, e.lParam);
  }
}

void CDialog::PostMessage(unsigned message, std::uintptr_t wParam, std::intptr_t lParam) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(Event{message, wParam, lParam, false, {}});
  }
  posted_.notify_one();
}

void CDialog::PostControlText(int controlId, std::string text) {
  {
    std::lock_guard<std::mutex> hold(lock_);
    queue_.push_back(Event{0, static_cast<std::uintptr_t>(controlId), 0, true, std::move(text)});
  }
  posted_.notify_one();
}

void CDialog::EndDialog(int result) {
  if (!running_.load()) return;
  result_ = result;
  ended_ = true;
}

bool CDialog::UpdateData(bool save) {
  DoDataExchange(save);
  return true;
}

const DialogControl* CDialog::FindControl(int id) const {
  const auto it = controls_.find(id);
  return it != controls_.end() ? &it->second : nullptr;
}

std::string CDialog::ControlText(int id) const {
  // Looking up through FindControl avoids creating a record for an unknown id, which Control would
  // do.
  const DialogControl* c = FindControl(id);
  return c != nullptr ? c->text : std::string();
}

void CDialog::AddItem(int id, const std::string& item) {
  DialogControl& c = Control(id);
  if (!c.sorted) {
    c.items.push_back(item);
    return;
  }
  // Order is by character code, so "COM10" comes before "COM2"; an equal entry goes after the
  // existing one.
  c.items.insert(std::upper_bound(c.items.begin(), c.items.end(), item), item);
}

bool CDialog::SelectItem(int id, std::size_t index) {
  DialogControl& c = Control(id);
  if (index >= c.items.size()) return false;
  c.text = c.items[index];
  return true;
}

bool CDialog::OnInitDialog() { return UpdateData(false); }

bool CDialog::OnCommand(int controlId) {
  if (controlId == IDOK) {
    OnOK();
    return true;
  }
  if (controlId == IDCANCEL) {
    OnCancel();
    return true;
  }
  return false;
}

void CDialog::OnOK() {
  if (UpdateData(true)) EndDialog(IDOK);
}

void CDialog::OnCancel() { EndDialog(IDCANCEL); }

}  // namespace platform
