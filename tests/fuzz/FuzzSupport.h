// Shared pieces of the fuzz targets. Each target is one LLVMFuzzerTestOneInput; built with
// libFuzzer it is fuzzed, built without it RegressionMain.cpp replays stored inputs through
// it. A broken property prints what broke and aborts, which libFuzzer records as a crash
// and CTest as a failure.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

#define FUZZ_CHECK(cond, ...)                                                       \
  do {                                                                              \
    if (!(cond)) {                                                                  \
      std::fprintf(stderr, "%s:%d: check failed: %s: ", __FILE__, __LINE__, #cond); \
      std::fprintf(stderr, __VA_ARGS__);                                            \
      std::fputc('\n', stderr);                                                     \
      qilfen::fuzz::Abort();                                                        \
    }                                                                               \
  } while (0)

namespace qilfen::fuzz {

// Takes bytes from the front of the input; past its end every read gives 0.
class ByteReader {
 public:
  ByteReader(const uint8_t* data, size_t size) : m_data(data), m_size(size) {}
  bool Empty() const { return m_pos >= m_size; }
  size_t Left() const { return m_size - m_pos; }
  uint8_t Byte() { return m_pos < m_size ? m_data[m_pos++] : 0; }
  // Up to n bytes (fewer at the end of the input).
  std::string Bytes(size_t n) {
    n = n < Left() ? n : Left();
    std::string out(reinterpret_cast<const char*>(m_data + m_pos), n);
    m_pos += n;
    return out;
  }
  std::string Rest() { return Bytes(Left()); }

 private:
  const uint8_t* m_data;
  size_t m_size;
  size_t m_pos = 0;
};

// A NUL-terminated copy in a heap block of exactly its length plus the terminator, so the
// address sanitizer catches any access past it.
struct ExactText {
  explicit ExactText(const unsigned char* text, size_t length)
      : Size(length), Bytes(std::make_unique<unsigned char[]>(length + 1)) {
    std::memcpy(Bytes.get(), text, length);
    Bytes[length] = 0;
  }
  explicit ExactText(const std::string& text)
      : ExactText(reinterpret_cast<const unsigned char*>(text.data()), text.size()) {}
  std::string Str() const { return std::string(reinterpret_cast<const char*>(Bytes.get()), Size); }

  size_t Size;
  std::unique_ptr<unsigned char[]> Bytes;
};

std::string Hex(const std::string& bytes);

// Removes the scratch folder, then aborts.
[[noreturn]] void Abort();

// A directory of this process for the targets that need files, made on first use and
// removed at exit; tmpfs when the machine has one.
const std::string& ScratchDir();
// Replaces the file at path with bytes.
void WriteWholeFile(const std::string& path, const std::string& bytes);
std::string ReadWholeFile(const std::string& path);

}  // namespace qilfen::fuzz
