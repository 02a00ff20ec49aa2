#include "platform/FileDialog.h"

namespace platform {

bool AskOpenFileName(std::string& /*path*/, const char* /*filter*/, const char* /*title*/) {
  return false;
}

bool AskSaveFileName(std::string& /*path*/, const char* /*filter*/, const char* /*title*/) {
  return false;
}

}  // namespace platform
