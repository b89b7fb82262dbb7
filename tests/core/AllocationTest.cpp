// Counts every operator new in this program, to show that the receive path allocates
// nothing per byte once the buffer has a dropped line to reuse.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>
#include <string>

#include "core/EscapeInterpreter.h"
#include "core/HzDecoder.h"
#include "tests/support/RecordingDisplay.h"

namespace {
// The tests read this before and after the code they measure and look only at the difference, so
// allocations made elsewhere earlier do not matter.
std::atomic<long> g_allocations{0};

void* Allocate(std::size_t size) {
  ++g_allocations;
  // malloc(0) may return null, which would be thrown as bad_alloc here, so a request for nothing
  // asks for one byte.
  if (void* p = std::malloc(size ? size : 1)) return p;
  throw std::bad_alloc();
}
}  // namespace

void* operator new(std::size_t size) { return Allocate(size); }
void* operator new[](std::size_t size) { return Allocate(size); }
// The replaced forms of delete must all free with std::free, because the memory comes from
// std::malloc.
void operator delete(void* p) noexcept { std::free(p); }
void operator delete[](void* p) noexcept { std::free(p); }
void operator delete(void* p, std::size_t) noexcept { std::free(p); }
void operator delete[](void* p, std::size_t) noexcept { std::free(p); }

namespace qilfen::test {
namespace {

// Does nothing on each call, so the display adds no allocations of its own to the count.
class NullDisplay : public TerminalDisplay {
 public:
  void ScrollCursorIntoView() override {}
  void ScrollUpOneLine() override {}
  void RepaintErased() override {}
  void Beep() override {}
};

long AllocationsWhileFeeding(const std::string& warmUp, const std::string& stream) {
  ScreenBuffer buffer;
  NullDisplay display;
  EscapeInterpreter interpreter(buffer, display);
  for (unsigned char b : warmUp) interpreter.InterpretByte(b);
  // Read after the warm-up, so what the buffer, the interpreter and the first line feed allocate
  // is left out.
  const long before = g_allocations.load();
  for (int round = 0; round < 50; ++round)
    for (unsigned char b : stream) interpreter.InterpretByte(b);
  return g_allocations.load() - before;
}

TEST(AllocationTest, ReceivePathAllocatesNothingPerByte) {
  struct Row {
    const char* Name;
    std::string WarmUp;
    std::string Stream;
  };
  const std::string text = "The quick brown fox ~{VPND~} jumps\t over\b the lazy dog\r\n";
  // The streams are fed 50 times over, so even a rare allocation shows. Sequences carries a
  // parameter of 300 digits: storage that grew with the digits would be counted.
  const std::vector<Row> rows = {
      {"LineFeedOnBottomRow", "\x1b[60;1H\n", text},
      {"LineFeedInTheMiddle", "\x1b[10;1H\n", "\x1b[10;1H" + text},
      {"AutoWrap", "\x1b[7h\x1b[60;1H\n", std::string(200, 'w')},
      {"Sequences", "\x1b[60;1H\n",
       "\x1b[5;10Habc\x1b[K\x1b[3A\x1b[2B\x1b[4C\x1b[1D\x1b[2J\x1b[J\x1b[7h\x1b[7l\x1b[m"
       "\x1b[" +
           std::string(300, '9') + "C\x1bM\x1bx\a"},
  };
  for (const Row& row : rows)
    EXPECT_EQ(AllocationsWhileFeeding(row.WarmUp, row.Stream), 0) << row.Name;
}

TEST(AllocationTest, DecodingAllocatesNothing) {
  unsigned char line[82] = "ab~{VPND~}cd~{VP ND~}~{VP~{ND~}~~{x";
  const DelimiterSet set;
  const long before = g_allocations.load();
  // The last argument alternates, giving 50 calls with each value. The line and the delimiter set
  // exist before the count is read.
  for (int i = 0; i < 100; ++i) DecodeHzLine(line, set, i % 2 == 0);
  EXPECT_EQ(g_allocations.load() - before, 0);
}

}  // namespace
}  // namespace qilfen::test
