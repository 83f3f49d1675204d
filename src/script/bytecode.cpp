// Instruction vocabulary, code buffers, disassembly and line information.
#include "script/bytecode.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "core/builtin_table.h"
#include "core/console.h"
#include "core/memory_manager.h"
#include "core/variables.h"
#include "script/breakpoints.h"

namespace {

// Turns raw bytecode into owned buffers, prints it as text and maps code offsets back to source
// lines. Loading copies the bytes and hands out a buffer only if verification passes. The
// disassembler decodes one instruction at a time and returns the offset of the next, which drives
// the whole-buffer loop. Line lookup takes two steps: a binary search finds the pair for a code
// offset, then the source text is scanned around that pair's byte position for the line's text or
// number.
struct OpcodeName {
  uint8_t opcode;
  const char* name;
};
constexpr OpcodeName kOpcodeNames[] = {
    {OP_CONV, "conv"}, {OP_MUL, "mul"},   {OP_DIV, "div"},   {OP_REM, "rem"},
    {OP_MOD, "mod"},   {OP_ADD, "add"},   {OP_SUB, "sub"},   {OP_AND, "and"},
    {OP_OR, "or"},     {OP_XOR, "xor"},   {OP_NEG, "neg"},   {OP_NOT, "not"},
    {OP_SHL, "shl"},   {OP_SHR, "shr"},   {OP_SLT, "slt"},   {OP_SLE, "sle"},
    {OP_SEQ, "seq"},   {OP_SNE, "sne"},   {OP_SGE, "sge"},   {OP_SGT, "sgt"},
    {OP_POP, "pop"},   {OP_DUP, "dup"},   {OP_RET, "ret"},   {OP_EXIT, "exit"},
    {OP_POPZ, "popz"}, {OP_B, "b"},       {OP_BT, "bt"},     {OP_BF, "bf"},
    {OP_PUSHENV, "pushenv"}, {OP_POPENV, "popenv"}, {OP_PUSH, "push"},
    {OP_CALL, "call"}, {OP_BREAK, "break"},
};

// Indexed by a 4-bit type, so all 16 entries must exist; types 7 to 14 print nothing.
constexpr const char* kSuffix[16] = {".d", ".f", ".i", ".l", ".b", ".v", ".s", "",
                                     "",   "",   "",   "",   "",   "",   "",   ".e"};

bool IsNumeric(uint8_t t) { return t == VM_TYPE_DOUBLE || t == VM_TYPE_INT || t == VM_TYPE_LONG; }

}  // namespace

// Looks at the low nibble only: type byte 0x53 has low nibble 3 and gives 8 bytes. Types outside
// the listed ones take no operand bytes after the word.
int32_t VM_OperandSize(uint8_t typeByte) {
  switch (typeByte & 0xF) {
    case 0: case 3: return 8;
    case 1: case 2: case 4: case 5: case 6: return 4;
    default: return 0;
  }
}

static_assert(sizeof(ScriptValue) == 24, "the .v slot size follows the value's size");

const char* VM_OpcodeName(uint8_t opcode) {
  for (const OpcodeName& n : kOpcodeNames)
    if (n.opcode == opcode) return n.name;
  return "unknown";
}

const char* VM_TypeSuffix(uint8_t type) { return kSuffix[type & 0xF]; }

// The order of the tests matters: a comparison gives a bool whatever its operands, and a var on
// either side wins over the numeric rules. Numbers widen from int to long to double, so int with
// long gives long. 0xFF means the pair has no result type.
uint8_t VM_BinaryResultType(uint8_t op, uint8_t left, uint8_t right) {
  // Relies on the comparison opcodes being numbered without gaps from OP_SLT to OP_SGT.
  const bool compare = op >= OP_SLT && op <= OP_SGT;
  if (compare) return VM_TYPE_BOOL;
  if (left == VM_TYPE_VAR || right == VM_TYPE_VAR) return VM_TYPE_VAR;
  // left is the value below (high nibble), right the value on top (low nibble).
  if (IsNumeric(left) && IsNumeric(right)) {
    if (left == VM_TYPE_DOUBLE || right == VM_TYPE_DOUBLE) return VM_TYPE_DOUBLE;
    if (left == VM_TYPE_LONG || right == VM_TYPE_LONG) return VM_TYPE_LONG;
    return VM_TYPE_INT;
  }
  if (op == OP_ADD && left == VM_TYPE_STRING && right == VM_TYPE_STRING) return VM_TYPE_STRING;
  // Only a count below the string is accepted; with the string below and the number on top the
  // result is 0xFF.
  if (op == OP_MUL && right == VM_TYPE_STRING && (left == VM_TYPE_DOUBLE || left == VM_TYPE_INT))
    return VM_TYPE_STRING;
  if ((op == OP_AND || op == OP_OR || op == OP_XOR) && left == VM_TYPE_BOOL &&
      right == VM_TYPE_BOOL)
    return VM_TYPE_BOOL;
  return 0xFF;
}

VMBuffer::~VMBuffer() {
  // Goes first because unregistering still uses the data pointer.
  VM_UnregisterBuffer(this);
  if (ownsData) QV_FREE(data);
  if (ownsStrings && strings) {
    for (int32_t i = 0; i < stringCount; ++i) QV_FREE(const_cast<char*>(strings[i]));
    QV_FREE(const_cast<const char**>(strings));
  }
}

// Copies the bytes, so data needs no alignment. There is no range check: the caller must keep
// offset + 4 within length.
uint32_t VMBuffer::Word(int32_t offset) const {
  uint32_t w;
  std::memcpy(&w, data + offset, 4);
  return w;
}

// Takes ownership of the array and of each text; the destructor releases them with QV_FREE, so
// they must come from the matching allocator.
void VMBuffer::AdoptStrings(char** texts, int32_t count) {
  strings = texts;
  stringCount = count;
  ownsStrings = true;
}

// The bytes are copied but the strings are kept by pointer, so the caller's table must outlive the
// buffer. On failure it returns null, with nothing left for the caller to free.
VMBuffer* VM_LoadBytecode(const uint8_t* bytes, int32_t length, const char* const* strings,
                          int32_t stringCount, char* error, int32_t errorSize) {
  if (error && errorSize > 0) error[0] = 0;
  if (!bytes || length <= 0) {
    if (error && errorSize > 0) std::snprintf(error, static_cast<size_t>(errorSize), "no bytecode");
    return nullptr;
  }
  auto* b = new VMBuffer();
  b->data = static_cast<uint8_t*>(QV_ALLOC(static_cast<size_t>(length)));
  std::memcpy(b->data, bytes, static_cast<size_t>(length));
  b->length = length;
  // Set before verification, so that deleting a rejected buffer also frees the copied bytes.
  b->ownsData = true;
  b->strings = strings;
  b->stringCount = strings ? stringCount : 0;
  if (!VM_Verify(b, error, errorSize)) {
    delete b;
    return nullptr;
  }
  return b;
}

// ---- Disassembly ----

namespace {

// A line already at or past the column stays as it is. The caller's array needs room for column +
// 1 bytes.
void PadTo(char* line, size_t column) {
  size_t n = std::strlen(line);
  while (n < column) line[n++] = ' ';
  line[n] = 0;
}

}  // namespace

int32_t VM_DisassembleInstruction(const VMBuffer* code, int32_t offset, tagIConsole* console) {
  // Returning the length ends the loop in VM_Disassemble, also when fewer than 4 bytes remain at
  // the end.
  if (!code || offset < 0 || offset + 4 > code->length) return code ? code->length : 0;
  const uint32_t word = code->Word(offset);
  const uint8_t op = VM_WordOpcode(word);
  const uint8_t typeByte = (word >> 16) & 0xFF;
  int32_t operandSize = (op & 0x40) ? VM_OperandSize(typeByte) : 0;
  // Cuts an operand that runs past the end: with length 10, offset 4 and an 8-byte operand, 2
  // bytes remain. They are still shown in hex, but the value prints as 0 because the decoders
  // below want the full size.
  if (offset + 4 + operandSize > code->length) operandSize = code->length - offset - 4;

  char line[512];
  std::snprintf(line, sizeof line, "%08x : ", static_cast<unsigned>(offset));
  for (int32_t i = 0; i < 4 + operandSize; ++i) {
    size_t n = std::strlen(line);
    std::snprintf(line + n, sizeof line - n, "%02x", code->data[offset + i]);
  }
  // The offset takes 11 characters and the longest instruction 24 hex digits, 35 in all, so at
  // least one space follows.
  PadTo(line, 36);
  std::strncat(line, VM_OpcodeName(op), sizeof line - std::strlen(line) - 1);
  if ((op & 0xA0) == 0x80) {
    std::strcat(line, VM_TypeSuffix(typeByte & 0xF));
  } else if ((op & 0xA0) == 0) {
    // The low nibble, the value on top, is printed first: type byte 0x52 gives ".i.v".
    std::strcat(line, VM_TypeSuffix(typeByte & 0xF));
    std::strcat(line, VM_TypeSuffix(typeByte >> 4));
  }
  PadTo(line, 46);

  char operand[300] = "";
  const uint8_t* p = code->data + offset + 4;
  if (op & 0x40) {
    switch (typeByte & 0xF) {
      case VM_TYPE_DOUBLE: {
        double d = 0;
        if (operandSize == 8) std::memcpy(&d, p, 8);
        std::snprintf(operand, sizeof operand, "%f", d);
        break;
      }
      case VM_TYPE_FLOAT: {
        float f = 0;
        if (operandSize == 4) std::memcpy(&f, p, 4);
        std::snprintf(operand, sizeof operand, "%f", static_cast<double>(f));
        break;
      }
      case VM_TYPE_INT: {
        int32_t i = 0;
        if (operandSize == 4) std::memcpy(&i, p, 4);
        // Ids from FUNCTION_ID_SCRIPT_BASE up are not looked up as built-ins and print as plain
        // numbers.
        const BuiltinFunction* f =
            (op == OP_CALL && i >= 0 && i < FUNCTION_ID_SCRIPT_BASE) ? Code_Function_Get(i) : nullptr;
        if (f)
          std::snprintf(operand, sizeof operand, "%s", f->name);
        else
          std::snprintf(operand, sizeof operand, "%d", i);
        break;
      }
      case VM_TYPE_LONG: {
        long long l = 0;
        if (operandSize == 8) std::memcpy(&l, p, 8);
        std::snprintf(operand, sizeof operand, "%lld", l);
        break;
      }
      case VM_TYPE_BOOL: {
        int32_t b = 0;
        if (operandSize == 4) std::memcpy(&b, p, 4);
        std::snprintf(operand, sizeof operand, "%s", b ? "true" : "false");
        break;
      }
      case VM_TYPE_VAR: {
        uint32_t ref = 0;
        if (operandSize == 4) std::memcpy(&ref, p, 4);
        std::snprintf(operand, sizeof operand, "$%s$",
                      Code_Variable_NameOf(static_cast<int32_t>(ref & VARREF_ID_MASK)));
        break;
      }
      case VM_TYPE_STRING: {
        int32_t n = -1;
        if (operandSize == 4) std::memcpy(&n, p, 4);
        const char* s = (n >= 0 && n < code->stringCount && code->strings) ? code->strings[n] : "";
        std::snprintf(operand, sizeof operand, "\"%s\"", s ? s : "");
        break;
      }
      case VM_TYPE_IMM:
        std::snprintf(operand, sizeof operand, "%d", VM_WordImmediate(word));
        break;
      default:
        break;
    }
  } else if (op & 0x20) {
    // Branch distances count words from the branch itself: at offset 0x20 a distance of -3 gives
    // 0x20 - 12 = 0x14.
    std::snprintf(operand, sizeof operand, "0x%08x",
                  static_cast<unsigned>(offset + 4 * VM_WordBranchOffset(word)));
  }
  console->Output("%s%s\n", line, operand);
  return offset + 4 + operandSize;
}

void VM_Disassemble(const VMBuffer* code, tagIConsole* console) {
  if (!code) return;
  for (int32_t o = 0; o < code->length;) o = VM_DisassembleInstruction(code, o, console);
}

// ---- Line information ----

const VMLinePair* VM_FindLineEntry(const VMBuffer* lines, int32_t codeOffset) {
  if (!lines || !lines->data || lines->length < 8) return nullptr;
  const auto* pairs = reinterpret_cast<const VMLinePair*>(lines->data);
  // Needs pairs sorted by codeOffset. With offsets 0, 8 and 20, a search for 12 ends at lo = 2 and
  // returns the pair at 8.
  int32_t lo = 0, hi = lines->length / 8;  // first pair with offset > codeOffset
  while (lo < hi) {
    int32_t mid = (lo + hi) / 2;
    if (pairs[mid].codeOffset <= codeOffset)
      lo = mid + 1;
    else
      hi = mid;
  }
  // Code before the first pair has no line.
  return lo == 0 ? nullptr : &pairs[lo - 1];
}

namespace {
bool IsContinuation(unsigned char c) { return (c & 0xC0) == 0x80; }
// Byte length of the UTF-8 sequence that starts at s (stops at the end of the text).
int32_t CharLength(const char* s) {
  // Starts at 1, so a stray continuation byte still moves the caller forward.
  int32_t n = 1;
  while (s[n] && IsContinuation(static_cast<unsigned char>(s[n]))) ++n;
  return n;
}
}  // namespace

const char* VM_SourceLineText(const VMLinePair* pair, const char* text) {
  // Shared by all calls: the returned text holds only until the next one.
  static char buffer[256];
  if (!pair || !text) return "<unknown source line>";
  // The position is a byte offset (as the line number counts it), not a character count: text
  // before it with characters of several bytes must not move the line found.
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  const int32_t walk = pair->sourcePosition < length - 1 ? pair->sourcePosition : length - 1;
  const char* lineStart = text;
  for (int32_t i = 0; i < walk; ++i)
    if (text[i] == '\n') lineStart = text + i + 1;
  int32_t n = 0;
  for (const char* c = lineStart; *c && *c != '\r' && *c != '\n';) {
    int32_t len = CharLength(c);
    // Long lines are cut between characters, so the result never ends in half a UTF-8 sequence.
    if (n + len > 255) break;
    std::memcpy(buffer + n, c, len);
    n += len;
    c += len;
  }
  buffer[n] = 0;
  return buffer;
}

int32_t VM_SourceLineNumber(const VMLinePair* pair, const char* text, char** outName) {
  if (outName) *outName = nullptr;
  if (!pair || !text) return -1;
  const int32_t length = static_cast<int32_t>(std::strlen(text));
  int32_t p = pair->sourcePosition;
  if (length < p) p = length - 1;
  if (p < 0) return -1;
  int32_t count = 0;
  for (int32_t i = p;; --i) {
    while (i > 0 && IsContinuation(static_cast<unsigned char>(text[i]))) --i;
    if (i <= 0) return count + 1;
    if (text[i] != '\n') continue;
    if (std::strncmp(text + i + 1, "#line ", 6) != 0) {
      ++count;
      continue;
    }
    // Skips the newline and the six characters of "#line ", 7 in all.
    const char* name = text + i + 7;
    const char* end = name;
    while (*end && *end != ' ' && *end != '\t' && *end != '\r' && *end != '\n') ++end;
    if (outName) {
      size_t n = static_cast<size_t>(end - name);
      // The copy belongs to the caller. Callers that pass null for outName, such as the step code,
      // have nothing to free.
      char* copy = static_cast<char*>(QV_ALLOC(n + 1));
      std::memcpy(copy, name, n);
      copy[n] = 0;
      *outName = copy;
    }
    // The newline ending the directive's own line is in count, hence the - 1: right below "#line
    // foo 10", count is 1 and the result is 10.
    return std::atoi(end) + count - 1;
  }
}
