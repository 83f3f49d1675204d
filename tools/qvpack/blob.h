// A chunk body under construction: bytes plus references to strings and labels whose file
// offsets are known only once every chunk is laid out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

namespace qvpack {

class Blob {
 public:
  explicit Blob(uint32_t base = 0) : base_(base) {}

  uint32_t Base() const { return base_; }
  size_t Size() const { return bytes_.size(); }
  uint32_t Here() const { return base_ + static_cast<uint32_t>(bytes_.size()); }
  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  std::vector<uint8_t>& MutableBytes() { return bytes_; }

  void U8(uint8_t v) { bytes_.push_back(v); }
  void U16(uint16_t v) { Raw(&v, 2); }
  void I16(int16_t v) { Raw(&v, 2); }
  void U32(uint32_t v) { Raw(&v, 4); }
  void I32(int32_t v) { Raw(&v, 4); }
  void F32(float v) { Raw(&v, 4); }
  void U64(uint64_t v) { Raw(&v, 8); }
  void Raw(const void* p, size_t n) {
    const auto* b = static_cast<const uint8_t*>(p);
    bytes_.insert(bytes_.end(), b, b + n);
  }
  void Zeros(size_t n) { bytes_.insert(bytes_.end(), n, 0); }
  // Pads with zeros until the file offset is a multiple of n.
  void Align(uint32_t n) {
    while (Here() % n != 0) bytes_.push_back(0);
  }
  void PadTo(size_t bodyOffset) {
    if (bytes_.size() < bodyOffset) Zeros(bodyOffset - bytes_.size());
  }

  // A string reference: the offset of the text's first character in the string chunk.
  void Str(const std::string& text) {
    refs_.push_back({bytes_.size(), true, text, 0});
    U32(0);
  }
  // A string reference that may be absent (0).
  void OptStr(const std::string* text) {
    if (text == nullptr)
      U32(0);
    else
      Str(*text);
  }
  // The file offset of a label (plus addend); an empty label writes 0.
  void Ref(const std::string& label, int32_t addend = 0) {
    if (label.empty()) {
      U32(0);
      return;
    }
    refs_.push_back({bytes_.size(), false, label, addend});
    U32(0);
  }
  void Label(const std::string& name) { labels_.push_back({name, Here()}); }

  struct Fixup {
    size_t at;
    bool isString;
    std::string target;
    int32_t addend;
  };
  struct LabelAt {
    std::string name;
    uint32_t offset;
  };
  const std::vector<Fixup>& Fixups() const { return refs_; }
  const std::vector<LabelAt>& Labels() const { return labels_; }

 private:
  uint32_t base_;
  std::vector<uint8_t> bytes_;
  std::vector<Fixup> refs_;
  std::vector<LabelAt> labels_;
};

}  // namespace qvpack
