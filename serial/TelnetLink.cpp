#include "serial/TelnetLink.h"

#include <libtelnet.h>

#include <cstddef>
#include <cstring>

namespace qilfen {
namespace {

// The most of an overlong subnegotiation kept off the screen: past it, a server that never
// ends one is read as data again.
constexpr size_t kMaxSkipped = 4 << 20;
// Stands in for COMPRESS2 in a subnegotiation from the server.
constexpr unsigned char kUnhandledOption = 0xFE;

// What we take: "us" answers the server's DO, "him" its WILL. The rest is refused.
const telnet_telopt_t kOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},  {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT}, {-1, 0, 0},
};
const telnet_telopt_t kComPortOptions[] = {
    {TELNET_TELOPT_BINARY, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_SGA, TELNET_WILL, TELNET_DO},
    {TELNET_TELOPT_ECHO, TELNET_WONT, TELNET_DO},
    {TELNET_TELOPT_NAWS, TELNET_WILL, TELNET_DONT},
    {TELNET_TELOPT_TTYPE, TELNET_WILL, TELNET_DONT},
    {kComPortOption, TELNET_WILL, TELNET_DONT},
    {-1, 0, 0},
};

}  // namespace

TelnetLink::TelnetLink(Setup setup) : m_setup(std::move(setup)) {
  m_telnet = telnet_init(m_setup.ComPort ? kComPortOptions : kOptions, &TelnetLink::Event, 0, this);
}

TelnetLink::~TelnetLink() {
  if (m_telnet) telnet_free(m_telnet);
}

void TelnetLink::Start() {
  if (!m_telnet) return;
  telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_BINARY);
  telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_BINARY);
  telnet_negotiate(m_telnet, TELNET_DO, TELNET_TELOPT_SGA);
  telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_SGA);
  if (m_setup.ComPort) {
    telnet_negotiate(m_telnet, TELNET_WILL, kComPortOption);
  } else {
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_NAWS);
    telnet_negotiate(m_telnet, TELNET_WILL, TELNET_TELOPT_TTYPE);
  }
}

void TelnetLink::Receive(const char* bytes, size_t count) {
  if (!m_telnet || count == 0) return;
  // libtelnet starts inflating at any IAC SB COMPRESS2 IAC SE, asked for or not: a server
  // could make it decompress (a bomb, or garbage) though we refused the option. Such a
  // subnegotiation is renamed to an option nobody handles before libtelnet sees it. This
  // follows only where an option byte stands: after an IAC that is not itself doubled.
  const char* feed = bytes;
  for (size_t i = 0; i < count; ++i) {
    const auto byte = static_cast<unsigned char>(bytes[i]);
    switch (m_guard) {
      case Guard::Data:
        if (byte == TELNET_IAC) m_guard = Guard::Iac;
        break;
      case Guard::Iac:
        m_guard = byte == TELNET_SB                            ? Guard::SbOption
                  : byte >= TELNET_WILL && byte <= TELNET_DONT ? Guard::Option
                                                               : Guard::Data;
        break;
      case Guard::SbOption:
        if (byte == TELNET_TELOPT_COMPRESS2) {
          if (feed == bytes) {
            m_scratch.assign(bytes, count);
            feed = m_scratch.data();
          }
          m_scratch[i] = static_cast<char>(kUnhandledOption);
        }
        m_guard = Guard::Data;
        break;
      case Guard::Option:
        m_guard = Guard::Data;
        break;
    }
  }
  telnet_recv(m_telnet, feed, count);
}

void TelnetLink::Send(const char* bytes, size_t count) {
  if (!m_telnet || count == 0) return;
  if (m_binaryOut) {
    telnet_send(m_telnet, bytes, count);
    return;
  }
  // A CR alone is CR NUL on a network virtual terminal; CR LF stays as it is.
  size_t start = 0;
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] != '\r' || (i + 1 < count && bytes[i + 1] == '\n')) continue;
    telnet_send(m_telnet, bytes + start, i + 1 - start);
    telnet_send(m_telnet, "", 1);
    start = i + 1;
  }
  if (start < count) telnet_send(m_telnet, bytes + start, count - start);
}

void TelnetLink::SetWindowSize(uint16_t columns, uint16_t rows) {
  m_setup.Columns = columns;
  m_setup.Rows = rows;
  if (m_nawsAgreed) SendSize();
}

void TelnetLink::SendSubnegotiation(unsigned char option, const std::string& payload) {
  if (!m_telnet) return;
  telnet_begin_sb(m_telnet, option);
  telnet_send(m_telnet, payload.data(), payload.size());
  telnet_finish_sb(m_telnet);
}

void TelnetLink::SendSize() {
  const unsigned char size[4] = {
      static_cast<unsigned char>(m_setup.Columns >> 8), static_cast<unsigned char>(m_setup.Columns),
      static_cast<unsigned char>(m_setup.Rows >> 8), static_cast<unsigned char>(m_setup.Rows)};
  SendSubnegotiation(TELNET_TELOPT_NAWS, std::string(reinterpret_cast<const char*>(size), 4));
  m_sentColumns = m_setup.Columns;
  m_sentRows = m_setup.Rows;
}

void TelnetLink::AppendData(const char* bytes, size_t count) {
  if (m_binaryIn) {
    m_data.append(bytes, count);
    m_lastWasCr = false;
    return;
  }
  for (size_t i = 0; i < count; ++i) {
    if (bytes[i] == '\0' && m_lastWasCr) {
      m_lastWasCr = false;
      continue;
    }
    m_lastWasCr = bytes[i] == '\r';
    m_data.push_back(bytes[i]);
  }
}

void TelnetLink::Event(telnet_t*, telnet_event_t* event, void* self) {
  static_cast<TelnetLink*>(self)->Handle(*event);
}

void TelnetLink::Handle(telnet_event_t& event) {
  // Any command after an overlong subnegotiation ends it.
  if (event.type != TELNET_EV_DATA && event.type != TELNET_EV_SEND &&
      event.type != TELNET_EV_WARNING && event.type != TELNET_EV_ERROR)
    m_skippingLongSb = false;
  switch (event.type) {
    case TELNET_EV_DATA:
      // libtelnet gives up on a subnegotiation past its buffer and reads the rest as data.
      if (m_skipped < kMaxSkipped && m_skippingLongSb) {
        m_skipped += event.data.size;
        break;
      }
      m_skippingLongSb = false;
      AppendData(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_SEND:
      m_wire.append(event.data.buffer, event.data.size);
      break;
    case TELNET_EV_WILL:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) m_binaryIn = true;
      if (event.neg.telopt == TELNET_TELOPT_ECHO) m_serverEchoes = true;
      break;
    case TELNET_EV_WONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) m_binaryIn = false;
      if (event.neg.telopt == TELNET_TELOPT_ECHO) m_serverEchoes = false;
      break;
    case TELNET_EV_DO:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) m_binaryOut = true;
      if (event.neg.telopt == TELNET_TELOPT_NAWS) {
        m_nawsAgreed = true;
        SendSize();
      }
      if (event.neg.telopt == kComPortOption && !m_comPortAgreed) {
        m_comPortAgreed = true;
        if (OnComPortAnswer) OnComPortAnswer(true);
      }
      break;
    case TELNET_EV_DONT:
      if (event.neg.telopt == TELNET_TELOPT_BINARY) m_binaryOut = false;
      if (event.neg.telopt == TELNET_TELOPT_NAWS) m_nawsAgreed = false;
      if (event.neg.telopt == kComPortOption) {
        m_comPortAgreed = false;
        if (OnComPortAnswer) OnComPortAnswer(false);
      }
      break;
    case TELNET_EV_COMPRESS:
      m_inflating = event.compress.state != 0;
      break;
    case TELNET_EV_TTYPE:
      if (event.ttype.cmd == TELNET_TTYPE_SEND)
        telnet_ttype_is(m_telnet, m_setup.TerminalType.c_str());
      break;
    case TELNET_EV_SUBNEGOTIATION:
      if (event.sub.telopt == kComPortOption && m_comPortAgreed && OnComPort)
        OnComPort(std::string(event.sub.buffer, event.sub.size));
      break;
    case TELNET_EV_WARNING:
    case TELNET_EV_ERROR:
      // This libtelnet never fills in errcode (it holds whatever was on the stack): its
      // words tell the overflow.
      if (event.error.msg && std::strstr(event.error.msg, "buffer size limit")) {
        m_skippingLongSb = true;
        m_skipped = 0;
      }
      break;
    default:
      break;
  }
}

}  // namespace qilfen
