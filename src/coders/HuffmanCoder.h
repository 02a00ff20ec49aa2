// HuffmanCoder: the adaptive (FGK) Huffman byte coder of the detail tape.
//
// One tree, updated after every coded byte under the sibling property, with
// an escape symbol for bytes not yet seen and an end symbol. It compresses
// the state snapshot of every section (fresh model) and the item
// descriptions of the command stream, for which the model runs on from text
// to text until the section coder resets it: writer and reader must feed the
// same bytes in the same order to stay in step.
//
// Symbols: bytes 0..255, end 256, escape 257. At most 2 x 258 - 1 = 515
// nodes; node 0 is the root. Invariants: the children of an internal node
// are adjacent, the first at an odd index; weights never increase from a
// lower index to a higher one; a node weighs the sum of its children. A
// code is the path from the root: a step into an even node is bit 1, into an
// odd node bit 0; bits are written least significant first (BitStream).
//
// Worked example, fresh model, the single byte 0x41:
//   1          escape (node 2, even)
//   10000010   0x41, least significant bit first
//   1          end (node 2 after the update)
//   -> 10 bits, the bytes 83 02
//
// Weights are 16-bit: when the root reaches 0x8000 the tree is rebuilt with
// every leaf weight halved (rounded up), which keeps every code bounded.
//
// Bounds: Compress writes at most the output capacity the caller passes and
// fails (0, model as before the call) when the code does not fit.
// Decompress stops with 65,535 at the caller's output capacity, at the end
// of the input, at a whole unread byte after the end symbol, and at an escape
// that names a byte already in the tree (the encoder never writes one; taking
// it would grow the tree past its 515 nodes).
#pragma once

#include <type_traits>

#include "format/Types.h"
#include "coders/CoderStatus.h"

class BitStream;

struct HuffmanNode {
  u16 weight;       // sum of the leaf weights below
  i16 parent;       // index of the parent; -1 for the root
  u8 childIsLeaf;   // 1: child is a symbol
  u8 reserved;      // always 0
  u16 child;        // leaf: the symbol; internal: index of the first child
};
static_assert(sizeof(HuffmanNode) == 8);

class HuffmanCoder {
 public:
  static constexpr u16 kEndSymbol = 256;
  static constexpr u16 kEscapeSymbol = 257;
  static constexpr u16 kSymbolCount = 258;
  static constexpr u16 kNodeCount = 2 * kSymbolCount - 1;
  static constexpr u16 kFailed = 0xFFFF;

  // Builds a fresh model (Reset), so that no field is ever undefined.
  HuffmanCoder() { Reset(); }

  // Clears all nodes and builds the initial tree: root of weight 2 with the
  // end symbol (node 1) and the escape symbol (node 2).
  void Reset();

  // Codes length bytes and the end symbol into out, writing at most
  // outCapacity bytes. Gives the bytes written (the bit count rounded up,
  // at least 1), or 0 when the code does not fit; the model is then as it
  // was before the call. 5 x length bytes (5 for length 0) is enough for
  // the codes a model of this size gives in practice.
  u16 Compress(const u8* in, u16 length, u8* out, u16 outCapacity);

  // Decodes from length bytes of input until the end symbol into at most
  // outCapacity bytes. Gives the bytes produced, or 65,535 on any failure
  // (the model has then taken in the symbols decoded).
  u16 Decompress(const u8* in, u8* out, u16 length, u16 outCapacity);

  // The shared decode call (CoderStatus.h). *produced counts the bytes
  // stored; at most 65,534 bytes are ever produced.
  CoderStatus DecodeBlock(const u8* in, u16 inLength, u8* out, u16 capacity, u16* produced);

  u32 BitCount() const { return bitCount_; }
  u16 RootWeight() const { return nodes_[0].weight; }
  i16 NextFreeNode() const { return nextFreeNode_; }
  // A leaf exists for the symbol.
  bool HasSymbol(u16 symbol) const { return symbol < kSymbolCount && leafIndex_[symbol] >= 0; }
  // The invariants above hold for the whole tree and the leaf index.
  bool IsConsistent() const;

 private:
  class BitWindow;
  bool EncodeSymbol(BitStream& stream, u16 symbol);
  CoderStatus DecodeSymbol(BitWindow& bits, u16* symbol);
  void AddLeaf(u8 value);
  void UpdateModel(u8 value);
  void SwapNodes(i16 i, i16 j);
  void RebuildTree();

  u32 bitCount_ = 0;                     // bits written by the compression in progress
  i16 leafIndex_[kSymbolCount] = {};     // node of each symbol's leaf; -1 for a byte not yet seen
  i16 nextFreeNode_ = 0;                 // first unused node
  i16 reserved_ = 0;                     // always 0
  HuffmanNode nodes_[kNodeCount] = {};   // the tree, in sibling order
};

// Section readers and writers copy their coders whole (backups, take-over).
static_assert(std::is_trivially_copyable_v<HuffmanCoder>);
