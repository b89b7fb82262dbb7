/*
 * Turns a typed line into the bytes to send, either from hex pairs or from text with backslash
 * escapes. Both branches append to the same result, and the end-of-line bytes follow only once the
 * whole input has parsed. Any error returns through Fail, which drops the bytes gathered so far,
 * so a caller gets everything or nothing.
 */
#include "core/SendText.h"

namespace qilfen {
namespace {

int HexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

SendParse Fail(std::string error) { return {false, {}, std::move(error)}; }

std::string At(size_t position) { return " at column " + std::to_string(position + 1); }

}  // namespace

std::string_view LineEndBytes(LineEnd end) {
  switch (end) {
    case LineEnd::Cr:
      return "\r";
    case LineEnd::Lf:
      return "\n";
    case LineEnd::CrLf:
      return "\r\n";
    case LineEnd::None:
      break;
  }
  return {};
}

SendParse ParseSendText(std::string_view input, bool hex, LineEnd end) {
  SendParse out;
  if (hex) {
    for (size_t i = 0; i < input.size();) {
      if (input[i] == ' ') {
        ++i;
        continue;
      }
      const int high = HexDigit(input[i]);
      if (high < 0) return Fail("not a hex digit" + At(i));
      // A space may stand between pairs but not inside one: "4 1" fails at column 1, while "41 0D"
      // gives the bytes 0x41 and 0x0D.
      if (i + 1 >= input.size() || input[i + 1] == ' ') return Fail("odd hex digit" + At(i));
      const int low = HexDigit(input[i + 1]);
      if (low < 0) return Fail("not a hex digit" + At(i + 1));
      out.Bytes += static_cast<char>(high * 16 + low);
      i += 2;
    }
  } else {
    for (size_t i = 0; i < input.size(); ++i) {
      if (input[i] != '\\') {
        out.Bytes += input[i];
        continue;
      }
      if (i + 1 >= input.size()) return Fail("lone backslash" + At(i));
      const char e = input[i + 1];
      if (e == '\\') {
        out.Bytes += '\\';
      } else if (e == 'r') {
        out.Bytes += '\r';
      } else if (e == 'n') {
        out.Bytes += '\n';
      } else if (e == 't') {
        out.Bytes += '\t';
      } else if (e == 'x') {
        // A digit past the end counts as -1, so a short "\x4" fails like a bad digit.
        const int high = i + 2 < input.size() ? HexDigit(input[i + 2]) : -1;
        const int low = i + 3 < input.size() ? HexDigit(input[i + 3]) : -1;
        if (high < 0 || low < 0) return Fail("\\x needs two hex digits" + At(i));
        out.Bytes += static_cast<char>(high * 16 + low);
        // With the two increments that follow, "\x41" advances i by 4 in all.
        i += 2;
      } else {
        return Fail(std::string("unknown escape \\") + e + At(i));
      }
      ++i;
    }
  }
  out.Bytes += LineEndBytes(end);
  out.Ok = true;
  return out;
}

}  // namespace qilfen
