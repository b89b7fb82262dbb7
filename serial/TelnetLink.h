// The telnet side of a network line on libtelnet, bytes in and bytes out, no sockets. It
// offers and accepts BINARY both ways, SGA, the server's ECHO, NAWS (the size given, again on
// every change) and TTYPE (the name given); every other option is refused. IAC is doubled
// on the way out and undone on the way in, split anywhere. Outside BINARY a lone CR goes out
// as CR NUL and a CR NUL coming in loses its NUL; with BINARY agreed in a direction every byte
// passes there as it is, only IAC doubled. COM-PORT-OPTION (44) is offered when asked for,
// its subnegotiations handed to the owner.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

struct telnet_t;
union telnet_event_t;

namespace qilfen {

constexpr unsigned char kComPortOption = 44;

class TelnetLink {
 public:
  struct Setup {
    std::string TerminalType = "vt100";
    uint16_t Columns = 80;
    uint16_t Rows = 24;
    bool ComPort = false;  // offer COM-PORT-OPTION
  };
  explicit TelnetLink(Setup setup);
  ~TelnetLink();
  TelnetLink(const TelnetLink&) = delete;
  TelnetLink& operator=(const TelnetLink&) = delete;

  // Our opening offers; they join Wire().
  void Start();
  // Bytes from the peer: the data among them joins Data(), answers join Wire().
  void Receive(const char* bytes, size_t count);
  // Bytes for the peer; they join Wire() encoded.
  void Send(const char* bytes, size_t count);
  void SetWindowSize(uint16_t columns, uint16_t rows);
  // IAC SB option payload IAC SE, the payload's IACs doubled.
  void SendSubnegotiation(unsigned char option, const std::string& payload);

  // What is to go to the peer, and what came from it, for the owner to take.
  std::string& Wire() { return m_wire; }
  std::string& Data() { return m_data; }

  bool BinaryOut() const { return m_binaryOut; }
  bool BinaryIn() const { return m_binaryIn; }
  bool ServerEchoes() const { return m_serverEchoes; }
  bool ComPortAgreed() const { return m_comPortAgreed; }
  // libtelnet is decompressing what comes (never, since COMPRESS2 is kept from it).
  bool Inflating() const { return m_inflating; }
  // The size last sent by NAWS (0 x 0 before the server asked for it).
  uint16_t SentColumns() const { return m_sentColumns; }
  uint16_t SentRows() const { return m_sentRows; }

  // Called with each COM-PORT-OPTION subnegotiation's payload.
  std::function<void(const std::string& payload)> OnComPort;
  // Called when the server takes (true) or refuses (false) COM-PORT-OPTION.
  std::function<void(bool agreed)> OnComPortAnswer;

 private:
  static void Event(telnet_t* telnet, telnet_event_t* event, void* self);
  void Handle(telnet_event_t& event);
  void SendSize();
  void AppendData(const char* bytes, size_t count);

  Setup m_setup;
  telnet_t* m_telnet = nullptr;
  std::string m_wire;
  std::string m_data;
  bool m_binaryOut = false;
  bool m_binaryIn = false;
  bool m_serverEchoes = false;
  bool m_comPortAgreed = false;
  bool m_nawsAgreed = false;
  bool m_lastWasCr = false;  // the data's last byte was a CR (outside BINARY)
  enum class Guard { Data, Iac, Option, SbOption };
  Guard m_guard = Guard::Data;
  std::string m_scratch;
  bool m_inflating = false;
  bool m_skippingLongSb = false;  // the rest of a subnegotiation too long to hold
  size_t m_skipped = 0;
  uint16_t m_sentColumns = 0;
  uint16_t m_sentRows = 0;
};

}  // namespace qilfen
