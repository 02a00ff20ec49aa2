// Adaptive Huffman coder; the tree and its invariants are laid out in
// HuffmanCoder.h.
#include "coders/HuffmanCoder.h"

#include <cstring>

#include "coders/BitStream.h"

// The input's bits through a window of up to 57 of them, so that a code is
// walked bit by bit without a stream call per bit. The stream moves on by
// the bits used each time the window is taken again.
class HuffmanCoder::BitWindow {
 public:
  explicit BitWindow(BitStream& stream) : stream_(stream), left_(stream.BitsLeft()) {}

  // Bits of the stream not yet used.
  u32 BitsLeft() const { return left_; }
  // The unused bits of the window, the next in bit 0; Ready() of them are
  // the stream's. Taken again from the stream when all are used, so Ready()
  // is 0 only at the end of the stream.
  u64 Window() {
    if (ready_ == 0) Refill();
    return window_;
  }
  u32 Ready() const { return ready_; }
  // Uses the next n bits of the window (n <= Ready()).
  void Use(u32 n) {
    window_ >>= n;
    ready_ -= n;
    left_ -= n;
    pending_ += n;
  }
  // The next 8 bits as a value, least significant first; false (nothing
  // used) when fewer are left.
  bool NextByte(u32* byte) {
    if (left_ < 8) return false;
    if (ready_ < 8) Refill();
    *byte = static_cast<u32>(window_) & 0xFF;
    Use(8);
    return true;
  }

 private:
  static constexpr u32 kWindowBits = 57;  // always the stream's (BitStream::PeekBits)
  void Refill() {
    stream_.SkipBits(pending_);
    pending_ = 0;
    ready_ = left_ < kWindowBits ? left_ : kWindowBits;
    window_ = stream_.PeekBits();
  }

  BitStream& stream_;
  u64 window_ = 0;    // the stream's bits from the first unused one on
  u32 ready_ = 0;     // bits of the window that are the stream's
  u32 left_ = 0;      // bits of the stream not yet used
  u32 pending_ = 0;   // bits used that the stream has not moved over yet
};

void HuffmanCoder::Reset() {
  std::memset(nodes_, 0, sizeof(nodes_));
  for (i16& leaf : leafIndex_) leaf = -1;
  nodes_[0] = HuffmanNode{2, -1, 0, 0, 1};
  nodes_[1] = HuffmanNode{1, 0, 1, 0, kEndSymbol};
  nodes_[2] = HuffmanNode{1, 0, 1, 0, kEscapeSymbol};
  leafIndex_[kEndSymbol] = 1;
  leafIndex_[kEscapeSymbol] = 2;
  nextFreeNode_ = 3;
  bitCount_ = 0;
  reserved_ = 0;
}

bool HuffmanCoder::EncodeSymbol(BitStream& stream, u16 symbol) {
  const bool seen = leafIndex_[symbol] >= 0;
  i16 node = seen ? leafIndex_[symbol] : leafIndex_[kEscapeSymbol];
  // The path from the leaf up to the root; a path never has more steps than
  // there are nodes.
  u8 path[kNodeCount];
  u16 depth = 0;
  while (node > 0 && depth < kNodeCount) {
    path[depth++] = (node & 1) == 0 ? 1 : 0;
    node = nodes_[node].parent;
  }
  while (depth > 0) {
    if (!stream.WriteBit(path[--depth])) return false;
  }
  if (!seen) {
    if (!stream.WriteValue(symbol, 8)) return false;
    AddLeaf(static_cast<u8>(symbol));
  }
  return true;
}

// DecodeSymbol and UpdateModel run once per byte and are forced inline into
// the coding loops: a call and its register saves cost about as much as the
// walk of a short code.
__attribute__((always_inline)) inline CoderStatus HuffmanCoder::DecodeSymbol(BitWindow& bits, u16* symbol) {
  // The walk takes its bits from a copy of the window and hands back the
  // count it used.
  u64 window = bits.Window();
  u32 ready = bits.Ready();
  u32 taken = 0;
  u16 node = 0;
  for (u16 steps = 0; !nodes_[node].childIsLeaf; ++steps) {
    if (taken == ready) {
      bits.Use(taken);
      taken = 0;
      window = bits.Window();
      ready = bits.Ready();
      if (ready == 0) return CoderStatus::Truncated;
    }
    const u16 next = static_cast<u16>(nodes_[node].child + (window & 1));
    window >>= 1;
    ++taken;
    // The model is built by this coder alone; the checks restate that a
    // path stays inside the used nodes and never loops.
    if (next >= nextFreeNode_ || steps >= kNodeCount) return CoderStatus::Corrupt;
    node = next;
  }
  bits.Use(taken);
  u16 value = nodes_[node].child;
  if (value == kEscapeSymbol) {
    u32 byte = 0;
    if (!bits.NextByte(&byte)) return CoderStatus::Truncated;
    // An escape for a byte that already has a leaf is never written; taking
    // it would add a second leaf and grow the tree past its nodes.
    if (leafIndex_[byte] >= 0 || nextFreeNode_ + 2 > kNodeCount) return CoderStatus::Corrupt;
    AddLeaf(static_cast<u8>(byte));
    value = static_cast<u16>(byte);
  }
  *symbol = value;
  return CoderStatus::Ok;
}

void HuffmanCoder::AddLeaf(u8 value) {
  const i16 lightest = static_cast<i16>(nextFreeNode_ - 1);
  const i16 moved = nextFreeNode_;
  const i16 added = static_cast<i16>(nextFreeNode_ + 1);
  nextFreeNode_ = static_cast<i16>(nextFreeNode_ + 2);
  nodes_[moved] = nodes_[lightest];
  nodes_[moved].parent = lightest;
  leafIndex_[nodes_[moved].child] = moved;
  nodes_[lightest].childIsLeaf = 0;
  nodes_[lightest].child = static_cast<u16>(moved);
  nodes_[added] = HuffmanNode{0, lightest, 1, 0, value};
  leafIndex_[value] = added;
}

void HuffmanCoder::SwapNodes(i16 i, i16 j) {
  auto relink = [this](i16 from, i16 to) {
    const HuffmanNode& node = nodes_[from];
    if (node.childIsLeaf) {
      leafIndex_[node.child] = to;
    } else {
      nodes_[node.child].parent = to;
      nodes_[node.child + 1].parent = to;
    }
  };
  relink(i, j);
  relink(j, i);
  HuffmanNode& a = nodes_[i];
  HuffmanNode& b = nodes_[j];
  const HuffmanNode saved = a;
  a.weight = b.weight;
  a.childIsLeaf = b.childIsLeaf;
  a.child = b.child;
  b.weight = saved.weight;
  b.childIsLeaf = saved.childIsLeaf;
  b.child = saved.child;
}

__attribute__((always_inline)) inline void HuffmanCoder::UpdateModel(u8 value) {
  if (nodes_[0].weight == 0x8000) RebuildTree();
  i16 n = leafIndex_[value];
  // Each pass moves to a parent, which sits at a lower index.
  for (u16 guard = 0; n != -1 && guard < kNodeCount; ++guard) {
    const u16 weight = ++nodes_[n].weight;
    // Mostly the node before is still as heavy and nothing moves; else the
    // node changes places with the first (lowest) node lighter than it.
    if (n > 0 && nodes_[n - 1].weight < weight) {
      i16 m = static_cast<i16>(n - 1);
      while (m > 0 && nodes_[m - 1].weight < weight) --m;
      SwapNodes(n, m);
      n = m;
    }
    n = nodes_[n].parent;
  }
}

void HuffmanCoder::RebuildTree() {
  const i16 last = static_cast<i16>(nextFreeNode_ - 1);
  // 1. The leaves, from the last node down, packed at the top with their
  //    weights halved (rounded up); j ends on the highest free place.
  i16 j = last;
  for (i16 i = last; i >= 0; --i) {
    if (nodes_[i].childIsLeaf) {
      nodes_[j] = nodes_[i];
      nodes_[j].weight = static_cast<u16>((nodes_[i].weight + 1) / 2);
      --j;
    }
  }
  // 2. The internal nodes, pairing from the bottom: each goes behind every
  //    heavier node already placed. Weights are sorted, so the scan stops at
  //    or before the pair's first child.
  for (i16 i = static_cast<i16>(last - 1); j >= 0; i = static_cast<i16>(i - 2), --j) {
    const u16 weight = static_cast<u16>(nodes_[i].weight + nodes_[i + 1].weight);
    i16 k = static_cast<i16>(j + 1);
    while (k <= last && weight < nodes_[k].weight) ++k;
    --k;
    std::memmove(&nodes_[j], &nodes_[j + 1], sizeof(HuffmanNode) * static_cast<size_t>(k - j));
    nodes_[k] = HuffmanNode{weight, 0, 0, 0, static_cast<u16>(i)};
  }
  // 3. The links.
  for (i16 n = last; n >= 0; --n) {
    const HuffmanNode& node = nodes_[n];
    if (node.childIsLeaf) {
      leafIndex_[node.child] = n;
    } else {
      nodes_[node.child].parent = n;
      nodes_[node.child + 1].parent = n;
    }
  }
  nodes_[0].parent = -1;
}

bool HuffmanCoder::IsConsistent() const {
  if (nextFreeNode_ < 3 || nextFreeNode_ > kNodeCount || (nextFreeNode_ & 1) == 0) return false;
  if (nodes_[0].parent != -1 || nodes_[0].childIsLeaf) return false;
  const i16 last = static_cast<i16>(nextFreeNode_ - 1);
  for (i16 n = 0; n <= last; ++n) {
    const HuffmanNode& node = nodes_[n];
    if (n > 0 && nodes_[n - 1].weight < node.weight) return false;
    if (node.childIsLeaf) {
      if (node.child >= kSymbolCount || leafIndex_[node.child] != n) return false;
    } else {
      if ((node.child & 1) == 0 || node.child + 1 > last || node.child <= n) return false;
      const HuffmanNode& a = nodes_[node.child];
      const HuffmanNode& b = nodes_[node.child + 1];
      if (a.parent != n || b.parent != n || a.weight + b.weight != node.weight) return false;
    }
  }
  for (u16 symbol = 0; symbol < kSymbolCount; ++symbol) {
    const i16 leaf = leafIndex_[symbol];
    if (leaf < 0) continue;
    if (leaf > last || !nodes_[leaf].childIsLeaf || nodes_[leaf].child != symbol) return false;
  }
  return true;
}

u16 HuffmanCoder::Compress(const u8* in, u16 length, u8* out, u16 outCapacity) {
  // A code that does not fit leaves the model as it was, so that the
  // writer stays in step with the readers of what it did write.
  const HuffmanCoder saved = *this;
  BitStream stream;
  stream.Init(out == nullptr ? 0 : outCapacity, out);
  bitCount_ = 0;
  bool ok = true;
  for (u16 i = 0; ok && i < length; ++i) {
    ok = EncodeSymbol(stream, in[i]);
    if (ok) UpdateModel(in[i]);
  }
  if (ok) ok = EncodeSymbol(stream, kEndSymbol);
  if (!ok) {
    *this = saved;
    return 0;
  }
  bitCount_ = stream.BitPosition();
  // The unused high bits of the last byte are written as 0.
  const u32 spare = stream.BitPosition() & 7;
  if (spare != 0) out[stream.BitPosition() >> 3] = static_cast<u8>(out[stream.BitPosition() >> 3] & ((1u << spare) - 1));
  return stream.BytesUsed();
}

CoderStatus HuffmanCoder::DecodeBlock(const u8* in, u16 inLength, u8* out, u16 capacity, u16* produced) {
  *produced = 0;
  BitStream stream;
  // The stream only reads from the input.
  stream.Init(in == nullptr ? 0 : inLength, const_cast<u8*>(in));
  BitWindow bits(stream);
  u16 count = 0;
  for (;;) {
    u16 symbol = 0;
    const CoderStatus status = DecodeSymbol(bits, &symbol);
    if (status != CoderStatus::Ok) {
      *produced = count;
      return status;
    }
    if (symbol == kEndSymbol) {
      *produced = count;
      return bits.BitsLeft() >= 8 ? CoderStatus::TrailingData : CoderStatus::Ok;
    }
    // 65,535 is the failure value of Decompress, so one byte less is the
    // most that can be produced.
    if (count >= capacity || count == kFailed - 1) {
      *produced = count;
      return CoderStatus::OutputFull;
    }
    out[count++] = static_cast<u8>(symbol);
    UpdateModel(static_cast<u8>(symbol));
  }
}

u16 HuffmanCoder::Decompress(const u8* in, u8* out, u16 length, u16 outCapacity) {
  u16 produced = 0;
  return DecodeBlock(in, length, out, outCapacity, &produced) == CoderStatus::Ok ? produced : kFailed;
}
