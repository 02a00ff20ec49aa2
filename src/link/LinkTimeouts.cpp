// Link time limits from the settings file (LinkTimeouts.h).
#include "link/LinkTimeouts.h"

#include "platform/Settings.h"

namespace {

// The range is checked in long long, before narrowing, so a value out of range cannot wrap into a
// plausible one. For WriteMs, -5 gives the default 1000, while 0 is accepted as it stands.
u32 Setting(const char* key, u32 def) {
  const long long v = platform::GetSettingInt("Link", key, def);
  return v < 0 || v > 0x7FFFFFFF ? def : static_cast<u32>(v);
}

}  // namespace

LinkTimeouts LinkTimeouts::FromSettings() {
  LinkTimeouts t;
  // Each field is passed as its own fallback, so the defaults are stated only in the struct's
  // initialisers.
  t.readIntervalMs = Setting("ReadIntervalMs", t.readIntervalMs);
  t.packetByteMs = Setting("PacketByteMs", t.packetByteMs);
  t.closeDrainMs = Setting("CloseDrainMs", t.closeDrainMs);
  t.writeMs = Setting("WriteMs", t.writeMs);
  t.replyByteMs = Setting("ReplyByteMs", t.replyByteMs);
  t.textChunkMs = Setting("TextChunkMs", t.textChunkMs);
  t.statusByteMs = Setting("StatusByteMs", t.statusByteMs);
  t.shortBlockEndMs = Setting("ShortBlockEndMs", t.shortBlockEndMs);
  t.silenceLimitMs = Setting("SilenceLimitMs", t.silenceLimitMs);
  t.progressMarkMs = Setting("ProgressMarkMs", t.progressMarkMs);
  t.ackByteGapMs = Setting("AckByteGapMs", t.ackByteGapMs);
  return t;
}
