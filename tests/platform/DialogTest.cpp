// Headless dialogs: events posted from any thread reach their handlers in
// order, a run ends at EndDialog, a close request or its time limit, and
// nothing queued outlives the run it was meant for.
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "platform/Dialog.h"
#include "platform/MessageBox.h"

namespace {

constexpr int kButton = 100;
constexpr int kEndButton = 101;
constexpr int kEdit = 200;

class CountingDialog : public platform::CDialog {
 public:
  CountingDialog() : platform::CDialog(1, nullptr) {}
  std::vector<std::string> seen;
  bool timedOut = false;

 protected:
  bool OnCommand(int id) override {
    if (id == kButton) {
      seen.push_back("click:" + ControlText(kEdit));
      return true;
    }
    if (id == kEndButton) {
      EndDialog(42);
      return true;
    }
    return platform::CDialog::OnCommand(id);
  }
  bool OnMessage(unsigned message, std::uintptr_t wParam, std::intptr_t) override {
    seen.push_back("message:" + std::to_string(message) + "/" + std::to_string(wParam));
    return true;
  }
  void OnTimeLimit() override {
    timedOut = true;
    platform::CDialog::OnTimeLimit();
  }
};

TEST(DialogTest, PostedEventsReachTheirHandlersInOrderAndAStaleEventNeverReachesTheNextRun) {
  CountingDialog d;
  d.PostControlText(kEdit, "typed");
  d.PostCommand(kButton);
  d.PostMessage(7015, 3, 0);
  d.PostCommand(kEndButton);
  d.PostCommand(kButton);          // after the end: dropped with the run
  EXPECT_EQ(d.DoModal(), 42);
  EXPECT_EQ(d.seen, (std::vector<std::string>{"click:typed", "message:7015/3"}));
  EXPECT_FALSE(d.IsRunning());

  // The next run starts with fresh controls and an empty queue: only its
  // time limit ends it.
  d.seen.clear();
  EXPECT_EQ(d.DoModal(50), platform::IDCANCEL);
  EXPECT_TRUE(d.timedOut);
  EXPECT_TRUE(d.seen.empty());
  EXPECT_EQ(d.ControlText(kEdit), "");
}

TEST(DialogTest, ACloseRequestFromAnotherThreadEndsTheRunAsCancel) {
  CountingDialog d;
  std::thread other([&d] {
    while (!d.IsRunning()) std::this_thread::yield();
    d.PostCommand(kButton);
    d.RequestClose();
  });
  EXPECT_EQ(d.DoModal(), platform::IDCANCEL);
  other.join();
  EXPECT_FALSE(d.timedOut);

  // OK and Cancel buttons end a run with their own codes.
  d.PostCommand(platform::IDOK);
  EXPECT_EQ(d.DoModal(), platform::IDOK);
  d.PostCommand(platform::IDCANCEL);
  EXPECT_EQ(d.DoModal(), platform::IDCANCEL);
}

}  // namespace
