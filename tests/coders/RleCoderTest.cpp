/*
 * Checks the run-length coder in both directions, with NaiveDecode as an independent reading of
 * the format. Encoding takes SetOutput, one or more Encode calls, then Flush, and only after that
 * does OutputPosition give the full coded length. Decoding goes through DecodeBlock for whole
 * data, or through SetInput and Decode calls repeated until one returns false. Decode(true) starts
 * again at the front of the output on each call, while Decode(false) writes on behind what is
 * already there. Damaged, cut and oversized data and the run counter CountRun are covered as well.
 */
#include <gtest/gtest.h>

#include <optional>
#include <random>
#include <vector>

#include "coders/CoderTestData.h"
#include "coders/RleCoder.h"

namespace {

using Bytes = std::vector<u8>;
using codertest::DataKind;

// The format table read literally, as the independent decoder the coder is
// checked against; nullopt when the data ends inside a sequence.
std::optional<Bytes> NaiveDecode(const Bytes& in) {
  Bytes out;
  size_t i = 0;
  while (i < in.size()) {
    const u8 b = in[i++];
    // Any byte but 0xFE stands for itself, so only 0xFE needs a second byte to be understood.
    if (b != 0xFE) {
      out.push_back(b);
      continue;
    }
    if (i >= in.size()) return std::nullopt;
    const u8 n = in[i++];
    // FE FE is one literal FE, which takes the count byte 0xFE away from the short runs. Short
    // counts therefore go from 0x01 to 0xFD, that is 2 to 254 copies.
    if (n == 0xFE) {
      out.push_back(0xFE);
    } else if (n == 0x00) {
      if (i + 3 > in.size()) return std::nullopt;
      // The long count is low byte first and one less than the copies: 2B 01 gives 43 + 256 + 1 =
      // 300. The largest, FF FF, gives 65,536, one more than a u16 holds, hence size_t.
      const size_t copies = in[i] + 256u * in[i + 1] + 1;
      out.insert(out.end(), copies, in[i + 2]);
      i += 3;
    } else {
      if (i + 1 > in.size()) return std::nullopt;
      // The short count is also one less than the copies, so FE 02 41 gives three 0x41.
      out.insert(out.end(), n + 1u, in[i]);
      i += 1;
    }
  }
  return out;
}

// Codes data in one call or in up to the given number of pieces and returns the bytes written. The
// buffer has room for the worst case of three bytes for two, plus a little for tiny inputs.
Bytes Encode(const Bytes& data, u16 maxRun = 65535, size_t pieces = 1) {
  Bytes out(data.size() * 3 / 2 + 8);
  RleCoder coder;
  // Capacities are u16, so a larger buffer is announced as 0xFFFF. For 65,535 input bytes the
  // buffer has 98,310, and a bare cast would wrap to 32,774.
  coder.SetOutput(out.data(), static_cast<u16>(std::min<size_t>(out.size(), 0xFFFF)));
  // The division rounds up so that no remainder is left over: 4,096 bytes in 7 pieces give six of
  // 586 and one of 580. With empty data the step is 0, but the loop does not start.
  const size_t step = pieces <= 1 ? data.size() : (data.size() + pieces - 1) / pieces;
  for (size_t at = 0; at < data.size(); at += step) {
    const size_t n = std::min(step, data.size() - at);
    EXPECT_TRUE(coder.Encode(data.data() + at, static_cast<u16>(n), maxRun));
  }
  // Encode holds back the run it is still counting; without Flush the end of the data would be
  // absent from the output.
  EXPECT_TRUE(coder.Flush());
  out.resize(coder.OutputPosition());
  return out;
}

Bytes Repeat(u8 value, size_t count) { return Bytes(count, value); }

// One line of the encoding table: the input, the run limit given to the coder, and the exact bytes
// expected.
struct EncodeCase {
  const char* name;
  Bytes input;
  u16 maxRun;
  Bytes coded;
};

TEST(RleCoderTest, EncodesTheWorkedExamples) {
  // The cases sit on the borders between forms. 254 copies store 253 = FD and still fit the short
  // form; 255 would store FE, the literal marker, so they take the long form. With maxRun 10, a
  // run closes after 11 bytes (0A 00 is 10 + 1) in the long form, and the twelfth B starts a new
  // run, which comes out as a plain byte.
  const EncodeCase cases[] = {
      {"three A", {0x41, 0x41, 0x41}, 65535, {0xFE, 0x02, 0x41}},
      {"two A", {0x41, 0x41}, 65535, {0x41, 0x41}},
      {"one FE", {0xFE}, 65535, {0xFE, 0xFE}},
      {"two FE", {0xFE, 0xFE}, 65535, {0xFE, 0x01, 0xFE}},
      {"254 A", Repeat(0x41, 254), 65535, {0xFE, 0xFD, 0x41}},
      {"255 A", Repeat(0x41, 255), 65535, {0xFE, 0x00, 0xFE, 0x00, 0x41}},
      {"300 A", Repeat(0x41, 300), 65535, {0xFE, 0x00, 0x2B, 0x01, 0x41}},
      {"300 FE", Repeat(0xFE, 300), 65535, {0xFE, 0x00, 0x2B, 0x01, 0xFE}},
      {"11 B, maxRun 10", Repeat(0x42, 11), 10, {0xFE, 0x00, 0x0A, 0x00, 0x42}},
      {"12 B, maxRun 10", Repeat(0x42, 12), 10, {0xFE, 0x00, 0x0A, 0x00, 0x42, 0x42}},
      {"literals", {0x01, 0x02, 0x03, 0x02}, 65535, {0x01, 0x02, 0x03, 0x02}},
      {"literal FE between", {0x01, 0xFE, 0x02}, 65535, {0x01, 0xFE, 0xFE, 0x02}},
      {"65535 A", Repeat(0x41, 65535), 65535, {0xFE, 0x00, 0xFE, 0xFF, 0x41}},
      {"empty", {}, 65535, {}},
  };
  for (const EncodeCase& c : cases) {
    EXPECT_EQ(Encode(c.input, c.maxRun), c.coded) << c.name;
    // An output of exactly the coded length is enough; one byte less is an
    // overflow.
    for (const size_t capacity : {c.coded.size(), c.coded.size() - 1}) {
      // For an empty result size() - 1 wraps to a huge number, and a capacity above 0xFFFF cannot
      // be passed as u16.
      if (c.coded.empty() || capacity > 0xFFFF) break;
      Bytes out(capacity);
      RleCoder coder;
      coder.SetOutput(out.data(), static_cast<u16>(capacity));
      // Lack of room can show in either call: a single run such as three A is written only by
      // Flush, so Encode alone would not notice it.
      const bool fits = coder.Encode(c.input.data(), static_cast<u16>(c.input.size()), c.maxRun) &&
                        coder.Flush();
      EXPECT_EQ(fits, capacity == c.coded.size()) << c.name << ", capacity " << capacity;
      EXPECT_LE(coder.OutputPosition(), capacity) << c.name;
      if (fits) {
        EXPECT_EQ(out, c.coded) << c.name;
      }
    }
    // Decoding the expected bytes checks the table itself, not only the coder's agreement with it.
    const auto decoded = NaiveDecode(c.coded);
    ASSERT_TRUE(decoded.has_value()) << c.name;
    EXPECT_EQ(*decoded, c.input) << c.name;
  }
}

TEST(RleCoderTest, AlternatingEscapeAndZeroCodeToThreeBytesAPair) {
  Bytes input;
  for (int i = 0; i < 50; ++i) {
    input.push_back(0xFE);
    input.push_back(0x00);
  }
  // A lone FE is doubled and 00 stays one byte, so each pair takes three: 50 * 3 = 150. This is
  // the ratio behind the size bound used for random data below.
  EXPECT_EQ(Encode(input).size(), 150u);
}

TEST(RleCoderTest, LastRunStaysPendingUntilTheNextByteOrFlush) {
  u8 out[16] = {};
  RleCoder coder;
  // The three bytes expected after Flush show that a capacity of 0 does not stop the encoder. The
  // caller must then make sure that the buffer is large enough.
  coder.SetOutput(out, 0);
  const u8 a = 0x41;
  ASSERT_TRUE(coder.Encode(&a, 1, 65535));
  EXPECT_EQ(coder.OutputPosition(), 0);
  // The three equal bytes come in separate calls and still form one run, because the count is
  // carried from call to call.
  ASSERT_TRUE(coder.Encode(&a, 1, 65535));
  ASSERT_TRUE(coder.Encode(&a, 1, 65535));
  EXPECT_EQ(coder.OutputPosition(), 0);
  ASSERT_TRUE(coder.Flush());
  ASSERT_EQ(coder.OutputPosition(), 3);
  EXPECT_EQ(Bytes(out, out + 3), (Bytes{0xFE, 0x02, 0x41}));
  ASSERT_TRUE(coder.Flush());  // nothing pending: nothing written
  EXPECT_EQ(coder.OutputPosition(), 3);
}

TEST(RleCoderTest, RoundTripsRandomDataWithinTheDocumentedBound) {
  for (DataKind kind : {DataKind::Incompressible, DataKind::Compressible}) {
    // The largest size, 40,000, codes to at most 60,000 bytes, so the lengths cast to u16 below do
    // not wrap.
    for (size_t size : {1u, 2u, 3u, 255u, 256u, 4096u, 19416u, 40000u}) {
      for (u32 seed : {11u, 12u, 13u}) {
        const Bytes data = codertest::MakeData(kind, size, seed);
        const Bytes coded = Encode(data);
        // Three bytes for two, rounded up for odd sizes: 255 bytes may take 383.
        EXPECT_LE(coded.size(), (size * 3 + 1) / 2) << size;
        EXPECT_EQ(Encode(data, 65535, 7), coded) << "encoding in pieces gives the same bytes";
        const auto naive = NaiveDecode(coded);
        ASSERT_TRUE(naive.has_value());
        ASSERT_EQ(*naive, data);
        Bytes out(size);
        RleCoder coder;
        u16 produced = 0;
        ASSERT_EQ(coder.DecodeBlock(coded.data(), static_cast<u16>(coded.size()), out.data(),
                                    static_cast<u16>(size), &produced),
                  CoderStatus::Ok);
        EXPECT_EQ(produced, size);
        EXPECT_EQ(out, data);
      }
    }
  }
}

TEST(RleCoderTest, DecodeStopsAtCapacityAndResumes) {
  const u8 coded[] = {0xFE, 0x00, 0x2B, 0x01, 0x41};  // 300 x 0x41
  u8 out[100];
  RleCoder coder;
  coder.SetOutput(out, sizeof(out));
  coder.SetInput(coded, sizeof(coded));
  ASSERT_TRUE(coder.Decode(true));
  // Each Decode(true) fills the same 100 bytes from the front, so the position is 100 after every
  // round and not 200 or 300.
  EXPECT_EQ(coder.OutputPosition(), 100);
  // All five input bytes are consumed by now; the 200 copies still owed live only in the decoder's
  // state and pending count.
  EXPECT_EQ(coder.GetState(), RleCoder::kDecodeCopies);
  EXPECT_EQ(coder.PendingCopies(), 200);
  ASSERT_TRUE(coder.Decode(true));
  EXPECT_EQ(coder.OutputPosition(), 100);
  ASSERT_TRUE(coder.Decode(true));
  EXPECT_EQ(coder.OutputPosition(), 100);
  EXPECT_TRUE(coder.IsIdle());
  for (u8 b : out) EXPECT_EQ(b, 0x41);
  EXPECT_FALSE(coder.Decode(true));
}

TEST(RleCoderTest, AnEscapeSplitAcrossInputsCompletesWithTheNextPiece) {
  const u8 first[] = {0x31, 0xFE};
  const u8 second[] = {0x03, 0x32, 0x33};
  u8 out[16] = {};
  RleCoder coder;
  coder.SetOutput(out, sizeof(out));
  coder.SetInput(first, sizeof(first));
  ASSERT_TRUE(coder.Decode(false));
  // The first piece ends right after FE, so the state has to remember that the next byte is a
  // count and not a plain byte.
  EXPECT_EQ(coder.GetState(), RleCoder::kDecodeEscape);
  EXPECT_FALSE(coder.Decode(false));  // input used up, nothing pending
  coder.SetInput(second, sizeof(second));
  ASSERT_TRUE(coder.Decode(false));
  // Decode(false) keeps the earlier 0x31 at the front and appends to it: count 03 gives four 0x32,
  // then 0x33 follows as a plain byte.
  EXPECT_EQ(Bytes(out, out + coder.OutputPosition()), (Bytes{0x31, 0x32, 0x32, 0x32, 0x32, 0x33}));
}

// The download protocol gives every packet a new output of twice its
// length and keeps the decoder state across packets; the unpacking of signed
// files decodes 1,024-byte pieces through a 512-byte output. Both give the
// data whole, whatever the split.
TEST(RleCoderTest, PiecewiseDecodingMatchesWholeDecoding) {
  for (u32 seed : {21u, 22u, 23u, 24u}) {
    const Bytes data = codertest::MakeData(DataKind::Compressible, 30000, seed);
    const Bytes coded = Encode(data);
    std::mt19937 rng(seed);
    RleCoder coder;
    Bytes result;
    size_t at = 0;
    while (at < coded.size()) {
      const size_t piece = std::min<size_t>(coded.size() - at, 1 + rng() % 40);
      Bytes output(std::max<size_t>(1, 2 * piece));
      // The state is read before SetOutput and put back after it, so that an escape cut by the end
      // of a packet goes on in the next one.
      const u16 kept = coder.GetState();
      coder.SetOutput(output.data(), static_cast<u16>(output.size()));
      ASSERT_TRUE(coder.RestoreState(kept));
      // The loop after this drains the packet completely, because an output of twice the packet's
      // length can be far too small for a run.
      coder.SetInput(coded.data() + at, static_cast<u16>(piece));
      while (coder.Decode(true)) result.insert(result.end(), output.begin(), output.begin() + coder.OutputPosition());
      at += piece;
    }
    EXPECT_TRUE(coder.IsIdle());
    EXPECT_EQ(result, data);

    RleCoder unpacker;
    Bytes unpacked;
    u8 window[512];
    // The output is set once and reused for all input pieces, so here no state has to be saved and
    // restored between them.
    unpacker.SetOutput(window, sizeof(window));
    for (size_t from = 0; from < coded.size(); from += 1024) {
      unpacker.SetInput(coded.data() + from, static_cast<u16>(std::min<size_t>(1024, coded.size() - from)));
      while (unpacker.Decode(true)) unpacked.insert(unpacked.end(), window, window + unpacker.OutputPosition());
    }
    EXPECT_EQ(unpacked, data);
  }
}

// Plain bytes go over in stretches up to the next escape byte; every
// stretch is cut by the end of an input piece or of the room as the byte
// steps were. Small outputs and small pieces of every size, against the
// format table.
TEST(RleCoderTest, PlainStretchesStopAtTheEscapeTheInputAndTheRoom) {
  for (u32 seed = 1; seed <= 40; ++seed) {
    std::mt19937 rng(seed);
    Bytes coded;
    for (int i = 0; i < 200; ++i) {
      // Case 0 gives runs of 2 to 21 copies of any value, FE included. The plain bytes are taken
      // modulo 0xFE, which keeps them from opening an escape by accident and leaves each sequence
      // complete.
      switch (rng() % 6) {
        case 0: coded.insert(coded.end(), {0xFE, static_cast<u8>(1 + rng() % 20), static_cast<u8>(rng())}); break;
        case 1: coded.insert(coded.end(), {0xFE, 0xFE}); break;
        default: coded.push_back(static_cast<u8>(rng() % 0xFE)); break;
      }
    }
    const std::optional<Bytes> expected = NaiveDecode(coded);
    ASSERT_TRUE(expected.has_value());
    RleCoder coder;
    Bytes result;
    size_t at = 0;
    while (at < coded.size()) {
      const size_t piece = std::min<size_t>(coded.size() - at, 1 + rng() % 9);
      coder.SetInput(coded.data() + at, static_cast<u16>(piece));
      for (;;) {
        // The 0xEE filling makes a write behind the reported position visible in the check below.
        Bytes output(1 + rng() % 7, 0xEE);
        const u16 kept = coder.GetState();
        coder.SetOutput(output.data(), static_cast<u16>(output.size()));
        // Outputs of 1 to 7 bytes often end inside a run of up to 21 copies, so the pending copies
        // must outlast the change of output too.
        ASSERT_TRUE(coder.RestoreState(kept));
        if (!coder.Decode(true)) break;
        for (size_t k = coder.OutputPosition(); k < output.size(); ++k) ASSERT_EQ(output[k], 0xEE);
        result.insert(result.end(), output.begin(), output.begin() + coder.OutputPosition());
      }
      at += piece;
    }
    EXPECT_TRUE(coder.IsIdle()) << seed;
    EXPECT_EQ(result, *expected) << seed;
  }
}

TEST(RleCoderTest, RestoreStateRefusesUnknownStates) {
  RleCoder coder;
  EXPECT_TRUE(coder.RestoreState(RleCoder::kDecodeCopies));
  EXPECT_FALSE(coder.RestoreState(6));
  // A refused state must leave the one set before it untouched.
  EXPECT_EQ(coder.GetState(), RleCoder::kDecodeCopies);
}

// A long run in outside data expands only as far as the caller's capacity:
// 65,536 copies asked for, ten given.
TEST(RleCoderTest, ExpansionIsBoundedByTheCallersCapacity) {
  const Bytes bomb = {0xFE, 0x00, 0xFF, 0xFF, 0x41, 0x42};
  // With more input after the run, and with the input ending inside the run
  // that fills the output: both are a full output, not a truncation.
  for (const Bytes& in : {bomb, Bytes(bomb.begin(), bomb.end() - 1)}) {
    SCOPED_TRACE(in.size());
    Bytes out(10);  // exactly sized: a write past it is an ASan error
    RleCoder coder;
    u16 produced = 0;
    EXPECT_EQ(coder.DecodeBlock(in.data(), static_cast<u16>(in.size()), out.data(), 10, &produced),
              CoderStatus::OutputFull);
    EXPECT_EQ(produced, 10);
    EXPECT_EQ(out, Repeat(0x41, 10));
  }
  Bytes out(10);
  RleCoder coder;

  // Without room the decoder writes nothing and consumes nothing.
  coder.SetOutput(out.data(), 10);
  coder.SetInput(bomb.data(), static_cast<u16>(bomb.size()));
  ASSERT_TRUE(coder.Decode(false));
  EXPECT_EQ(coder.OutputPosition(), 10);
  // The run's remaining copies are pending and 0x42 is still unread; the next call must not touch
  // it while the output is full.
  const u16 consumed = coder.InputPosition();
  EXPECT_FALSE(coder.Decode(false));
  EXPECT_EQ(coder.InputPosition(), consumed);
  EXPECT_EQ(coder.OutputPosition(), 10);

  RleCoder empty;
  // For the decoder a capacity of 0 means no room at all, so the null output is not written to.
  empty.SetOutput(nullptr, 0);
  empty.SetInput(bomb.data(), static_cast<u16>(bomb.size()));
  EXPECT_FALSE(empty.Decode(true));
  EXPECT_EQ(empty.InputPosition(), 0);
}

TEST(RleCoderTest, TruncationAtEveryPositionIsReportedOrAPrefix) {
  const Bytes data = codertest::MakeData(DataKind::Compressible, 600, 5);
  const Bytes coded = Encode(data);
  for (size_t cut = 0; cut <= coded.size(); ++cut) {
    const Bytes part(coded.begin(), coded.begin() + cut);
    Bytes out(data.size());
    RleCoder coder;
    u16 produced = 0;
    const CoderStatus status = coder.DecodeBlock(part.data(), static_cast<u16>(part.size()), out.data(),
                                                 static_cast<u16>(out.size()), &produced);
    const auto naive = NaiveDecode(part);
    // A cut between two sequences is valid data and decodes to a prefix; a cut inside one must be
    // reported. The empty part at cut 0 counts as valid.
    ASSERT_EQ(status == CoderStatus::Ok, naive.has_value()) << cut;
    if (status != CoderStatus::Ok) {
      EXPECT_EQ(status, CoderStatus::Truncated);
    }
    EXPECT_TRUE(std::equal(out.begin(), out.begin() + produced, data.begin())) << cut;
  }
}

TEST(RleCoderTest, CorruptInputNeverPassesTheCapacity) {
  const Bytes data = codertest::MakeData(DataKind::Compressible, 2000, 6);
  const Bytes coded = Encode(data);
  for (u32 seed = 0; seed < 1000; ++seed) {
    const Bytes bad = codertest::Mutate(coded, seed, 1 + seed % 4);
    Bytes out(data.size());
    RleCoder coder;
    u16 produced = 0;
    const CoderStatus status = coder.DecodeBlock(bad.data(), static_cast<u16>(bad.size()), out.data(),
                                                 static_cast<u16>(out.size()), &produced);
    ASSERT_LE(produced, out.size());
    const auto naive = NaiveDecode(bad);
    // Damaged data may fill the output before the decoder gets to the broken end, so either status
    // is right here.
    if (!naive.has_value()) {
      EXPECT_TRUE(status == CoderStatus::Truncated || status == CoderStatus::OutputFull) << seed;
    } else if (naive->size() > out.size()) {
      EXPECT_EQ(status, CoderStatus::OutputFull) << seed;
      EXPECT_TRUE(std::equal(out.begin(), out.end(), naive->begin())) << seed;
    } else {
      EXPECT_EQ(status, CoderStatus::Ok) << seed;
      EXPECT_EQ(Bytes(out.begin(), out.begin() + produced), *naive) << seed;
    }
  }
}

TEST(RleCoderTest, EncoderWithACapacityStopsThere) {
  const Bytes data = codertest::MakeData(DataKind::Incompressible, 100, 7);
  Bytes out(50);
  RleCoder coder;
  coder.SetOutput(out.data(), static_cast<u16>(out.size()));
  // Flush must go on failing after the overflow; otherwise a caller that checks only the last call
  // would take half a result for a whole one.
  EXPECT_FALSE(coder.Encode(data.data(), static_cast<u16>(data.size()), 65535));
  EXPECT_TRUE(coder.Overflowed());
  EXPECT_LE(coder.OutputPosition(), out.size());
  EXPECT_FALSE(coder.Flush());
}

TEST(RleCoderTest, CountRunStopsAtTheFirstOtherByteOrTheLimit) {
  // The last 7 lies behind the 1 and must not be counted, so the run is 3 even with a limit of 5.
  const u8 data[] = {7, 7, 7, 1, 7};
  EXPECT_EQ(CountRun(data, 7, 5), 3);
  EXPECT_EQ(CountRun(data, 7, 2), 2);
  EXPECT_EQ(CountRun(data, 1, 5), 0);
  EXPECT_EQ(CountRun(data, 7, 0), 0);
}

// Runs are counted eight bytes at a time: a run that stops at every place of
// a word, or runs into the limit, from every start offset, for values whose
// neighbours differ in one bit or in all, against the byte-by-byte count.
TEST(RleCoderTest, CountRunEqualsTheByteCountAtEveryStopAndLimit) {
  for (const u8 value : {u8{0x00}, u8{0xFE}, u8{0xFF}, u8{0x41}}) {
    for (const u8 other : {static_cast<u8>(value ^ 0x01), static_cast<u8>(value ^ 0x80), static_cast<u8>(~value)}) {
      for (std::size_t offset = 0; offset < 8; ++offset) {
        for (std::size_t stop = 0; stop <= 40; ++stop) {
          // Stops go up to 40 and limits up to 44, so 48 bytes behind the offset keep both inside
          // the vector.
          std::vector<u8> data(offset + 48, value);
          // The bytes behind the stop hold the value again, so a count that misses the stop comes
          // out too large instead of ending there by chance.
          data[offset + stop] = other;
          for (u16 limit = 0; limit <= 44; ++limit) {
            u16 expected = 0;
            while (expected < limit && data[offset + expected] == value) ++expected;
            ASSERT_EQ(CountRun(data.data() + offset, value, limit), expected)
                << int{value} << " " << int{other} << " " << offset << " " << stop << " " << limit;
          }
        }
      }
    }
  }
}

}  // namespace
