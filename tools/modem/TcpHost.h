// A called party on a TCP connection (raw TCP with telnet options refused, see
// TelnetFilter). The connection is set up without blocking: the party starts in
// Connecting and the main loop watches its descriptor for the outcome. A refused
// connection reports BUSY, any other failure NO CARRIER; when the host closes the
// connection the call is over. Names are resolved with getaddrinfo (which may block);
// each address it gives is tried in turn.
#pragma once

#include <netdb.h>

#include <string>

#include "tools/modem/CalledParty.h"
#include "tools/modem/TelnetFilter.h"

namespace qilfen::modem {

class TcpHost : public CalledParty {
 public:
  TcpHost(const std::string& host, const std::string& port);
  ~TcpHost() override;
  TcpHost(const TcpHost&) = delete;
  TcpHost& operator=(const TcpHost&) = delete;

  void Receive(std::string_view bytes) override;
  int PollFd() const override { return m_fd; }
  short PollEvents(bool paused) const override;
  void OnEvents(short revents) override;

 private:
  void TryNext();
  void FinishConnect();
  void ReadHost();
  void Flush();
  void Close();

  addrinfo* m_addresses = nullptr;
  addrinfo* m_next = nullptr;
  int m_fd = -1;
  Result m_lastFailure = Result::NoCarrier;
  std::string m_toHost;
  TelnetFilter m_telnet;
};

}  // namespace qilfen::modem
