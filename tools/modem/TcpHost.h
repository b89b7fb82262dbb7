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

  void receive(std::string_view bytes) override;
  int pollFd() const override { return fd_; }
  short pollEvents(bool paused) const override;
  void onEvents(short revents) override;

 private:
  void tryNext();
  void finishConnect();
  void readHost();
  void flush();
  void close();

  addrinfo* addresses_ = nullptr;
  addrinfo* next_ = nullptr;
  int fd_ = -1;
  Result lastFailure_ = Result::NoCarrier;
  std::string toHost_;
  TelnetFilter telnet_;
};

}  // namespace qilfen::modem
