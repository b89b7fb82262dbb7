// The telnet layer and COM-PORT-OPTION answers. Input: a first byte of flags (bit 0: the
// line offers COM-PORT-OPTION), then operations: bytes from the server in a chunk of a
// fuzzed length, typed bytes, a resize, line settings, a DTR change, time passing.
//
// The same operations are run a second time with every chunk from the server cut into
// single bytes: what reaches the screen and what goes to the server must be the same (a
// sequence may be split anywhere). Typed bytes go out as they are with BINARY agreed that
// way, only 0xFF doubled, and otherwise with a lone CR as CR NUL as well. The screen never
// gets more than the server sent; answers stay within a small multiple of what drew them;
// waiting and unconfirmed COM-PORT-OPTION requests stay within their bounds; the server
// never gets libtelnet to decompress.
#include <chrono>
#include <string>
#include <vector>

#include "serial/ComPortControl.h"
#include "serial/TelnetLink.h"
#include "tests/fuzz/FuzzSupport.h"

using namespace qilfen;
using namespace qilfen::fuzz;

namespace {

struct Op {
  uint8_t Kind;
  std::string Bytes;
  uint8_t A, B;
};

std::string Expected(const std::string& typed, bool binary) {
  std::string out;
  for (size_t i = 0; i < typed.size(); ++i) {
    out.push_back(typed[i]);
    if (typed[i] == '\xff') out.push_back('\xff');
    if (!binary && typed[i] == '\r' && !(i + 1 < typed.size() && typed[i + 1] == '\n'))
      out.push_back('\0');
  }
  return out;
}

struct Run {
  std::string Screen, Wire;
};

Run Play(bool comPort, const std::vector<Op>& ops, bool bytewise) {
  TelnetLink link({"xterm-256color", 80, 24, comPort});
  size_t requested = 0;  // wire bytes of requests made earlier, sent once the server agrees
  ComPortControl control(
      [&link, &requested](const std::string& p) {
        const size_t before = link.Wire().size();
        link.SendSubnegotiation(kComPortOption, p);
        requested += link.Wire().size() - before;
      },
      std::chrono::milliseconds(100));
  link.OnComPort = [&control](const std::string& p) { control.Answer(p); };
  link.OnComPortAnswer = [&control](bool agreed) {
    if (agreed) control.Agreed();
  };
  auto now = ComPortControl::Clock::time_point{};
  link.Start();
  Run run;
  size_t received = 0;
  auto take = [&] {
    run.Screen += link.Data();
    run.Wire += link.Wire();
    link.Data().clear();
    link.Wire().clear();
  };
  take();
  for (const Op& op : ops) {
    switch (op.Kind) {
      case 0: {
        received += op.Bytes.size();
        requested = 0;
        if (bytewise) {
          for (char c : op.Bytes) link.Receive(&c, 1);
        } else {
          link.Receive(op.Bytes.data(), op.Bytes.size());
        }
        FUZZ_CHECK(link.Wire().size() - requested <= 16 * op.Bytes.size() + 64,
                   "answers %zu for %zu bytes", link.Wire().size() - requested, op.Bytes.size());
        break;
      }
      case 1: {
        const bool binary = link.BinaryOut();
        link.Send(op.Bytes.data(), op.Bytes.size());
        FUZZ_CHECK(link.Wire() == Expected(op.Bytes, binary), "typed bytes encoded wrong (%s)",
                   binary ? "binary" : "nvt");
        break;
      }
      case 2:
        link.SetWindowSize(static_cast<uint16_t>(op.A << 8 | op.B), op.B);
        break;
      case 3: {
        Dcb dcb;
        dcb.BaudRate = static_cast<uint32_t>(op.A) * 1200;
        dcb.ByteSize = op.B & 15;
        dcb.Parity = "noex"[op.B >> 4 & 3];
        dcb.StopBits = op.B >> 6;
        dcb.Flow = static_cast<FlowControl>(op.A % 3);
        control.Apply(dcb, now);
        break;
      }
      case 4:
        control.SetDtr(op.A & 1, now);
        break;
      default:
        now += std::chrono::milliseconds(op.A);
        control.Expire(now);
        break;
    }
    take();
    FUZZ_CHECK(!link.Inflating(), "the server turned on compression");
    FUZZ_CHECK(run.Screen.size() <= received, "screen %zu > received %zu", run.Screen.size(),
               received);
    FUZZ_CHECK(control.Pending() <= ComPortControl::kMaxPending, "pending %zu", control.Pending());
    FUZZ_CHECK(control.Unconfirmed().size() <= 16, "unconfirmed %zu", control.Unconfirmed().size());
  }
  return run;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  ByteReader in(data, size);
  const bool comPort = in.Byte() & 1;
  std::vector<Op> ops;
  while (!in.Empty()) {
    Op op{};
    const uint8_t head = in.Byte();
    op.Kind = head % 6;
    if (op.Kind <= 1) {
      op.Bytes = in.Bytes(head / 6 + 1);
    } else {
      op.A = in.Byte();
      op.B = in.Byte();
    }
    ops.push_back(std::move(op));
  }
  const Run whole = Play(comPort, ops, false);
  const Run split = Play(comPort, ops, true);
  FUZZ_CHECK(whole.Screen == split.Screen, "screen differs when split (%zu vs %zu bytes)",
             whole.Screen.size(), split.Screen.size());
  FUZZ_CHECK(whole.Wire == split.Wire, "answers differ when split (%zu vs %zu bytes)",
             whole.Wire.size(), split.Wire.size());
  return 0;
}
