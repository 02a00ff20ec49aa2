// The download registry: its bytes assembled by hand, refusals of damaged
// and foreign files, the updates from a download, and the listing.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "LinkTestSupport.h"
#include "fixtures/DumpBuilder.h"
#include "fixtures/TempDir.h"
#include "link/DownloadRegistry.h"
#include "link/MfdBlock.h"
#include "platform/Clock.h"
#include "platform/PosixFile.h"

namespace {

using linktest::ReferenceKermit;

// Shifting puts the low byte first whatever the host's byte order: 0x600 becomes 00 06 00 00.
void PutU32(std::string& s, u32 v) {
  for (int i = 0; i < 4; ++i) s.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
void PutU16(std::string& s, u16 v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
// The checksum comes from the tests' own reference routine, so an error in the registry's CRC
// cannot hide by appearing on both sides of a comparison.
u16 Crc(const std::string& s) { return ReferenceKermit(std::vector<u8>(s.begin(), s.end())); }

// A registry file from its fields.
std::string RegistryBytes(const std::string& serial, u32 created, u32 updated,
                          const std::vector<std::array<u32, 4>>& records) {
  // The serial is cut to 21 characters and zero-filled to 24, so at least three zero bytes follow
  // it. With the two times the header is 32 bytes long.
  std::string head = serial.substr(0, 21);
  head.resize(24, '\0');
  PutU32(head, created);
  PutU32(head, updated);
  std::string body;
  for (const auto& r : records)
    for (u32 v : r) PutU32(body, v);
  std::string file = head + body;
  // Both checksums stand at the end of the file, after the records. With two records the header
  // CRC is at 32 + 2 x 16 = 64 and the record CRC at 66.
  PutU16(file, Crc(head));
  // Without records the second checksum is 0, which makes the shortest file 32 + 4 = 36 bytes.
  PutU16(file, body.empty() ? 0 : Crc(body));
  return file;
}

// Pins the clock, because the registry writes the current time into its header and the tests
// compare whole files byte for byte. Each test has its own temporary folder, so the registry file
// starts out absent.
class Registry : public ::testing::Test {
 protected:
  void SetUp() override {
    // 2024-03-05 06:07:08 UTC (tests pin TZ=UTC).
    previous_ = platform::SetNowHook([] { return static_cast<std::int64_t>(1709618828); });
  }
  // The hook is shared by the whole process; left in place, it would freeze the time for the tests
  // that follow.
  void TearDown() override { platform::SetNowHook(previous_); }

  std::string Path() const { return dir_.File("sorvak.bin"); }
  testsupport::TempDir dir_;
  platform::NowHook previous_;
};

// Must stay the same second as the one the hook in SetUp returns, or the expected headers no
// longer match.
constexpr u32 kNow = 1709618828;
const char kSerial[] = "BE091110100011223344";

TEST_F(Registry, CreateAndAppendWriteTheDocumentedBytes) {
  CDownloadRegistry reg(Path());
  ASSERT_TRUE(reg.Create(kSerial));
  EXPECT_EQ(testsupport::ReadFileBytes(Path()), RegistryBytes(kSerial, kNow, kNow, {}));
  EXPECT_EQ(testsupport::ReadFileBytes(Path()).size(), 36u);

  DownloadRegistryRecord a{}, b{};
  a.Set(0x600, 17, EcfTime(1704164645u), 1);
  b.Set(0x1A00, 42, EcfTime(1704251045u), 255);
  ASSERT_TRUE(reg.AppendRecord(a));
  ASSERT_TRUE(reg.AppendRecord(b));
  EXPECT_EQ(testsupport::ReadFileBytes(Path()),
            RegistryBytes(kSerial, kNow, kNow, {{0x600, 17, 1704164645u, 1}, {0x1A00, 42, 1704251045u, 255}}));

  // Loading again reads the records back from the disk, so the moves below run over what the
  // appends really stored.
  ASSERT_TRUE(reg.Load(kSerial));
  ASSERT_EQ(reg.GetRecordCount(), 2);
  reg.MoveFirst();
  EXPECT_TRUE(reg.IsAtFirst());
  EXPECT_EQ(reg.GetCurrentRecord().coo, 17u);
  reg.MoveNext();
  reg.MoveNext();  // not beyond the last
  EXPECT_TRUE(reg.IsAtLast());
  EXPECT_EQ(reg.GetCurrentRecord().address, 0x1A00u);
  reg.MovePrevious();
  // The second step back starts at the first record and must stay there, as the second step
  // forward stayed at the last.
  reg.MovePrevious();
  EXPECT_EQ(reg.GetCurrentRecord().coo, 17u);
  // The folder holds the registry alone, so creating and appending left no temporary file behind.
  EXPECT_EQ(testsupport::ListDirectory(dir_.Path()), std::vector<std::string>{"sorvak.bin"});
}

TEST_F(Registry, DamagedForeignAndTruncatedFilesAreRefused) {
  const std::string good = RegistryBytes(kSerial, 1, 2, {{0, 1, 2, 3}, {256, 4, 5, 6}});
  struct Case {
    const char* name;
    std::string bytes;
    bool deleted;
  };
  std::string flipped = good;
  // Offset 40 is the low byte of the first record's time (32 for the header, then address and
  // COO). The time turns from 2 into 3 while the record CRC stays the old one.
  flipped[40] = static_cast<char>(flipped[40] ^ 0x01);
  std::string badHeaderCrc = good;
  // Offset 64 is the low byte of the header CRC, so here the fields are right and the checksum is
  // wrong.
  badHeaderCrc[64] = static_cast<char>(badHeaderCrc[64] ^ 0x80);
  const std::vector<Case> cases = {
      {"a record byte changed", flipped, true},
      {"the header CRC changed", badHeaderCrc, true},
      {"truncated by one byte", good.substr(0, good.size() - 1), true},
      {"shorter than a header", good.substr(0, 20), true},
      {"longer than 4,095 records", std::string(36 + 16 * 4096, '\0'), true},
      {"another printer", RegistryBytes("OTHER000000000000001", 1, 2, {}), true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Written anew for each case, since a refused Load removes the file.
    testsupport::WriteFileBytes(Path(), c.bytes);
    CDownloadRegistry reg(Path());
    EXPECT_FALSE(reg.Load(kSerial));
    EXPECT_FALSE(reg.IsLoaded());
    EXPECT_EQ(reg.GetRecordCount(), 0);
    EXPECT_EQ(platform::FileExists(Path()), !c.deleted);
  }
  // A damaged registry is not given fresh checksums by an append.
  testsupport::WriteFileBytes(Path(), flipped);
  CDownloadRegistry reg(Path());
  DownloadRegistryRecord r{};
  r.Set(1, 2, EcfTime(3u), 4);
  // Unlike Load, a refused append leaves the damaged file where it is, byte for byte.
  EXPECT_FALSE(reg.AppendRecord(r));
  EXPECT_EQ(testsupport::ReadFileBytes(Path()), flipped);
  // Unchecked loading takes any well-sized file.
  EXPECT_TRUE(reg.LoadUnchecked());
  // The count follows from the 68 bytes: 36 without records, plus two records of 16.
  EXPECT_EQ(reg.GetRecordCount(), 2);
}

TEST_F(Registry, SectionHeaderFieldsOfABlock) {
  u8 block[256] = {};
  block[0] = 3;
  // COO and time are stored low byte first, but the time's top byte and the user straddle bytes.
  // 0x81 shifted left gives 0x02, and the top bit of the next 0x80 makes it 0x03; that 0x80
  // shifted left gives 0, and the top bit of the last byte makes user 1.
  const u8 fields[] = {0x78, 0x56, 0x34, 0x12, 0x10, 0x20, 0x30, 0x81, 0x80, 0x80};
  std::memcpy(block + 1, fields, sizeof fields);
  const u16 crc = ReferenceKermit(std::vector<u8>(block, block + 254));
  block[254] = static_cast<u8>(crc & 0xFF);
  block[255] = static_cast<u8>(crc >> 8);
  const MfdBlock b(block);
  EXPECT_TRUE(b.IsSectionHeader());
  EXPECT_EQ(b.GetCoo(), 0x12345678u);
  EXPECT_EQ(b.GetDateTime().value, 0x03302010u);
  EXPECT_EQ(b.GetUser(), 1u);
  EXPECT_TRUE(b.IsCrcValid());
  // Byte 100 lies outside the decoded fields, yet the CRC covers the first 254 bytes and so must
  // fail.
  block[100] ^= 1;
  EXPECT_FALSE(b.IsCrcValid());
}

// Adds a built dump of three days to the pinned clock. The dump lies in the same folder as the
// registry file, under another name.
class RegistryFromDownload : public Registry {
 protected:
  void SetUp() override {
    // The base SetUp must run, as it saves the hook that the inherited TearDown puts back.
    Registry::SetUp();
    dump_ = linktest::MakeSampleDump(dir_.File("download.mfd"), 3, 5, 400);
    ASSERT_FALSE(dump_.empty());
  }
  // Address, COO, date-time and user of every type-3 page of the detail-tape
  // part, read from the page layout here.
  std::vector<std::array<u32, 4>> HeaderPages(const std::vector<u8>& file) const {
    std::vector<std::array<u32, 4>> out;
    // Addresses count from the start of the detail-tape part, not of the file, and an incomplete
    // last page is left out.
    for (std::size_t off = 524288; off + 256 <= file.size(); off += 256) {
      const u8* p = file.data() + off;
      if (p[0] != 3) continue;
      const u32 coo = p[1] | (p[2] << 8) | (p[3] << 16) | (static_cast<u32>(p[4]) << 24);
      // The cast to u8 drops the bit shifted out at the top, which belongs to the field before;
      // the same holds for the user below.
      const u32 t = p[5] | (p[6] << 8) | (p[7] << 16) | (static_cast<u32>(static_cast<u8>((p[8] << 1) | (p[9] >> 7))) << 24);
      out.push_back({static_cast<u32>(off - 524288), coo, t, static_cast<u8>((p[9] << 1) | (p[10] >> 7))});
    }
    return out;
  }
  std::vector<u8> dump_;
};

TEST_F(RegistryFromDownload, RebuildAndUpdateFollowTheSectionHeaders) {
  const std::vector<std::array<u32, 4>> headers = HeaderPages(dump_);
  // The partial download starts at the second section, and a third one makes sure that it also
  // holds a known section after its first.
  ASSERT_GE(headers.size(), 3u);
  const std::string download = dir_.File("download.mfd");
  CDownloadRegistry reg(Path());
  ASSERT_TRUE(reg.Rebuild(kSerial, download.c_str()));
  EXPECT_EQ(testsupport::ReadFileBytes(Path()), RegistryBytes(kSerial, kNow, kNow, headers));

  // The same sections again: nothing is added and the file is unchanged.
  const std::string before = testsupport::ReadFileBytes(Path());
  ASSERT_TRUE(reg.Update(kSerial, download.c_str()));
  EXPECT_EQ(testsupport::ReadFileBytes(Path()), before);

  // A later download holding only the memory from the second section on:
  // its first header re-bases the addresses on the known record, and a new
  // section after them gets the address it has in the whole memory.
  const std::size_t cut = 524288 + headers[1][0];
  std::vector<u8> part(dump_.begin(), dump_.begin() + 524288);
  part.insert(part.end(), dump_.begin() + cut, dump_.end());
  std::vector<u8> extra(256, 0);
  extra[0] = 3;
  extra[1] = 99;  // COO 99
  extra[5] = 0x44;
  extra[6] = 0x33;
  extra[7] = 0x22;
  extra[8] = 0x08;  // date-time top byte 0x08 x 2 + 1 = 0x11
  extra[9] = 0x80;  // and user 0
  part.insert(part.end(), extra.begin(), extra.end());
  const std::string partPath = dir_.File("part.mfd");
  testsupport::WriteFileBytes(partPath, std::string(part.begin(), part.end()));
  ASSERT_TRUE(reg.Update(kSerial, partPath.c_str()));
  std::vector<std::array<u32, 4>> want = headers;
  // The new section gets the address just past the old dump, not its place in the partial file. If
  // the second section began at 2,560, a page at 7,680 in the part would be recorded as 10,240.
  want.push_back({static_cast<u32>(dump_.size() - 524288), 99, 0x11223344u, 0});
  EXPECT_EQ(testsupport::ReadFileBytes(Path()), RegistryBytes(kSerial, kNow, kNow, want));

  // Without a registry of this printer nothing can be added.
  EXPECT_FALSE(reg.Update("ANOTHER0000000000001", partPath.c_str()));
  EXPECT_FALSE(platform::FileExists(Path()));  // the other printer's file was removed
  // The registry is gone by now and the download does not exist either; each is reason enough to
  // refuse.
  EXPECT_FALSE(reg.Update(kSerial, dir_.File("missing.mfd").c_str()));
}

TEST_F(RegistryFromDownload, AFullRegistryRefusesAnUpdateAndKeepsItsFile) {
  std::vector<std::array<u32, 4>> many;
  // 4,095 records is the most a registry may hold, so this file is still valid but has no room for
  // another.
  for (u32 i = 0; i < 4095; ++i) many.push_back({i * 256, i, 100 + i, 1});
  const std::string full = RegistryBytes(kSerial, 1, 2, many);
  testsupport::WriteFileBytes(Path(), full);
  CDownloadRegistry reg(Path());
  EXPECT_FALSE(reg.Update(kSerial, dir_.File("download.mfd").c_str()));
  // The comparison includes the header, so even the update time must still be 2 and not the pinned
  // clock.
  EXPECT_EQ(testsupport::ReadFileBytes(Path()), full);
  DownloadRegistryRecord r{};
  EXPECT_FALSE(reg.AppendRecord(r));
  EXPECT_EQ(testsupport::ReadFileBytes(Path()), full);
}

// The address is listed as eight upper-case hex digits, the COO as six decimal digits and the user
// as three, padded with zeros: 0xABCDE becomes 000ABCDE and user 1 becomes 001. Dates are written
// day first.
TEST_F(Registry, ListingText) {
  testsupport::WriteFileBytes(Path(), RegistryBytes(kSerial, 1704164645u, 1709618828u,
                                                    {{0x600, 17, 1704164645u, 1}, {0xABCDE, 123456, 1709618828u, 255}}));
  CDownloadRegistry reg(Path());
  EXPECT_FALSE(reg.WriteListing(dir_.File("list.txt").c_str()));  // not loaded
  ASSERT_TRUE(reg.Load(kSerial));
  ASSERT_TRUE(reg.WriteListing(dir_.File("list.txt").c_str()));
  const std::string dashes(56, '-');
  const std::string want = dashes + "\n" +
                           "Numere de Serie:    BE091110100011223344\n"
                           "Data de criacao:    02/01/2024 03:04:05\n"
                           "Ultima atualizacao: 05/03/2024 06:07:08\n" +
                           dashes + "\n" +
                           "Address   Data                 COO     User\n"
                           "00000600  02/01/2024 03:04:05  000017  001\n"
                           "000ABCDE  05/03/2024 06:07:08  123456  255\n" +
                           dashes + "\n";
  EXPECT_EQ(testsupport::ReadFileBytes(dir_.File("list.txt")), want);
}

}  // namespace
